// The window model: an in-process imitation of the dialog services of platform.h.
//
// Dialogs are built from the program's templates (platform/resource_types.h), one WindowObject
// per dialog and per control, kept in template order (which is the tab order). Each dialog runs
// its own modal loop inside DialogBoxParamA: the loop asks the installed front end
// (frontend.h) for a key, applies the dialog conventions below and sends the resulting
// WM_COMMAND to the dialog procedure, until the procedure calls EndDialog. A dialog or message
// box opened from a dialog procedure runs its own loop on top; dialogs below stay enabled (there
// is no owner window), and a key always goes to the topmost dialog.
//
// Key conventions (KeyCode of frontend.h):
// - Tab / BackTab: focus the next / previous control with WS_TABSTOP and WS_VISIBLE, wrapping.
// - Enter: a focused push button is pressed; otherwise WM_COMMAND with the default button's id
//   (BS_DEFPUSHBUTTON), or IdOk when no button is the default.
// - Escape: WM_COMMAND IdCancel, whether or not the dialog has a close box.
// - Space: presses the focused push button, toggles the focused auto check box (then sends its
//   WM_COMMAND), toggles the caret item of a focused multiple-selection list box (then sends
//   LBN_SELCHANGE when it has LBS_NOTIFY); in an edit field it is typed.
// - A character that is a control's mnemonic (the character after a single '&'; ASCII letters
//   match in either case) presses that control when the focus is not in an edit field, and in
//   any case when Alt is held. A button is focused and pressed; a static label moves the focus
//   to the control it names: the nearest one right of it on its line, tab stop or not (so a
//   field outside the tab cycle can always be reached), otherwise the next tab stop after it.
//   Mnemonics are searched from the control after the focus, wrapping.
// - Click (a mouse button pressed on a control of the topmost dialog): a push button is focused
//   and pressed, a check box focused and toggled, an edit field or list box focused; a static
//   or hidden control takes nothing.
// - Edit fields take typed characters (UTF-8; not when ES_READONLY), Left, Right, Home, End,
//   Backspace, Delete and ClearField. A multi-line read-only edit and a list box scroll with Up,
//   Down, PageUp, PageDown, Home and End instead. A list box moves its caret item with Up/Down.
// - A dialog's scrolling text (ScrollingText: the licence) takes PageUp and PageDown whatever
//   has the focus, and WheelUp / WheelDown scroll it by WheelLines; the focus stays where it is.
// - EndOfInput: the first one a dialog receives counts as Escape, the second sends the default
//   button's command (Enter outside a push button); at the third the model ends the dialog
//   itself with IdCancel, so no loop waits for input that cannot come. A message box is
//   dismissed by Enter, Escape, Space or EndOfInput.
// - Typed text is not limited to the width of the field (the front end scrolls it); an edit
//   field takes at most its typing limit from the keyboard: MaxTypedLength bytes, or fewer once
//   the program sent EM_LIMITTEXT. Typing that would pass the limit is refused whole; text the
//   program sets is never cut.
// - Every buffer that held a control's text is wiped before it is freed or replaced.
//
// Geometry: a dialog unit is 2 pixels across and 2 pixels down; a character cell of the
// terminal is 8 by 16 pixels, so a dialog unit is a quarter of a cell across and an eighth down.
// A dialog's window rectangle is its template size plus a one-cell frame on every side (the
// caption sits in the top frame). The virtual screen is 640 by 400 pixels (80 by 25 cells)
// until a front end sets its own size. On a screen a front end set, a dialog with a scrolling
// text is made as tall as the screen when it opens, in whole cells: the rows it gains go to the
// scrolling text and the controls below it move down with it, so the layout keeps its order.
// On the default screen, which no front end draws, dialogs keep their templates' size.
//
// State: every open dialog, the focus, the class icon, the screen size and the current message
// box live in one process-wide record. ResetWindowModel empties it (the process entry calls it
// once; tests call it between runs). Running out of memory ends the process, as everywhere in
// the core.
//
// Files: dialog_manager.cpp (dialogs, focus, modal loops, keys, the operations of platform.h),
// controls.cpp (each kind of control on its own, controls.h), text_layout.cpp (UTF-8, mnemonics,
// wrapped lines and the byte-to-key table, shared with the front ends, text_layout.h).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/resource_types.h"

