// Controls of the window model: what each kind of control is and what it does on its own,
// apart from the dialog it belongs to. The dialog manager (dialog_manager.cpp) routes keys and
// messages here; nothing here sends a command to a dialog procedure.
//
// Every function takes a control of an open dialog (never a dialog) and tells the front end of
// each change it makes. Text buffers of controls are owned by their WindowObject; every buffer
// that held a control's text is wiped before it is freed or replaced, so typed text (a
// password) is not left behind in freed memory. Running out of memory ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/posix/frontend.h"
#include "platform/posix/window_model.h"

namespace sfx {

// Kinds; each is false for null and for a dialog.
bool IsEdit(const WindowObject* control);
bool IsListBox(const WindowObject* control);
bool IsTabStop(const WindowObject* control);

// A zeroed block of `size` bytes; never null.
void* AllocateOrDie(size_t size);

// A new NUL-terminated copy of `length` bytes; never null.
char* CopyBytes(const char* bytes, uint32_t length);

// Compares two texts as a sorted list box orders them: ASCII letters without regard to case,
// every other byte by its value.
int CompareIgnoringCase(const char* a, const char* b);

// Gives `window` (a control or a dialog) the text `bytes` (WM_SETTEXT): the caret goes to its
// end and the view to its first line. The text is never cut, whatever the typing limit.
void SetProgramText(WindowObject* window, const char* bytes, uint32_t length);

// Frees what a control or dialog owns (its text, a list box's items), wiping every text first.
void FreeWindowContents(WindowObject* window);

// EM_LIMITTEXT: at most `count` bytes (0: MaxTypedLength) may be typed into the edit field.
void LimitTyping(WindowObject* edit, uint32_t count);

// Scrolls a multi-line edit or a list box so that `firstLine` is its first visible line, kept
// between the first line and the last page.
void ScrollTo(WindowObject* control, int firstLine);

// The keys that scroll a multi-line edit or a list box's view: Up, Down, PageUp, PageDown
// (a page is the rows shown less one), Home, End, WheelUp and WheelDown (WheelLines each).
// False when `code` is none of them.
bool ScrollKey(WindowObject* control, KeyCode code);

// The keys of an edit field: typing (refused past its limit or when read-only), caret moves,
// Backspace, Delete, ClearField; a read-only multi-line edit scrolls with Up, Down, PageUp,
// PageDown, Home and End instead (ScrollKey). False when `key` is none of them.
bool EditKey(WindowObject* edit, const KeyEvent& key);

// Up, Down, PageUp, PageDown, Home and End in a list box move its caret item and keep it in
// view. False when `code` is none of them.
bool MoveListCaret(WindowObject* list, KeyCode code);

// The list box messages of platform.h (LB_*); 0 for any other message.
LResult ListBoxMessage(WindowObject* list, uint32_t message, WParam wParam, LParam lParam);

}  // namespace sfx
