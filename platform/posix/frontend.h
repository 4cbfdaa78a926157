// The interface between the window model and a front end.
//
// A front end turns its input into key events and draws the model's state; it never decides
// what a dialog does. The model (window_model.h) owns every dialog, control and modal loop and
// calls the installed front end through the table below. Exactly one front end is installed at a
// time (SetFrontEnd); the terminal front end and the plain front end each fill one table.
//
// All calls happen on the program's one thread, from inside the model. A front end reads the
// model's state (window_model.h: OpenDialogCount, OpenDialogAt, the fields of WindowObject,
// ControlTextArea, the control properties such as IsDefaultButton and WrappedLineCount,
// CurrentMessageBox) but never writes it, and never derives a property the model gives. The
// text rules both front ends follow (UTF-8, shown characters, mnemonics, wrapped lines, the
// byte-to-key table) are text_layout.h's.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace sfx {

// One key as the dialog conventions know it. Front ends translate their input into these.
enum class KeyCode : uint8_t {
  Character,   // `text` holds one UTF-8 character (1 to 4 bytes); Space is Character " "
  Enter,
  Escape,
  Tab,
  BackTab,     // Shift-Tab
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Backspace,
  Delete,
  ClearField,  // Ctrl+U: empties the focused edit field
  EndOfInput,  // no more input will ever come; a front end returns it again on every later wait
  Click,       // the mouse button pressed on the control `control` of the topmost dialog
  WheelUp,     // the mouse wheel turned on the topmost dialog
  WheelDown,
};

struct KeyEvent {
  KeyCode code;
  bool alt;         // Alt held (with a Character: the mnemonic is pressed even in an edit field)
  uint8_t length;   // bytes in `text`, for Character only
  char text[4];
  uint16_t control = 0;  // for Click only: the control's index in its dialog (template order)
};

// What changed in a window, for WindowChanged.
enum class WindowChange : uint8_t {
  ProgramText,  // the program set the text (WM_SETTEXT): of a control, or a dialog's caption
  TypedText,    // the user edited an edit field's text
  Caret,        // the caret of an edit field moved
  Items,        // list box items were added or removed
  Selection,    // list box selection or its caret item changed
  Check,        // a check box was checked or cleared
  Focus,        // this control received the focus of its dialog
  Scroll,       // the first visible line of a multi-line edit or list box changed
  Position,     // a dialog moved (SetWindowPos)
};

struct FrontEnd {
  // A dialog's window and controls exist; WM_INITDIALOG is sent right after this returns, and
  // the dialog is the topmost open dialog until it closes.
  void (*dialogOpened)(Window dialog);

  // The modal loop of `dialog` has ended; the dialog is still readable and is destroyed after
  // this returns. The dialog below it (if any) is topmost again.
  void (*dialogClosed)(Window dialog);

  // `window` (a control or a dialog) changed as `change` says. Called after the change.
  void (*windowChanged)(Window window, WindowChange change);

  // A message box is shown (MessageBoxA). Returns true when the model must wait for the user to
  // dismiss it: the model then calls waitKey until it gets Enter, Escape, Space or EndOfInput.
  // Returns false when the box needs no key (plain mode). Either way messageBoxClosed follows.
  // While it is shown CurrentMessageBox() returns its caption and text.
  bool (*messageBoxOpened)(const char* caption, const char* text);
  void (*messageBoxClosed)();

  // Blocks until a key arrives and returns it. At the end of input it returns EndOfInput, and
  // keeps returning it. A front end that can be resized redraws inside this call (from the
  // model's state) and goes on waiting; resizing is not a key.
  KeyEvent (*waitKey)();

  // Takes one key that has already arrived, without waiting: true and `*key` filled, or false
  // when none waits (PeekMessageA). A front end whose input is a script returns false always, so
  // that every scripted key reaches the dialog that waits for it. EndOfInput returned here is
  // no message: PeekMessageA reports none, and the next waitKey tells the waiting dialog.
  bool (*pollKey)(KeyEvent* key);

  // The front end is being replaced or the program ends: restore the terminal, flush output.
  void (*shutDown)();

  // The run is over; `line` tells the user how it ended (outcome.h). Called once, before
  // shutDown. The line may hold anything an entry name or a path holds.
  void (*outcome)(const char* line);

  // ShowProgress (platform.h): `done` of the current entry's `total` bytes are written. Called
  // from inside the decoder, many times a second: it must be quick. Null shows nothing.
  void (*progress)(uint32_t done, uint32_t total) = nullptr;
};

// Installs `frontEnd` (which must outlive its use) after shutting down the previous one. Null
// installs the model's default: nothing is drawn, no key ever arrives (waitKey returns
// EndOfInput), message boxes need no key.
void SetFrontEnd(const FrontEnd* frontEnd);

// The installed front end; never null.
const FrontEnd* CurrentFrontEnd();

// Installs `outer` over the installed front end without shutting that one down, and returns the
// one it covers: `outer` forwards to it what it does not handle itself and shuts it down in its
// own shutDown.
const FrontEnd* LayerFrontEnd(const FrontEnd* outer);

// The front ends; the terminal and the plain one install themselves with SetFrontEnd, the
// scripted one (scripted_frontend.h) layers itself over one of them with LayerFrontEnd.
// The terminal front end (terminal_frontend.cpp) on the controlling terminal: returns false,
// and installs nothing, when there is none or it cannot be described or drawn on ($TERM unset
// or "dumb", no description found nor built in, no cursor addressing).
bool StartTerminalFrontEnd();
// The plain front end (plain_frontend.h) reading keys from `inputFd` and writing lines to
// `outputFd`; -1 writes none.
void StartPlainFrontEnd(int inputFd, int outputFd);

}  // namespace sfx