namespace sfx {

// The style bits the model acts on are those of resource_types.h.

// Notification codes in the high word of WM_COMMAND's wParam.
constexpr uint32_t BnClicked = 0;
constexpr uint32_t LbnSelChange = 1;

// Longest text the user can type into an edit field (the program may set longer texts).
constexpr uint32_t MaxTypedLength = 32767;

// Geometry (see above).
constexpr int PixelsPerUnitX = 2;
constexpr int PixelsPerUnitY = 2;
constexpr int CellWidth = 8;    // pixels
constexpr int CellHeight = 16;  // pixels
constexpr int UnitsPerCellX = CellWidth / PixelsPerUnitX;   // 4
constexpr int UnitsPerCellY = CellHeight / PixelsPerUnitY;  // 8
static_assert(UnitsPerCellX == 4 && UnitsPerCellY == 8, "a cell is 4 by 8 dialog units");
constexpr int DefaultScreenWidth = 80 * CellWidth;
constexpr int DefaultScreenHeight = 25 * CellHeight;

struct ListItem {
  char* text;  // NUL-terminated, owned
  uint32_t length;
  bool selected;
};

// A list box keeps its items in sorted order in a row of blocks, each a run of consecutive
// items, so that an item added among many moves at most one block's items and the later blocks'
// first indices instead of every item after it (the catalogue adds every entry of the archive, in
// archive order). A block holds 1 to ListBlockCapacity items, in slots that grow by
// ListBlockStep, so that blocks part full cost little more than their items.
constexpr int ListBlockCapacity = 128;
constexpr int ListBlockStep = 16;
struct ListBlock {
  ListItem* items;  // owned; slots for `count` rounded up to whole steps, the first `count` used
  int count;
  int first;  // the index in the list of items[0]
};

// A dialog or one of its controls. The Window handles of platform.h point at these. Fields
// marked (dialog) or (control) mean something only for that kind.
struct WindowObject {
  bool isDialog;
  WindowObject* dialog;  // the dialog a control belongs to; a dialog points at itself

  // Template data.
  const DialogTemplate* dialogTemplate;    // (dialog)
  const ControlTemplate* controlTemplate;  // (control)
  int id;                                  // (control) identifier; 0 for a dialog
  ControlClass controlClass;               // (control)
  uint32_t style;
  int x, y, cx, cy;  // (control) dialog units, relative to the dialog's client area

  // The text: a control's text or a dialog's caption. NUL-terminated, owned, never null.
  char* text;
  uint32_t textLength;

  // (control, edit) caret as a byte offset at a character boundary.
  uint32_t caret;
  // (control, edit) most bytes the keyboard may bring the text to (EM_LIMITTEXT).
  uint32_t typingLimit;
  // (control, multi-line edit or list box) first visible line or item.
  int firstLine;
  // (control, check box) checked.
  bool checked;
  // (control, list box) items in sorted order, read through ItemAt; caret item for the
  // keyboard. `blocks` holds `blockCount` blocks in list order in room for `blockCapacity`;
  // `lastBlock` is the block the last read by index found, where the next one looks first.
  ListBlock* blocks;
  int blockCount;
  int blockCapacity;
  int itemCount;
  mutable int lastBlock;
  int caretItem;

  // (dialog) controls in template order.
  WindowObject* controls;
  int controlCount;
  WindowObject* focus;  // (dialog) the focused control, or null
  int left, top;        // (dialog) window position on the virtual screen, pixels

