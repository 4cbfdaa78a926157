// The terminal front end: the window model's dialogs drawn full-screen with ncursesw.
//
// This is the only file that includes curses. It draws and reads keys; the model decides what
// every key does (frontend.h, window_model.h).
//
// One loop owns input and redraw: the model's notifications only mark the screen stale, and
// waitKey / pollKey, the two places where the program asks for input, repaint a stale screen
// from the model's state before reading. A repaint draws everything from scratch (open dialogs
// bottom to top, then the message box) and leaves the diffing to curses, so what is on the
// terminal is always a function of the model alone.
//
// Layout in cells is terminal_layout.h's, text rules are text_layout.h's; this file only draws
// what they compute. When a window cannot fit the terminal at all, a notice that names the size
// needed replaces the drawing. The bottom row holds the key hints of what waits for the user
// (key_hints.h); the dialogs are laid out on the rows above it.
//
// The terminal is the controlling terminal (/dev/tty), opened for this front end, so the
// interface works with standard output redirected. It is described by the system's terminfo
// database, or, for the common terminals the system does not describe, by a built-in entry
// (builtin_terminfo.h) written for the moment curses reads it into the private temporary folder
// and removed at once. A terminal that cannot be described, that cannot address the cursor, or
// TERM unset or "dumb" is no terminal for this front end: StartTerminalFrontEnd declines it.
//
// Progress: while entry data is written (between two waits for a key) a bar under the main
// window's status line shows the current entry's bytes; it is drawn from inside the decoder, at
// most every ProgressInterval, so that it moves during a large file.
//
// Drawing conventions: a dialog is a box with its caption in the top line; a bordered
// single-line edit is "[text]", a bordered multi-line edit has side lines and, with WS_VSCROLL,
// a scroll column; a push button is "[ label ]", "< label >" while focused (also in reverse
// video), bold when it is the default button; a check box is "[x] label"; a focused bordered
// edit or list box has its side lines in reverse video. A dialog that asks about a file shows
// the file's path after its caption when it fits. The letter after '&'
// is underlined and the '&' is not drawn. A password shows one '*' per character. A control
// outside its dialog's client area (the hidden entry list) is clipped away. Texts are UTF-8;
// control characters from the program's texts are never sent to the terminal.
//
// Keys: Tab, Shift-Tab, Enter, Esc, arrows, Home, End, Page Up/Down, Backspace, Delete, Ctrl+U
// (clear field) and typed characters; Esc followed at once by a character is Alt+character (as
// terminals send Alt). A press of the first mouse button on a control of the topmost dialog is a
// click on it (the model decides what it does); on a message box's OK it is Enter. The mouse
// wheel is WheelUp / WheelDown wherever the pointer is.
// Ctrl+C, Ctrl+\ and SIGTERM end the program as their default actions do,
// after the terminal has been restored.
//
// Restoring the terminal: shutDown (normal end) and an atexit handler call endwin. Fatal
// signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL) run a
// handler that uses only async-signal-safe calls: it writes the terminal's own reset sequences,
// prepared at start, and puts back the terminal modes saved before curses started; then the
// signal is raised again with its previous disposition. A signal that was ignored when the
// front end started stays ignored.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/builtin_terminfo.h"
#include "platform/posix/frontend.h"
#include "platform/posix/key_hints.h"
#include "platform/posix/outcome.h"
#include "platform/posix/terminal_layout.h"
#include "platform/posix/text_layout.h"
#include "platform/posix/window_model.h"

