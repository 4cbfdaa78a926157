// Layout of the terminal front end in character cells, apart from curses so that it can be
// tested without a terminal: where each dialog, control and message box goes, how many cells a
// text takes, and which part of a single-line edit is in view.
//
// Geometry: the model works on a virtual screen in pixels (a cell is CellWidth by CellHeight),
// set once to the terminal's size at start, so the program centres its dialogs on the terminal.
// A dialog unit is a quarter of a cell across and an eighth down: positions round to the
// nearest cell, a dialog's size too, while a control's size keeps ControlTextArea's whole cells,
// so the text areas drawn are exactly the ones the model scrolls. When the terminal is resized
// the virtual screen stays centred on it and each window moves just enough to lie on it.
//
// Cell widths come from wcwidth(3) for the process's LC_CTYPE locale; `unicode` false means
// the terminal takes no UTF-8, so every character beyond ASCII is one '?' cell.
#pragma once

#include <cstdint>

#include "platform/posix/window_model.h"

namespace sfx {

struct Cells {
  int left, top, width, height;
};

// The terminal now (columns, rows) and the virtual screen the model was given at start.
struct TerminalSize {
  int columns, rows;
  int virtualColumns, virtualRows;
};

// A dialog's client area size in cells; its window adds a one-cell frame on each side.
int ClientColumns(const WindowObject* dialog);
int ClientRows(const WindowObject* dialog);

// A control's cells relative to its dialog's client area.
Cells ControlCells(const WindowObject* control);

// Where a dialog's window is drawn: its place on the virtual screen, the virtual screen centred
// on the terminal, moved onto the terminal where it would stick out.
Cells DialogCells(const WindowObject* dialog, const TerminalSize& terminal);

// Cells a shown character takes: 0 for a combining mark, 2 for a wide character.
int CellsOf(uint32_t shown);

// Cells the bytes [from, to) of `text` take as drawn (ShownCharacter); a masked text (a
// password) takes one cell per character.
int TextCells(const char* text, uint32_t from, uint32_t to, bool masked, bool unicode);

// The message box: its text wrapped at most MessageColumns wide (less on a narrow terminal), a
// blank line, the OK button, centred on the terminal. `box` is the frame; the text wraps at
// `textColumns`.
constexpr int MessageColumns = 60;
constexpr char OkLabel[] = "< OK >";
constexpr int OkCells = sizeof(OkLabel) - 1;
struct MessageLayout {
  Cells box;
  int textColumns;
};
MessageLayout LayOutMessage(const char* caption, const char* text, const TerminalSize& terminal,
                            bool unicode);

// The terminal size everything open in the model needs, in cells: every open dialog's window,
// and the smallest message box when one is shown.
void NeededSize(int* columns, int* rows);

// The control of `dialog` drawn at the terminal cell (row, column): the index (template order)
// of the last visible control other than a static whose cells, clipped to the client area,
// hold the cell; -1 when none does. Statics take no click, so a label never hides a control.
int ControlAt(const WindowObject* dialog, const TerminalSize& terminal, int row, int column);

// True when the terminal cell (row, column) is on the message box's OK button.
bool OnMessageButton(const MessageLayout& layout, int row, int column);

// The rows at the terminal's bottom that hold the key hints (key_hints.h); the dialogs leave
// them free.
constexpr int HintRows = 1;

// The progress bar under the status line while an entry is written: `width` cells in all, the
// bar then " NNN%" (ProgressLabelCells). `filled` cells of the bar are done, `percent` rounds
// down; a total of 0 counts as done.
constexpr int ProgressLabelCells = 5;
struct ProgressBar {
  int filled;
  int barCells;
  int percent;
};
ProgressBar LayOutProgress(uint32_t done, uint32_t total, int width);

// The first byte of a single-line edit's text in view in `columns` cells: 0, or while focused
// the first character that keeps the caret inside the field (one cell is kept for it).
uint32_t FirstVisibleByte(const WindowObject* edit, int columns, bool focused, bool unicode);

}  // namespace sfx