  // (dialog) what the program told the model about the dialog before it opened, for the front
  // ends to show: the tries left after a refused password (NotePasswordRefused; 0 when none
  // was refused) and the path of the file the dialog asks about (NoteQuestionSubject; owned,
  // null when none).
  int triesLeft;
  char* subject;

  // (dialog) modal loop state.
  bool ended;
  intptr_t result;
  int endOfInputCount;
  DialogProc procedure;
};

// Empties the model: every open dialog is forgotten (its memory freed), no message box is
// shown, the class icon is cleared, the screen is back to its default size. The installed front
// end stays. Must not be called while a modal loop runs.
void ResetWindowModel();

// Where DialogBoxParamA finds a dialog's template by name: FindDialogTemplate, unless a test
// installs its own lookup (null restores FindDialogTemplate).
using DialogTemplateLookup = const DialogTemplate* (*)(const char* name);
void SetDialogTemplateLookup(DialogTemplateLookup lookup);

// Open dialogs, bottom (0) to topmost (OpenDialogCount() - 1). Keys go to the topmost.
int OpenDialogCount();
Window OpenDialogAt(int index);

// The message box being shown (caption and text), or false when none is.
bool CurrentMessageBox(const char** caption, const char** text);

// The icon last given to the dialogs' window class (SetClassLongA with GclHIcon), or null.
Icon DialogClassIcon();

// The virtual screen, in pixels (GetSystemMetrics). A front end that draws sets it to its own
// size, once, before any dialog opens.
void SetVirtualScreen(int width, int height);

// The window rectangle of a dialog in pixels: its position and its template size plus the frame.
Rect DialogWindowRect(const WindowObject* dialog);

// The text area of a control in cells: the control's cells less one column on each side when it
// has WS_BORDER and one more on the right when it has WS_VSCROLL; at least 1 by 1. Multi-line
// text wraps at `*columns` characters and shows `*rows` lines from `firstLine`.
void ControlTextArea(const WindowObject* control, int* columns, int* rows);

// Control properties, for the front ends to draw by: a push button (BS_PUSHBUTTON or
// BS_DEFPUSHBUTTON), the default button, a check box (BS_CHECKBOX or BS_AUTOCHECKBOX); each is
// false for null and for a dialog.
bool IsPushButton(const WindowObject* control);
bool IsDefaultButton(const WindowObject* control);
bool IsCheckBox(const WindowObject* control);

// The scrolling text of a dialog: its first visible multi-line read-only edit with WS_VSCROLL,
// or null.
WindowObject* ScrollingText(const WindowObject* dialog);

// The status line of a dialog: its first visible single-line read-only edit, or null. The
// terminal front end draws the progress bar under it.
WindowObject* StatusLine(const WindowObject* dialog);

// The label that names `control`: the first static with a mnemonic whose mnemonic moves the
// focus to `control` (see the key conventions), or null.
const WindowObject* LabelOf(const WindowObject* control);

// Lines the mouse wheel scrolls at a time.
constexpr int WheelLines = 3;

// The keys that do something in `dialog` as it stands, for the front ends' key hints. Enter
// always does (the default button, or IdOk).
struct ActiveKeys {
  bool tab;        // more than one tab stop
  bool escape;     // the dialog has a Cancel button (IdCancel) or a close box; without either
                   // Esc answers nothing there
  bool typing;     // the focus is an edit field the user types into (ClearField empties it)
  bool mnemonics;  // a visible button or label has a mnemonic
  bool scroll;     // the scrolling text holds more lines than it shows
};
ActiveKeys KeysThatAct(const WindowObject* dialog);

// The item at `index` (0 to itemCount - 1) of a list box. An item in the block of the one read
// last, or in the block after it, is found without a search (reading in order, painting rows);
// any other by a binary search over the blocks' first indices.
ListItem& ItemAt(const WindowObject* list, int index);

// Lines a multi-line control shows in all: a list box's items, or its text wrapped in its text
// area (ControlTextArea, text_layout.h's NextWrappedLine).
int WrappedLineCount(const WindowObject* control);

}  // namespace sfx