namespace sfx {

namespace {

// ---------------------------------------------------------------------------------------------
// Process-wide state of the front end

// What the signal handler needs, prepared while it is safe to call anything.
constexpr size_t RestoreCapacity = 256;
struct RestoreData {
  int fd;  // the terminal
  struct termios modes;
  bool haveModes;
  char sequence[RestoreCapacity];
  size_t sequenceLength;
};

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                  SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int HandledSignalCount = sizeof(HandledSignals) / sizeof(HandledSignals[0]);

// Least time between two progress repaints, in nanoseconds.
constexpr long ProgressInterval = 50 * 1000 * 1000;

struct TerminalState {
  FILE* tty;             // the controlling terminal, while this front end is installed
  SCREEN* screen;        // while curses owns the terminal
  bool running;
  bool stale;            // the screen no longer shows the model
  bool inputEnded;
  bool utf8;             // the terminal takes UTF-8; otherwise non-ASCII is shown as '?'
  bool atExitRegistered;
  int virtualColumns;    // the virtual screen set at start, in cells
  int virtualRows;
  int failedReads;       // consecutive reads that failed without a reason to retry
  bool progressShown;    // entry data is being written: the bar is drawn
  uint32_t progressDone, progressTotal;
  struct timespec progressDrawn;  // when the bar was last drawn
  struct sigaction previous[HandledSignalCount];
};

TerminalState term = {};
RestoreData restore = {};
// Read by the signal handler.
volatile sig_atomic_t mustRestore = 0;

// ---------------------------------------------------------------------------------------------
// Text as this terminal shows it

uint32_t Shown(uint32_t value) { return ShownCharacter(value, term.utf8); }

int TextCellsHere(const char* text, uint32_t from, uint32_t to) {
  return TextCells(text, from, to, false, term.utf8);
}

// The dialogs' part of the terminal: all but the key hints' rows.
int DialogRows() { return LINES > HintRows ? LINES - HintRows : 0; }

TerminalSize CurrentSize() {
  return TerminalSize{COLS, DialogRows(), term.virtualColumns, term.virtualRows};
}

// ---------------------------------------------------------------------------------------------
// Drawing primitives. Every cell goes through Put, which keeps to the clip rectangle.

Cells clip = {0, 0, 0, 0};

void ClipTo(const Cells& area) {
  int left = area.left < 0 ? 0 : area.left;
  int top = area.top < 0 ? 0 : area.top;
  int right = area.left + area.width, bottom = area.top + area.height;
  if (right > COLS) right = COLS;
  if (bottom > LINES) bottom = LINES;
  clip = Cells{left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

bool Inside(int row, int column, int cells) {
  return row >= clip.top && row < clip.top + clip.height && column >= clip.left &&
         column + cells <= clip.left + clip.width;
}

void PutSymbol(int row, int column, const cchar_t* symbol, attr_t attributes = A_NORMAL) {
  if (!Inside(row, column, 1)) return;
  cchar_t cell = *symbol;
  if (attributes != A_NORMAL) {
    wchar_t characters[CCHARW_MAX + 1] = {};
    attr_t own;
    short pair;
    getcchar(symbol, characters, &own, &pair, nullptr);
    setcchar(&cell, characters, own | attributes, pair, nullptr);
  }
  mvadd_wch(row, column, &cell);
}

// One character, with up to `markCount` combining marks, at (row, column).
void PutCharacter(int row, int column, uint32_t shown, const wchar_t* marks, int markCount,
                  attr_t attributes) {
  wchar_t characters[CCHARW_MAX + 1] = {};
  characters[0] = static_cast<wchar_t>(shown);
  for (int i = 0; i < markCount && i + 1 < CCHARW_MAX; ++i) characters[i + 1] = marks[i];
  cchar_t cell;
  setcchar(&cell, characters, attributes, 0, nullptr);
  mvadd_wch(row, column, &cell);
}

void Fill(int row, int column, int count, attr_t attributes) {
  for (int i = 0; i < count; ++i) {
    if (Inside(row, column + i, 1)) PutCharacter(row, column + i, ' ', nullptr, 0, attributes);
  }
}

// How a run of text is drawn.
struct TextStyle {
  attr_t attributes;
  bool masked;           // every character shows as '*'
  uint32_t underlineAt;  // byte offset of the character to underline, or NoUnderline
};

constexpr uint32_t NoUnderline = NoMnemonic;

// Draws the bytes [from, to) of `text` from (row, column) in at most `limit` cells; returns the
// cells used.
int DrawText(int row, int column, int limit, const char* text, uint32_t from, uint32_t to,
             const TextStyle& style) {
  int used = 0;
  uint32_t position = from;
  while (position < to) {
    bool underline = position == style.underlineAt;
    uint32_t value = DecodeCharacter(text, to, &position);
    uint32_t shown = style.masked ? '*' : Shown(value);
    int cells = CellsOf(shown);
    if (cells == 0) continue;  // a combining mark with no base before it in this run
    // The combining marks that follow belong to this cell.
    wchar_t marks[CCHARW_MAX] = {};
    int markCount = 0;
    while (!style.masked && position < to) {
      uint32_t next = position;
      uint32_t mark = Shown(DecodeCharacter(text, to, &next));
      if (CellsOf(mark) != 0) break;
      if (markCount < CCHARW_MAX - 1) marks[markCount++] = static_cast<wchar_t>(mark);
      position = next;
    }
    if (used + cells > limit) break;
    attr_t attributes = style.attributes | (underline ? A_UNDERLINE : 0);
    if (Inside(row, column + used, cells)) {
      PutCharacter(row, column + used, shown, marks, markCount, attributes);
    }
    used += cells;
  }
  return used;
}

void DrawFrame(const Cells& box, attr_t attributes) {
  int right = box.left + box.width - 1, bottom = box.top + box.height - 1;
  for (int row = box.top; row <= bottom; ++row) Fill(row, box.left, box.width, attributes);
  for (int column = box.left + 1; column < right; ++column) {
    PutSymbol(box.top, column, WACS_HLINE);
    PutSymbol(bottom, column, WACS_HLINE);
  }
  for (int row = box.top + 1; row < bottom; ++row) {
    PutSymbol(row, box.left, WACS_VLINE);
    PutSymbol(row, right, WACS_VLINE);
  }
  PutSymbol(box.top, box.left, WACS_ULCORNER);
  PutSymbol(box.top, right, WACS_URCORNER);
  PutSymbol(bottom, box.left, WACS_LLCORNER);
  PutSymbol(bottom, right, WACS_LRCORNER);
}

// The caption in the top line of a frame: " caption ", from the third cell.
void DrawCaption(const Cells& box, const char* caption, uint32_t length) {
  int room = box.width - 6;
  if (room <= 0) return;
  TextStyle style = {A_BOLD, false, NoUnderline};
  Fill(box.top, box.left + 2, 1, A_BOLD);
  int used = DrawText(box.top, box.left + 3, room, caption, 0, length, style);
  Fill(box.top, box.left + 3 + used, 1, A_BOLD);
}

// ---------------------------------------------------------------------------------------------
// Controls

// Where the caret goes after a repaint, or row -1 to hide it.
struct CaretSpot {
  int row, column;
};

bool IsEditable(const WindowObject* control) {
  return control->controlClass == ControlClass::Edit && !(control->style & EsReadOnly);
}

void DrawStatic(const WindowObject* control, const Cells& area) {
  LabelText label = StripMnemonic(control->text, control->textLength);
  uint32_t offset = 0, start, length;
  for (int row = 0; row < area.height; ++row) {
    if (!NextWrappedLine(label.bytes, label.length, area.width, &offset, &start, &length)) break;
    TextStyle style = {A_NORMAL, false, label.mnemonicAt};
    DrawText(area.top + row, area.left, area.width, label.bytes, start, start + length, style);
  }
  FreeLabel(&label);
}

void DrawButton(const WindowObject* control, const Cells& area, bool focused) {
  int row = area.top + (area.height - 1) / 2;
  LabelText label = StripMnemonic(control->text, control->textLength);
  if (IsCheckBox(control)) {
    TextStyle plain = {A_NORMAL, false, NoUnderline};
    DrawText(row, area.left, area.width, control->checked ? "[x] " : "[ ] ", 0, 4, plain);
    TextStyle style = {focused ? A_REVERSE : A_NORMAL, false, label.mnemonicAt};
    DrawText(row, area.left + 4, area.width - 4, label.bytes, 0, label.length, style);
  } else {
    attr_t attributes = focused ? A_REVERSE : (IsDefaultButton(control) ? A_BOLD : A_NORMAL);
    Fill(row, area.left, area.width, attributes);
    TextStyle marks = {attributes, false, NoUnderline};
    DrawText(row, area.left, 1, focused ? "<" : "[", 0, 1, marks);
    if (area.width > 1) {
      DrawText(row, area.left + area.width - 1, 1, focused ? ">" : "]", 0, 1, marks);
    }
    int room = area.width - 2;
    int cells = TextCellsHere(label.bytes, 0, label.length);
    int indent = cells < room ? (room - cells + 1) / 2 : 0;
    TextStyle style = {attributes, false, label.mnemonicAt};
    DrawText(row, area.left + 1 + indent, room - indent, label.bytes, 0, label.length, style);
  }
  FreeLabel(&label);
}

// The scroll column of a multi-line control: arrows at the ends, the thumb on the track.
void DrawScrollColumn(int column, int top, int rows, int firstLine, int lineCount) {
  if (rows <= 0) return;
  PutSymbol(top, column, WACS_UARROW);
  if (rows > 1) PutSymbol(top + rows - 1, column, WACS_DARROW);
  int track = rows - 2;
  if (track <= 0) return;
  for (int i = 0; i < track; ++i) PutSymbol(top + 1 + i, column, WACS_CKBOARD);
  int hidden = lineCount - rows;
  if (hidden <= 0) return;
  int thumb = static_cast<int>(static_cast<long>(firstLine) * (track - 1) / hidden);
  PutSymbol(top + 1 + thumb, column, WACS_BLOCK);
}

// The side lines of a bordered control; a focused control's are in reverse video, so that the
// focus shows on a control that has no caret (the licence, the status line).
void DrawSideLines(const Cells& area, bool focused, bool singleRow) {
  attr_t attributes = focused ? A_REVERSE : A_NORMAL;
  TextStyle style = {attributes, false, NoUnderline};
  int right = area.left + area.width - 1;
  for (int row = area.top; row < area.top + area.height; ++row) {
    if (singleRow) {
      DrawText(row, area.left, 1, "[", 0, 1, style);
      DrawText(row, right, 1, "]", 0, 1, style);
    } else {
      PutSymbol(row, area.left, WACS_VLINE, attributes);
      PutSymbol(row, right, WACS_VLINE, attributes);
    }
  }
}

void DrawMultiLineEdit(const WindowObject* control, int textLeft, int top, int columns,
                       int rows) {
  TextStyle style = {A_NORMAL, false, NoUnderline};
  bool centred = (control->style & EsCenter) != 0;
  uint32_t offset = 0, start, length;
  for (int line = 0; line < control->firstLine + rows; ++line) {
    if (!NextWrappedLine(control->text, control->textLength, columns, &offset, &start,
                         &length)) {
      break;
    }
    if (line < control->firstLine) continue;
    int indent = 0;
    if (centred) {
      int cells = TextCellsHere(control->text, start, start + length);
      if (cells < columns) indent = (columns - cells) / 2;
    }
    DrawText(top + line - control->firstLine, textLeft + indent, columns - indent, control->text,
             start, start + length, style);
  }
}

// A single-line edit shows from its start; while focused it scrolls so the caret is in view.
void DrawSingleLineEdit(const WindowObject* control, int textLeft, int top, int columns,
                        bool focused, CaretSpot* caret) {
  bool masked = (control->style & EsPassword) != 0;
  uint32_t first = FirstVisibleByte(control, columns, focused, term.utf8);
  int indent = 0;
  if (control->style & EsCenter) {
    int cells = TextCells(control->text, first, control->textLength, masked, term.utf8);
    if (cells < columns) indent = (columns - cells) / 2;
  }
  TextStyle style = {A_NORMAL, masked, NoUnderline};
  DrawText(top, textLeft + indent, columns - indent, control->text, first, control->textLength,
           style);
  if (focused && IsEditable(control)) {
    int column = textLeft + indent + TextCells(control->text, first, control->caret, masked, term.utf8);
    if (Inside(top, column, 1)) *caret = CaretSpot{top, column};
  }
}

void DrawEdit(const WindowObject* control, const Cells& area, bool focused, CaretSpot* caret) {
  int columns, rows;
  ControlTextArea(control, &columns, &rows);
  bool multiLine = (control->style & EsMultiLine) != 0;
  bool bordered = (control->style & WsBorder) != 0;
  if (bordered) DrawSideLines(area, focused, area.height == 1);
  int textLeft = area.left + (bordered ? 1 : 0);
  if (control->style & WsVScroll) {
    DrawScrollColumn(textLeft + columns, area.top, rows, control->firstLine,
                     WrappedLineCount(control));
  }
  if (multiLine) {
    DrawMultiLineEdit(control, textLeft, area.top, columns, rows);
  } else {
    DrawSingleLineEdit(control, textLeft, area.top, columns, focused, caret);
  }
}

void DrawListBox(const WindowObject* control, const Cells& area, bool focused) {
  int columns, rows;
  ControlTextArea(control, &columns, &rows);
  bool bordered = (control->style & WsBorder) != 0;
  if (bordered) DrawSideLines(area, focused, false);
  int textLeft = area.left + (bordered ? 1 : 0);
  if (control->style & WsVScroll) {
    DrawScrollColumn(textLeft + columns, area.top, rows, control->firstLine,
                     WrappedLineCount(control));
  }
  for (int row = 0; row < rows && control->firstLine + row < control->itemCount; ++row) {
    int index = control->firstLine + row;
    const ListItem& item = ItemAt(control, index);
    attr_t attributes = item.selected ? A_REVERSE : A_NORMAL;
    if (focused && index == control->caretItem) attributes |= A_UNDERLINE;
    Fill(area.top + row, textLeft, columns, attributes);
    TextStyle style = {attributes, false, NoUnderline};
    DrawText(area.top + row, textLeft, columns, item.text, 0, item.length, style);
  }
}

// ---------------------------------------------------------------------------------------------
// Dialogs, the message box, the notice

// A dialog's caption, followed by the path of the file it asks about when the whole fits.
void DrawDialogCaption(const Cells& box, const WindowObject* dialog) {
  if (dialog->subject) {
    uint32_t subjectLength = static_cast<uint32_t>(std::strlen(dialog->subject));
    uint32_t length = dialog->textLength + 1 + subjectLength;
    char* title = static_cast<char*>(std::malloc(length + 1));
    if (!title) std::abort();
    std::memcpy(title, dialog->text, dialog->textLength);
    title[dialog->textLength] = ' ';
    std::memcpy(title + dialog->textLength + 1, dialog->subject, subjectLength + 1);
    bool fits = TextCellsHere(title, 0, length) <= box.width - 6;
    if (fits) DrawCaption(box, title, length);
    std::free(title);
    if (fits) return;
  }
  DrawCaption(box, dialog->text, dialog->textLength);
}

void DrawDialog(const WindowObject* dialog, bool topmost, CaretSpot* caret) {
  Cells window = DialogCells(dialog, CurrentSize());
  ClipTo(window);
  DrawFrame(window, A_NORMAL);
  DrawDialogCaption(window, dialog);
  Cells client = {window.left + 1, window.top + 1, window.width - 2, window.height - 2};
  const WindowObject* focus = topmost ? dialog->focus : nullptr;
  for (int i = 0; i < dialog->controlCount; ++i) {
    const WindowObject* control = &dialog->controls[i];
    if (!(control->style & WsVisible)) continue;
    Cells area = ControlCells(control);
    area.left += client.left;
    area.top += client.top;
    ClipTo(client);
    bool focused = control == focus;
    switch (control->controlClass) {
      case ControlClass::Static: DrawStatic(control, area); break;
      case ControlClass::Button: DrawButton(control, area, focused); break;
      case ControlClass::Edit: DrawEdit(control, area, focused, caret); break;
      case ControlClass::ListBox: DrawListBox(control, area, focused); break;
      default: break;
    }
  }
}

void DrawMessageBox(const char* caption, const char* text) {
  MessageLayout layout = LayOutMessage(caption, text, CurrentSize(), term.utf8);
  const Cells& box = layout.box;
  ClipTo(box);
  DrawFrame(box, A_NORMAL);
  DrawCaption(box, caption, static_cast<uint32_t>(std::strlen(caption)));
  TextStyle style = {A_NORMAL, false, NoUnderline};
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  uint32_t offset = 0, start, lineLength;
  int inner = box.width - 4;
  for (int line = 0; NextWrappedLine(text, length, layout.textColumns, &offset, &start,
                                     &lineLength);
       ++line) {
    DrawText(box.top + 1 + line, box.left + 2, inner, text, start, start + lineLength, style);
  }
  TextStyle button = {A_REVERSE, false, NoUnderline};
  DrawText(box.top + box.height - 2, box.left + (box.width - OkCells) / 2, OkCells, OkLabel, 0,
           OkCells, button);
}

// The bar in the row under the status line of the main window (the bottom dialog).
void DrawProgress() {
  if (!term.progressShown || OpenDialogCount() == 0) return;
  const WindowObject* dialog = OpenDialogAt(0);
  const WindowObject* status = StatusLine(dialog);
  if (!status) return;
  Cells window = DialogCells(dialog, CurrentSize());
  Cells client = {window.left + 1, window.top + 1, window.width - 2, window.height - 2};
  Cells area = ControlCells(status);
  int row = client.top + area.top + area.height, left = client.left + area.left;
  ClipTo(client);
  ProgressBar bar = LayOutProgress(term.progressDone, term.progressTotal, area.width);
  for (int i = 0; i < bar.barCells; ++i) {
    PutSymbol(row, left + i, i < bar.filled ? WACS_BLOCK : WACS_CKBOARD);
  }
  char label[ProgressLabelCells + 1];
  std::snprintf(label, sizeof label, " %3d%%", bar.percent);
  TextStyle style = {A_NORMAL, false, NoUnderline};
  DrawText(row, left + bar.barCells, ProgressLabelCells, label, 0, ProgressLabelCells, style);
}

// The keys that act in what waits for the user: the message box, or the topmost dialog.
void DrawKeyHints(bool boxShown) {
  int count = OpenDialogCount();
  if (LINES <= HintRows || (!boxShown && count == 0)) return;
  HintLine hints = boxShown ? MessageBoxHints()
                            : DialogHints(OpenDialogAt(count - 1), HintKeys::Terminal, "Ctrl+U");
  ClipTo(Cells{0, 0, COLS, LINES});
  TextStyle style = {A_NORMAL, false, NoUnderline};
  DrawText(LINES - 1, 0, COLS, hints.bytes, 0, HintsShown(hints, COLS), style);
}

void DrawTooSmallNotice(int columns, int rows) {
  ClipTo(Cells{0, 0, COLS, LINES});
  char needed[96];
  std::snprintf(needed, sizeof needed, "servono %dx%d caratteri, ora %dx%d", columns,
                rows + HintRows, COLS, LINES);
  const char* lines[] = {"Terminale troppo piccolo", needed};
  TextStyle style = {A_BOLD, false, NoUnderline};
  for (int i = 0; i < 2; ++i) {
    uint32_t length = static_cast<uint32_t>(std::strlen(lines[i]));
    int cells = TextCellsHere(lines[i], 0, length);
    int left = cells < COLS ? (COLS - cells) / 2 : 0;
    DrawText(LINES / 2 - 1 + i, left, COLS, lines[i], 0, length, style);
  }
}

void Repaint() {
  term.stale = false;
  erase();
  CaretSpot caret = {-1, -1};
  int columns, rows;
  NeededSize(&columns, &rows);
  const char *caption, *text;
  bool boxShown = CurrentMessageBox(&caption, &text);
  if (columns > COLS || rows > DialogRows()) {
    DrawTooSmallNotice(columns, rows);
  } else {
    int count = OpenDialogCount();
    for (int i = 0; i < count; ++i) {
      DrawDialog(OpenDialogAt(i), i == count - 1 && !boxShown, &caret);
      if (i == 0) DrawProgress();
    }
    if (boxShown) DrawMessageBox(caption, text);
    DrawKeyHints(boxShown);
  }
  if (caret.row >= 0) {
    curs_set(1);
    move(caret.row, caret.column);
  } else {
    curs_set(0);
    move(LINES - 1, 0);
  }
  refresh();
}

// ---------------------------------------------------------------------------------------------
// Keys

KeyEvent Key(KeyCode code) { return KeyEvent{code, false, 0, {}}; }

// Translates what wget_wch returned; false for input that is no key of ours.
bool TranslateKey(int status, wint_t input, KeyEvent* key) {
  if (status == KEY_CODE_YES) {
    switch (input) {
      case KEY_LEFT: *key = Key(KeyCode::Left); return true;
      case KEY_RIGHT: *key = Key(KeyCode::Right); return true;
      case KEY_UP: *key = Key(KeyCode::Up); return true;
      case KEY_DOWN: *key = Key(KeyCode::Down); return true;
      case KEY_HOME: *key = Key(KeyCode::Home); return true;
      case KEY_END: *key = Key(KeyCode::End); return true;
      case KEY_PPAGE: *key = Key(KeyCode::PageUp); return true;
      case KEY_NPAGE: *key = Key(KeyCode::PageDown); return true;
      case KEY_BACKSPACE: *key = Key(KeyCode::Backspace); return true;
      case KEY_DC: *key = Key(KeyCode::Delete); return true;
      case KEY_BTAB: *key = Key(KeyCode::BackTab); return true;
      case KEY_ENTER: *key = Key(KeyCode::Enter); return true;
      default: return false;
    }
  }
  uint32_t value = static_cast<uint32_t>(input);
  KeyCode code;
  if (value < 0x80 && KeyForByte(static_cast<unsigned char>(value), &code)) {
    *key = Key(code);
    return true;
  }
  if (value < 0x20 || (value >= 0x80 && value < 0xA0) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  *key = Key(KeyCode::Character);
  key->length = static_cast<uint8_t>(EncodeCharacter(value, key->text));
  return true;
}

// A press of the first button at (row, column): a click on the control there, or Enter on a
// message box's OK. False when it lands on nothing that takes a click.
bool ClickAt(int row, int column, KeyEvent* key) {
  int columns, rows;
  NeededSize(&columns, &rows);
  if (columns > COLS || rows > DialogRows()) return false;
  const char *caption, *text;
  if (CurrentMessageBox(&caption, &text)) {
    if (!OnMessageButton(LayOutMessage(caption, text, CurrentSize(), term.utf8), row, column)) {
      return false;
    }
    *key = Key(KeyCode::Enter);
    return true;
  }
  int count = OpenDialogCount();
  if (count == 0) return false;
  int index = ControlAt(OpenDialogAt(count - 1), CurrentSize(), row, column);
  if (index < 0) return false;
  *key = Key(KeyCode::Click);
  key->control = static_cast<uint16_t>(index);
  return true;
}

// True when the terminal can give no more keys (it hung up or went away).
bool InputGone() {
  struct pollfd input = {restore.fd, POLLIN, 0};
  if (poll(&input, 1, 0) < 0) return errno != EINTR;
  return (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Reads one key; `wait` blocks until one comes. Repaints first when the screen is stale and
// after every resize. False when no key came (only when not waiting, or at the end of input).
bool ReadKey(bool wait, KeyEvent* key) {
  // Consecutive failed reads after which a terminal that does not say it hung up counts as gone.
  constexpr int MaxFailedReads = 64;
  for (;;) {
    if (term.inputEnded) return false;
    if (term.stale) Repaint();
    timeout(wait ? -1 : 0);
    wint_t input = 0;
    errno = 0;
    int status = wget_wch(stdscr, &input);
    if (status == ERR) {
      if (!wait) return false;
      if (errno == EINTR) continue;
      if (InputGone() || ++term.failedReads >= MaxFailedReads) term.inputEnded = true;
      continue;
    }
    term.failedReads = 0;
    if (status == KEY_CODE_YES && input == KEY_RESIZE) {
      term.stale = true;
      continue;
    }
    if (status == KEY_CODE_YES && input == KEY_MOUSE) {
      MEVENT event;
      if (getmouse(&event) != OK) continue;
      if (event.bstate & (BUTTON4_PRESSED | BUTTON5_PRESSED)) {
        *key = Key((event.bstate & BUTTON4_PRESSED) ? KeyCode::WheelUp : KeyCode::WheelDown);
        return true;
      }
      if ((event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) && ClickAt(event.y, event.x, key)) {
        return true;
      }
      continue;
    }
    if (!TranslateKey(status, input, key)) continue;
    if (key->code == KeyCode::Escape) {
      // A terminal sends Alt+key as Esc and the key together: what is already there with the
      // Esc is the key it came with.
      timeout(0);
      wint_t next = 0;
      int nextStatus = wget_wch(stdscr, &next);
      if (nextStatus == OK) {
        KeyEvent alt;
        if (TranslateKey(nextStatus, next, &alt) && alt.code == KeyCode::Character) {
          *key = alt;
          key->alt = true;
        } else {
          unget_wch(static_cast<wchar_t>(next));
        }
      } else if (nextStatus == KEY_CODE_YES) {
        ungetch(static_cast<int>(next));
      }
    }
    return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Restoring the terminal

void RestoreFromSignal(int signalNumber) {
  if (mustRestore) {
    mustRestore = 0;
    if (restore.sequenceLength > 0) {
      ssize_t ignored = write(restore.fd, restore.sequence, restore.sequenceLength);
      (void)ignored;
    }
    if (restore.haveModes) tcsetattr(restore.fd, TCSAFLUSH, &restore.modes);
  }
  for (int i = 0; i < HandledSignalCount; ++i) {
    if (HandledSignals[i] == signalNumber) sigaction(signalNumber, &term.previous[i], nullptr);
  }
  // Delivered with the previous disposition once this handler returns.
  raise(signalNumber);
}

// Appends a terminfo string capability, without its padding ("$<5>": a delay for curses to
// make, not bytes for the terminal). A capability that does not fit is left out whole.
void AppendCapability(const char* name) {
  const char* value = tigetstr(name);
  if (!value || value == reinterpret_cast<const char*>(-1)) return;
  size_t length = restore.sequenceLength;
  for (const char* p = value; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    if (length == RestoreCapacity) return;
    restore.sequence[length++] = *p;
  }
  restore.sequenceLength = length;
}

// Turns off every mouse reporting mode a terminal that reports the mouse (kmous) may have been
// put in: curses leaves it on when the process ends by a signal.
void AppendMouseReportingOff() {
  const char* mouse = tigetstr("kmous");
  if (!mouse || mouse == reinterpret_cast<const char*>(-1)) return;
  constexpr char Off[] = "\033[?1006l\033[?1003l\033[?1002l\033[?1000l";
  if (restore.sequenceLength + sizeof Off - 1 > RestoreCapacity) return;
  std::memcpy(restore.sequence + restore.sequenceLength, Off, sizeof Off - 1);
  restore.sequenceLength += sizeof Off - 1;
}

// The sequences that undo what curses set: mouse reporting, attributes, cursor, keypad mode,
// alternate screen.
void PrepareRestoreSequence() {
  restore.sequenceLength = 0;
  AppendMouseReportingOff();
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmkx");
  AppendCapability("rmcup");
}

void InstallSignalHandlers() {
  for (int i = 0; i < HandledSignalCount; ++i) {
    struct sigaction current;
    sigaction(HandledSignals[i], nullptr, &current);
    term.previous[i] = current;
    // A signal the parent chose to ignore stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler = {};
    handler.sa_handler = RestoreFromSignal;
    sigemptyset(&handler.sa_mask);
    sigaction(HandledSignals[i], &handler, nullptr);
  }
}

void RemoveSignalHandlers() {
  for (int i = 0; i < HandledSignalCount; ++i) {
    sigaction(HandledSignals[i], &term.previous[i], nullptr);
  }
}

void EndCurses() {
  if (!term.running) return;
  term.running = false;
  mustRestore = 0;
  mousemask(0, nullptr);
  endwin();
  delscreen(term.screen);
  term.screen = nullptr;
  RemoveSignalHandlers();
}

void CloseTerminal() {
  if (!term.tty) return;
  std::fclose(term.tty);
  term.tty = nullptr;
}

void EndCursesAtExit() {
  EndCurses();
  CloseTerminal();
}

// ---------------------------------------------------------------------------------------------
// The table

void MarkStale() { term.stale = true; }
void TerminalDialogOpened(Window) { MarkStale(); }
void TerminalDialogClosed(Window) { MarkStale(); }
void TerminalWindowChanged(Window, WindowChange) { MarkStale(); }

bool TerminalMessageBoxOpened(const char*, const char*) {
  MarkStale();
  return true;
}

void TerminalMessageBoxClosed() { MarkStale(); }

KeyEvent TerminalWaitKey() {
  // Nothing is written while the program waits for the user.
  if (term.progressShown) {
    term.progressShown = false;
    MarkStale();
  }
  KeyEvent key;
  if (!ReadKey(true, &key)) return Key(KeyCode::EndOfInput);
  return key;
}

bool TerminalPollKey(KeyEvent* key) { return ReadKey(false, key); }

// The outcome waits until curses has restored the terminal, then stands as its own line there.
char* pendingOutcome = nullptr;

void TerminalProgress(uint32_t done, uint32_t total) {
  if (!term.running) return;
  term.progressShown = true;
  term.progressDone = done;
  term.progressTotal = total;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long elapsed = (now.tv_sec - term.progressDrawn.tv_sec) * 1000000000L +
                 (now.tv_nsec - term.progressDrawn.tv_nsec);
  if (done < total && elapsed < ProgressInterval) return;
  term.progressDrawn = now;
  Repaint();
}

void WriteOutcome();

void TerminalShutDown() {
  EndCurses();
  WriteOutcome();
  CloseTerminal();
}

void WriteOutcome() {
  if (!pendingOutcome || !term.tty) return;
  WriteOutcomeLine(restore.fd, pendingOutcome);
  std::free(pendingOutcome);
  pendingOutcome = nullptr;
}

void TerminalOutcome(const char* line) {
  std::free(pendingOutcome);
  pendingOutcome = strdup(line);
}

const FrontEnd terminalFrontEnd = {
    TerminalDialogOpened,     TerminalDialogClosed, TerminalWindowChanged, TerminalMessageBoxOpened,
    TerminalMessageBoxClosed, TerminalWaitKey,      TerminalPollKey,       TerminalShutDown,
    TerminalOutcome,          TerminalProgress};

}  // namespace
}  // namespace sfx

// ---------------------------------------------------------------------------------------------
// Describing the terminal

// term.h defines a macro for every capability name ("lines", "columns", ...), so it comes after
// all the drawing code, which uses those words.
#include <ncursesw/term.h>

namespace sfx {
namespace {

// True when terminfo describes `type` as a terminal that can address the cursor, which a full
// screen needs. Reads the description without starting curses, so nothing is sent to `fd`.
bool CanDrawOn(const char* type, int fd) {
  int status = 0;
  if (setupterm(type, fd, &status) != OK) return false;
  const char* cursorAddress = tigetstr("cup");
  bool can = cursorAddress && cursorAddress != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  return can;
}

// The terminal standard input is, open for reading and writing: the controlling terminal
// (/dev/tty), which stays a terminal when standard output is redirected; or, when the process
// has none or another one, a descriptor of standard input itself. Null when standard input is
// no terminal.
FILE* OpenTerminal() {
  struct stat input, controlling;
  if (!isatty(STDIN_FILENO) || fstat(STDIN_FILENO, &input) != 0) return nullptr;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && (fstat(fd, &controlling) != 0 || controlling.st_rdev != input.st_rdev)) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  FILE* tty = fdopen(fd, "r+");
  if (!tty) close(fd);
  return tty;
}

// Puts the environment variable `name` back to `value` (null: unset).
void RestoreVariable(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// Curses on `tty` for terminal type `type`, described by the system or by the built-in entry
// of that name; null when neither describes a terminal that can draw a screen.
SCREEN* OpenScreen(const char* type, FILE* tty) {
  const int fd = fileno(tty);
  if (CanDrawOn(type, fd)) return newterm(type, tty, tty);
  const BuiltInTerminfo* entry = FindBuiltInTerminfo(type);
  if (!entry) return nullptr;
  constexpr size_t Capacity = 4096;
  char folder[Capacity], database[Capacity];
  uint32_t length = GetTempPathA(Capacity, folder);
  if (length == 0 || length >= Capacity) return nullptr;
  int used = std::snprintf(database, Capacity, "%sterminfo", folder);
  if (used <= 0 || static_cast<size_t>(used) >= Capacity) return nullptr;
  if (!WriteBuiltInTerminfo(database, *entry)) return nullptr;
  // curses reads the description once, when the screen is made; the file and the variable
  // are not needed afterwards, and a program started later must not inherit either.
  const char* previous = std::getenv("TERMINFO");
  char* kept = previous ? strdup(previous) : nullptr;
  setenv("TERMINFO", database, 1);
  SCREEN* screen = CanDrawOn(type, fd) ? newterm(type, tty, tty) : nullptr;
  RestoreVariable("TERMINFO", kept);
  std::free(kept);
  RemoveBuiltInTerminfo(database, *entry);
  return screen;
}

}  // namespace

bool StartTerminalFrontEnd() {
  const char* type = std::getenv("TERM");
  if (!type || !*type || std::strcmp(type, "dumb") == 0) return false;
  FILE* tty = OpenTerminal();
  if (!tty) return false;
  SetFrontEnd(nullptr);
  // Only the character type: the rest of the program keeps the "C" locale's behaviour.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;

  restore.fd = fileno(tty);
  restore.haveModes = tcgetattr(restore.fd, &restore.modes) == 0;
  // Installed before curses starts, so that curses keeps them rather than its own.
  bool atExitRegistered = term.atExitRegistered;
  term = TerminalState{};
  term.atExitRegistered = atExitRegistered;
  InstallSignalHandlers();
  // newterm rather than initscr: an unknown terminal type is a failure to report, not an exit.
  SCREEN* screen = OpenScreen(type, tty);
  if (!screen) {
    RemoveSignalHandlers();
    std::fclose(tty);
    return false;
  }
  set_term(screen);
  term.tty = tty;
  term.screen = screen;
  PrepareRestoreSequence();
  term.running = true;
  term.utf8 = utf8;
  term.stale = true;
  mustRestore = 1;
  if (!term.atExitRegistered) {
    std::atexit(EndCursesAtExit);
    term.atExitRegistered = true;
  }
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  // Presses are taken as they come: a click needs no wait for the button's release.
  mouseinterval(0);
  mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
  // Esc alone is a key here; a short wait is enough to tell it from a terminal's key sequence.
  set_escdelay(50);
  term.virtualColumns = COLS;
  term.virtualRows = DialogRows();
  SetVirtualScreen(COLS * CellWidth, term.virtualRows * CellHeight);
  SetFrontEnd(&terminalFrontEnd);
  return true;
}

}  // namespace sfx
