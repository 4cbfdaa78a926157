// The dialog manager of the window model: dialogs, focus, the modal loops, the key conventions
// and the operations of platform.h (window_model.h states the contract).
#include "platform/posix/window_model.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix/controls.h"
#include "platform/posix/frontend.h"
#include "platform/posix/outcome.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/text_layout.h"

namespace sfx {

// Runs modal dialogs as nested loops. DialogBoxParamA builds a dialog from its template, lets the
// procedure initialise it, then feeds keys from the current front end to HandleKey until the
// dialog is marked ended, and only then frees it. HandleKey turns keys into focus moves, control
// edits or synchronous commands to the procedure, which may open a further dialog inside that
// call. Keys taken with PeekMessageA and DispatchMessageA reach the same HandleKey. The open
// dialogs, the screen size and the notes for the next dialog sit in one shared, unlocked state.
struct IconObject {
  const IconImage* image;
};

namespace {

// Deepest nesting of modal dialogs: the installer needs two (MainDialog, then PASSWD or
// FileExist); the rest is headroom for dialog procedures that open more.
constexpr int MaxOpenDialogs = 16;

// The model's own message for a key taken by PeekMessageA (the number of WM_KEYDOWN). wParam
// packs the key code, the Alt flag and the text length; lParam the text bytes, or for a click
// the control's index.
constexpr uint32_t KeyMessage = 0x0100;
static_assert(sizeof(KeyEvent::text) <= 4, "a key's text must fit the 32 bits packed in lParam");

struct ModelState {
  // Open dialogs, outermost first; the entry at dialogCount - 1 is the top one, which receives
  // polled keys. DialogBoxParamA adds and removes entries in strict nesting order.
  WindowObject* dialogs[MaxOpenDialogs];
  int dialogCount;
  // Both box pointers are borrowed from the caller of MessageBoxA, so they are good only until
  // that call returns.
  const char* boxCaption;  // non-null while a message box is shown
  const char* boxText;
  Icon classIcon;
  int screenWidth;
  int screenHeight;
  bool screenSet;  // a front end set the screen to its own size (SetVirtualScreen)
  // What the program noted for the next dialog to open (WindowObject: triesLeft, subject).
  int nextTriesLeft;
  // Heap copy owned by the model until CreateDialog hands it to a dialog.
  char* nextSubject;
};

// Initialised by position, as is the copy in ResetWindowModel: a field added to or moved in
// ModelState has to change in both lists.
ModelState model = {{},    0, nullptr, nullptr, nullptr, DefaultScreenWidth, DefaultScreenHeight,
                    false, 0, nullptr};

IconObject programIcon = {&ProgramIcon};

// The front end installed when none is: draws nothing, has no input.
void NoWindow(Window) {}
void NoChange(Window, WindowChange) {}
// False tells MessageBoxA not to wait for a key, so without a front end a box is answered at once.
bool NoBoxKey(const char*, const char*) { return false; }
void NoAction() {}
// Answering each wait with the end of input lets modal loops finish with no user: HandleKey forces
// a dialog closed at the third one at the latest.
KeyEvent NoKey() { return KeyEvent{KeyCode::EndOfInput, false, 0, {}}; }
bool NoWaitingKey(KeyEvent*) { return false; }

void NoOutcome(const char*) {}

const FrontEnd headless = {NoWindow, NoWindow, NoChange, NoBoxKey, NoAction, NoKey, NoWaitingKey,
                           NoAction, NoOutcome};
// Holds no null: SetFrontEnd falls back to headless, so callers use it without a check.
const FrontEnd* frontEnd = &headless;

DialogTemplateLookup templateLookup = FindDialogTemplate;

void Notify(Window window, WindowChange change) { frontEnd->windowChanged(window, change); }

// The subtraction is only meaningful for a control in this dialog's own array. Null gives -1,
// which NextTabStop reads as "before the first".
int IndexOf(const WindowObject* dialog, const WindowObject* control) {
  return control ? static_cast<int>(control - dialog->controls) : -1;
}

// The next (step +1) or previous (step -1) tab stop after control `from` (-1: before the first),
// wrapping; null when the dialog has none.
WindowObject* NextTabStop(WindowObject* dialog, int from, int step) {
  int count = dialog->controlCount;
  if (count == 0) return nullptr;
  // Puts the start one step outside the range: with five controls, step +1 starts from 4 and tries
  // 0 first, while step -1 starts from 0 and tries 4 first.
  if (from < 0) from = step > 0 ? count - 1 : 0;
  // Running up to i == count tries the starting control last, so a lone tab stop finds itself. The
  // extra "+ count" is needed because % keeps the sign in C++: from 0 with step -1 and five
  // controls, -1 % 5 is -1, which becomes 4.
  for (int i = 1; i <= count; ++i) {
    WindowObject* control = &dialog->controls[((from + step * i) % count + count) % count];
    if (IsTabStop(control)) return control;
  }
  return nullptr;
}

// The id Enter stands for when no push button has the focus.
int DefaultCommandId(const WindowObject* dialog) {
  for (int i = 0; i < dialog->controlCount; ++i) {
    const WindowObject* control = &dialog->controls[i];
    if (IsDefaultButton(control)) return control->id;
  }
  // Without a default button the dialog still answers Enter, with IdOk, even if no control has
  // that id.
  return static_cast<int>(IdOk);
}

// The first match in template order wins when several controls share an id.
WindowObject* FindControl(WindowObject* dialog, int id) {
  for (int i = 0; i < dialog->controlCount; ++i) {
    if (dialog->controls[i].id == id) return &dialog->controls[i];
  }
  return nullptr;
}

// Packs WM_COMMAND as Win32 does: notification code in the high 16 bits, id in the low 16, so an
// id of -1 arrives as 0xFFFF. The procedure runs to its end, nested dialogs included, before this
// returns.
void SendCommand(WindowObject* dialog, int id, uint32_t code, WindowObject* control) {
  WParam wParam = (static_cast<WParam>(code & 0xFFFF) << 16) | (static_cast<WParam>(id) & 0xFFFF);
  dialog->procedure(dialog, WmCommand, wParam, reinterpret_cast<LParam>(control));
}

// Null is accepted and leaves the focus alone, so the result of NextTabStop or LabelledControl can
// be passed straight in. Only the control that gains the focus is reported, and the procedure gets
// no command.
void MoveFocus(WindowObject* dialog, WindowObject* control) {
  if (!control || dialog->focus == control) return;
  dialog->focus = control;
  Notify(control, WindowChange::Focus);
}

// Pushes a button: a push button sends its command; a check box toggles first (when automatic).
void PressButton(WindowObject* dialog, WindowObject* button) {
  if (IsCheckBox(button)) {
    // The toggle comes before the command, so a procedure that asks for BmGetCheck while handling
    // the click reads the new state. Other kinds of check box are left for the procedure to
    // change.
    if ((button->style & BsTypeMask) == BsAutoCheckBox) {
      button->checked = !button->checked;
      Notify(button, WindowChange::Check);
    }
  } else if (!IsPushButton(button)) {
    return;
  }
  SendCommand(dialog, button->id, BnClicked, button);
}

// The control a label names: the nearest control that can take the focus, starting right of the
// label on the label's line (their vertical spans overlap), whether or not it is a tab stop, so
// that a field kept out of the tab cycle is still reached from its label. A template may list
// the field before its label, which is why the line and not the template order decides. Without
// one on its line, the next tab stop after the label in template order.
WindowObject* LabelledControl(WindowObject* dialog, int labelIndex) {
  const WindowObject* label = &dialog->controls[labelIndex];
  WindowObject* nearest = nullptr;
  for (int i = 0; i < dialog->controlCount; ++i) {
    WindowObject* control = &dialog->controls[i];
    if (!(control->style & WsVisible) || control->controlClass == ControlClass::Static) continue;
    // Spans are half open: a label at y 20 with height 8 covers 20 to 27, so a field at 18 with
    // height 14 shares its line, while one starting at 28 does not.
    bool sameLine = control->y < label->y + label->cy && label->y < control->y + control->cy;
    // Starting at the label's right edge still counts as right of it; anything that begins further
    // left is passed over.
    if (!sameLine || control->x < label->x + label->cx) continue;
    if (!nearest || control->x < nearest->x) nearest = control;
  }
  return nearest ? nearest : NextTabStop(dialog, labelIndex, 1);
}

// Presses the control whose mnemonic is `letter`, searching from the control after the focus.
bool PressMnemonic(WindowObject* dialog, char letter) {
  // Without a focus, from is -1 and the search begins at control 0. The focused control is tried
  // last, so repeating a letter shared by several controls steps through them as the focus moves.
  int count = dialog->controlCount;
  int from = IndexOf(dialog, dialog->focus);
  letter = LowerAscii(letter);
  for (int i = 1; i <= count; ++i) {
    int index = ((from + i) % count + count) % count;
    WindowObject* control = &dialog->controls[index];
    if (!(control->style & WsVisible)) continue;
    if (control->controlClass != ControlClass::Button &&
        control->controlClass != ControlClass::Static) {
      continue;
    }
    // Only the typed letter is folded to lower case here; the match relies on MnemonicOf giving
    // its letter in the same form.
    if (MnemonicOf(control->text) != letter) continue;
    if (control->controlClass == ControlClass::Static) {
      MoveFocus(dialog, LabelledControl(dialog, index));
    } else {
      // The focus moves before the press, so the procedure already finds the button focused when
      // its command arrives.
      MoveFocus(dialog, control);
      PressButton(dialog, control);
    }
    return true;
  }
  return false;
}

void ToggleListCaretItem(WindowObject* dialog, WindowObject* list) {
  // The index test also covers an empty list, where ItemAt would have no item to give.
  // Single-selection lists are not toggled by Space.
  if (!(list->style & LbsMultipleSel) || list->caretItem >= list->itemCount) return;
  ListItem& item = ItemAt(list, list->caretItem);
  item.selected = !item.selected;
  Notify(list, WindowChange::Selection);
  if (list->style & LbsNotify) SendCommand(dialog, list->id, LbnSelChange, list);
}

bool IsSpace(const KeyEvent& key) {
  return key.code == KeyCode::Character && key.length == 1 && key.text[0] == ' ';
}

// A click on the control at `index`: what the mouse does to each kind of control.
void ClickControl(WindowObject* dialog, int index) {
  // Only the upper bound needs a test, because KeyEvent carries the index unsigned. The index
  // comes from the front end and may name no control of the dialog.
  if (index >= dialog->controlCount) return;
  WindowObject* control = &dialog->controls[index];
  if (!(control->style & WsVisible)) return;
  if (IsPushButton(control) || IsCheckBox(control)) {
    MoveFocus(dialog, control);
    PressButton(dialog, control);
  } else if (IsEdit(control) || IsListBox(control)) {
    MoveFocus(dialog, control);
  }
}

// Keys that go to the dialog's scrolling text wherever the focus is. Arrows, Home and End are not
// among them, since a focused edit field or list needs them itself.
bool ScrollsAnyFocus(KeyCode code) {
  return code == KeyCode::PageUp || code == KeyCode::PageDown || code == KeyCode::WheelUp ||
         code == KeyCode::WheelDown;
}

// Applies one key to `dialog` as the dialog manager would.
void HandleKey(WindowObject* dialog, const KeyEvent& key) {
  WindowObject* focus = dialog->focus;
  // If the dialog has no scrolling text, the key falls through to the focused control, so PageDown
  // still moves the caret of a list box.
  if (ScrollsAnyFocus(key.code)) {
    WindowObject* text = ScrollingText(dialog);
    if (text) {
      ScrollKey(text, key.code);
      return;
    }
  }
  switch (key.code) {
    case KeyCode::EndOfInput:
      // Guarantees that a dialog closes once input has run out, even if its procedure ignores
      // commands: the first end of input sends Cancel, the second the default command, and the
      // third ends the dialog here. A result already set by EndDialog is kept.
      ++dialog->endOfInputCount;
      if (dialog->endOfInputCount == 1) {
        SendCommand(dialog, static_cast<int>(IdCancel), BnClicked, nullptr);
      } else if (dialog->endOfInputCount == 2) {
        SendCommand(dialog, DefaultCommandId(dialog), BnClicked, nullptr);
      } else if (!dialog->ended) {
        dialog->ended = true;
        dialog->result = IdCancel;
      }
      return;
    case KeyCode::Escape:
      // The command goes out whether or not the dialog has a Cancel control; lParam is then null.
      SendCommand(dialog, static_cast<int>(IdCancel), BnClicked,
                  FindControl(dialog, static_cast<int>(IdCancel)));
      return;
    case KeyCode::Enter:
      // A focused push button takes Enter for itself; from any other control the key stands for
      // the default button.
      if (IsPushButton(focus)) {
        PressButton(dialog, focus);
      } else {
        int id = DefaultCommandId(dialog);
        SendCommand(dialog, id, BnClicked, FindControl(dialog, id));
      }
      return;
    case KeyCode::Click: ClickControl(dialog, key.control); return;
    case KeyCode::Tab: MoveFocus(dialog, NextTabStop(dialog, IndexOf(dialog, focus), 1)); return;
    case KeyCode::BackTab:
      MoveFocus(dialog, NextTabStop(dialog, IndexOf(dialog, focus), -1));
      return;
    default: break;
  }
  // Plain characters are text only in an edit field. Elsewhere a letter acts as a mnemonic without
  // Alt, and in an edit field Alt is what separates the two.
  if (key.code == KeyCode::Character && (key.alt || !IsEdit(focus))) {
    if (!key.alt && IsSpace(key)) {
      if (IsPushButton(focus) || IsCheckBox(focus)) PressButton(dialog, focus);
      if (IsListBox(focus)) ToggleListCaretItem(dialog, focus);
      return;
    }
    // Mnemonics are single bytes, so a character of several bytes is dropped here.
    if (key.length == 1) PressMnemonic(dialog, key.text[0]);
    return;
  }
  if (IsEdit(focus)) {
    EditKey(focus, key);
  } else if (IsListBox(focus)) {
    MoveListCaret(focus, key.code);
  }
}

// Contents go first, since FreeWindowContents wipes the texts and needs the control array still in
// place. The model's list is not touched: the caller has to drop the dialog from it.
void DestroyDialog(WindowObject* dialog) {
  for (int i = 0; i < dialog->controlCount; ++i) FreeWindowContents(&dialog->controls[i]);
  std::free(dialog->controls);
  std::free(dialog->subject);
  FreeWindowContents(dialog);
  std::free(dialog);
}

// A dialog with a scrolling text grows to the height of the screen a front end set, in whole
// cells: the text takes the rows gained and the controls below it move down by as much.
void StretchToScreen(WindowObject* dialog) {
  WindowObject* text = ScrollingText(dialog);
  if (!text || !model.screenSet) return;
  Rect frame = DialogWindowRect(dialog);
  // Division drops the part of a cell: spare height worth two and a half cells adds two rows. A
  // dialog already as tall as the screen keeps its template size.
  int spareRows = (model.screenHeight - (frame.bottom - frame.top)) / CellHeight;
  if (spareRows <= 0) return;
  int extra = spareRows * UnitsPerCellY;
  // The old bottom edge of the text, taken before it grows. Controls that start above it, such as
  // those beside the text, stay where they are.
  int below = text->y + text->cy;
  for (int i = 0; i < dialog->controlCount; ++i) {
    WindowObject* control = &dialog->controls[i];
    if (control != text && control->y >= below) control->y += extra;
  }
  text->cy += extra;
  dialog->cy += extra;
}

WindowObject* CreateDialog(const DialogTemplate* source, DialogProc procedure) {
  // The block is zeroed, so fields not set below start as zero: not ended, no focus, no end of
  // input seen.
  WindowObject* dialog = static_cast<WindowObject*>(AllocateOrDie(sizeof(WindowObject)));
  dialog->isDialog = true;
  // A dialog names itself as its dialog, so code holding any window can follow window->dialog
  // without asking which kind it has.
  dialog->dialog = dialog;
  // The template is kept by pointer, here and in each control, so it has to outlive the dialog.
  dialog->dialogTemplate = source;
  dialog->style = source->style;
  dialog->x = source->x;
  dialog->y = source->y;
  dialog->cx = source->cx;
  dialog->cy = source->cy;
  dialog->text = CopyBytes(source->caption, static_cast<uint32_t>(std::strlen(source->caption)));
  dialog->textLength = static_cast<uint32_t>(std::strlen(source->caption));
  dialog->procedure = procedure;
  int count = source->controlCount > 0 ? source->controlCount : 0;
  dialog->controls = static_cast<WindowObject*>(AllocateOrDie(sizeof(WindowObject) * count));
  dialog->controlCount = count;
  for (int i = 0; i < count; ++i) {
    const ControlTemplate* item = &source->controls[i];
    WindowObject* control = &dialog->controls[i];
    control->dialog = dialog;
    control->controlTemplate = item;
    control->id = item->id;
    control->controlClass = item->controlClass;
    control->style = item->style;
    control->x = item->x;
    control->y = item->y;
    control->cx = item->cx;
    control->cy = item->cy;
    // A control's template text may be null and becomes an empty string; the dialog's caption
    // above gets no such treatment and must be a real string.
    const char* text = item->text ? item->text : "";
    control->textLength = static_cast<uint32_t>(std::strlen(text));
    control->text = CopyBytes(text, control->textLength);
    control->caret = control->textLength;
    control->typingLimit = MaxTypedLength;
  }
  // Has to follow the loop, as it looks for the scrolling text among the finished controls, and
  // precede the placing below, so that centring uses the grown height.
  StretchToScreen(dialog);
  dialog->triesLeft = model.nextTriesLeft;
  // Ownership moves to the dialog, which frees it in DestroyDialog. Clearing the notes below
  // prevents a second free and keeps them from reaching a later dialog.
  dialog->subject = model.nextSubject;
  model.nextTriesLeft = 0;
  model.nextSubject = nullptr;
  Rect frame = DialogWindowRect(dialog);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  if (source->style & DsCenter) {
    dialog->left = (model.screenWidth - width) / 2;
    dialog->top = (model.screenHeight - height) / 2;
  } else {
    dialog->left = source->x * PixelsPerUnitX;
    dialog->top = source->y * PixelsPerUnitY;
  }
  return dialog;
}

// True when `window` is an open dialog or one of its controls (a message taken by PeekMessageA
// may name a window whose dialog has closed since).
bool IsOpenWindow(const WindowObject* window) {
  // Compares addresses only and does not read through `window`, which may point to freed memory.
  // Integers are used because ordering pointers into unrelated arrays is unspecified in C++.
  uintptr_t address = reinterpret_cast<uintptr_t>(window);
  for (int i = 0; i < model.dialogCount; ++i) {
    const WindowObject* dialog = model.dialogs[i];
    uintptr_t first = reinterpret_cast<uintptr_t>(dialog->controls);
    uintptr_t end = reinterpret_cast<uintptr_t>(dialog->controls + dialog->controlCount);
    if (window == dialog || (address >= first && address < end)) return true;
  }
  return false;
}

// Reverses the packing of PeekMessageA: bits 0 to 7 of wParam hold the key code, bit 8 Alt, bits
// 16 to 23 the length. KeyCode values must therefore stay below 256.
KeyEvent UnpackKey(const Message* message) {
  KeyEvent key{};
  key.code = static_cast<KeyCode>(message->wParam & 0xFF);
  key.alt = ((message->wParam >> 8) & 1) != 0;
  key.length = static_cast<uint8_t>((message->wParam >> 16) & 0xFF);
  if (key.length > sizeof(key.text)) key.length = sizeof(key.text);
  uint32_t bytes = static_cast<uint32_t>(message->lParam);
  if (key.code == KeyCode::Click) {
    key.control = static_cast<uint16_t>(bytes);
    return key;
  }
  // The first text byte is the lowest: the two bytes C3 A9 travel as 0xA9C3 and come out in their
  // original order.
  for (unsigned i = 0; i < sizeof(key.text); ++i) key.text[i] = static_cast<char>(bytes >> (8 * i));
  return key;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Model access

void ResetWindowModel() {
  // Destroys from the top dialog down without telling the front end. DialogBoxParamA keeps using
  // its dialog until its loop ends, so this must not be called from within a dialog procedure. The
  // front end and the template lookup stay as set.
  for (int i = model.dialogCount - 1; i >= 0; --i) DestroyDialog(model.dialogs[i]);
  std::free(model.nextSubject);
  model = ModelState{{},    0, nullptr, nullptr, nullptr, DefaultScreenWidth, DefaultScreenHeight,
                     false, 0, nullptr};
  ResetOutcomeLine();
}

int OpenDialogCount() { return model.dialogCount; }

Window OpenDialogAt(int index) {
  return (index >= 0 && index < model.dialogCount) ? model.dialogs[index] : nullptr;
}

// Leaves both outputs untouched when no box is shown.
bool CurrentMessageBox(const char** caption, const char** text) {
  if (!model.boxCaption) return false;
  *caption = model.boxCaption;
  *text = model.boxText;
  return true;
}

Icon DialogClassIcon() { return model.classIcon; }

void SetDialogTemplateLookup(DialogTemplateLookup lookup) {
  templateLookup = lookup ? lookup : FindDialogTemplate;
}

// Affects dialogs created afterwards; open ones keep their size and place. Setting a size, even
// the default one, also switches on StretchToScreen.
void SetVirtualScreen(int width, int height) {
  model.screenWidth = width;
  model.screenHeight = height;
  model.screenSet = true;
}

WindowObject* ScrollingText(const WindowObject* dialog) {
  // All four styles are required together, so a multi-line field the user can type in does not
  // count as the scrolling text.
  constexpr uint32_t Scrolling = WsVisible | WsVScroll | EsMultiLine | EsReadOnly;
  for (int i = 0; i < dialog->controlCount; ++i) {
    WindowObject* control = &dialog->controls[i];
    if (IsEdit(control) && (control->style & Scrolling) == Scrolling) return control;
  }
  return nullptr;
}

WindowObject* StatusLine(const WindowObject* dialog) {
  for (int i = 0; i < dialog->controlCount; ++i) {
    WindowObject* control = &dialog->controls[i];
    // EsMultiLine is in the mask but not in the expected value: the field must be visible,
    // read-only and single-line.
    if (IsEdit(control) && (control->style & (WsVisible | EsMultiLine | EsReadOnly)) == (WsVisible | EsReadOnly)) {
      return control;
    }
  }
  return nullptr;
}

// Inverts LabelledControl by asking each visible label with a mnemonic which control it leads to,
// so the label shown for a field is one whose key really moves there. The first in template order
// wins.
const WindowObject* LabelOf(const WindowObject* control) {
  WindowObject* dialog = control->dialog;
  for (int i = 0; i < dialog->controlCount; ++i) {
    const WindowObject* label = &dialog->controls[i];
    if (label->controlClass == ControlClass::Static && (label->style & WsVisible) &&
        MnemonicOf(label->text) != 0 && LabelledControl(dialog, i) == control) {
      return label;
    }
  }
  return nullptr;
}

ActiveKeys KeysThatAct(const WindowObject* dialog) {
  ActiveKeys keys = {};
  // A system menu or a Cancel push button makes Escape worth offering. HandleKey itself sends
  // Cancel for Escape in either case.
  keys.escape = (dialog->style & WsSysMenu) != 0;
  int tabStops = 0;
  for (int i = 0; i < dialog->controlCount; ++i) {
    const WindowObject* control = &dialog->controls[i];
    if (IsTabStop(control)) ++tabStops;
    if (control->id == static_cast<int>(IdCancel) && IsPushButton(control)) keys.escape = true;
    bool named = control->controlClass == ControlClass::Button ||
                 control->controlClass == ControlClass::Static;
    if (named && (control->style & WsVisible) && MnemonicOf(control->text) != 0) {
      keys.mnemonics = true;
    }
  }
  keys.tab = tabStops > 1;
  const WindowObject* focus = dialog->focus;
  // IsEdit is false for null, so a dialog without a focus does not reach the style test.
  keys.typing = IsEdit(focus) && !(focus->style & EsReadOnly);
  const WindowObject* text = ScrollingText(dialog);
  if (text) {
    int columns, rows;
    ControlTextArea(text, &columns, &rows);
    // Scrolling is offered only when text is hidden: 30 wrapped lines in 12 rows count, 12 in 12
    // do not.
    keys.scroll = WrappedLineCount(text) > rows;
  }
  return keys;
}

// The size is the template's area plus a frame one cell thick on each side, hence twice the cell
// size. GetWindowRect shifts controls by the same single cell, so the two must change together.
Rect DialogWindowRect(const WindowObject* dialog) {
  int width = dialog->cx * PixelsPerUnitX + 2 * CellWidth;
  int height = dialog->cy * PixelsPerUnitY + 2 * CellHeight;
  return Rect{dialog->left, dialog->top, dialog->left + width, dialog->top + height};
}

namespace {
// Looks up the front end at each call, so the receiver stays right after a front end is replaced
// or layered. A front end may leave progress null.
void ForwardProgress(uint32_t done, uint32_t total) {
  if (frontEnd->progress) frontEnd->progress(done, total);
}
}  // namespace

// The headless front end stands in while the old one shuts down, so changes reported during
// shutDown do not reach it. The pointer is kept, not the struct: `next` must live as long as it is
// installed.
void SetFrontEnd(const FrontEnd* next) {
  const FrontEnd* previous = frontEnd;
  frontEnd = &headless;
  previous->shutDown();
  frontEnd = next ? next : &headless;
  SetProgressReceiver(ForwardProgress);
}

const FrontEnd* CurrentFrontEnd() { return frontEnd; }

// Swaps without shutting down the covered front end, which the caller gets back to forward to or
// restore. `outer` must not be null, as there is no fallback here.
const FrontEnd* LayerFrontEnd(const FrontEnd* outer) {
  const FrontEnd* covered = frontEnd;
  frontEnd = outer;
  return covered;
}

// ---------------------------------------------------------------------------------------------
// The operations of platform.h

intptr_t DialogBoxParamA(ModuleInstance, const char* templateName, Window, DialogProc procedure,
                         LParam initParam) {
  const DialogTemplate* source = templateName ? templateLookup(templateName) : nullptr;
  // -1 reports that no dialog was opened; the notes for the next dialog then stay pending.
  if (!source || !procedure || model.dialogCount == MaxOpenDialogs) return -1;
  WindowObject* dialog = CreateDialog(source, procedure);
  model.dialogs[model.dialogCount++] = dialog;
  // Set directly rather than through MoveFocus: the front end learns of the dialog on the next
  // line and finds the focus in place.
  dialog->focus = NextTabStop(dialog, -1, 1);
  frontEnd->dialogOpened(dialog);
  // A procedure that answers TRUE leaves the focus to the system: the first tab stop.
  WindowObject* firstTabStop = dialog->focus;
  // A nonzero answer puts the focus back on the first tab stop, even if the procedure moved it;
  // zero keeps what it chose with SetFocus. If it already called EndDialog, the loop below takes
  // no key.
  if (procedure(dialog, WmInitDialog, reinterpret_cast<WParam>(firstTabStop), initParam) != 0) {
    MoveFocus(dialog, firstTabStop);
  }
  while (!dialog->ended) HandleKey(dialog, frontEnd->waitKey());
  // The front end is told while the dialog is still listed and intact, so it can read it one last
  // time.
  frontEnd->dialogClosed(dialog);
  --model.dialogCount;
  // Copied out because DestroyDialog frees the dialog that holds it.
  intptr_t result = dialog->result;
  DestroyDialog(dialog);
  return result;
}

// Only marks the dialog; its loop frees it after the current key is handled. The procedure can
// thus go on using its controls after this call, and a later call replaces the result.
bool EndDialog(Window dialog, intptr_t result) {
  if (!dialog || !dialog->isDialog) return false;
  dialog->ended = true;
  dialog->result = result;
  return true;
}

Window GetDlgItem(Window dialog, int id) {
  return (dialog && dialog->isDialog) ? FindControl(dialog, id) : nullptr;
}

uint32_t GetDlgItemTextA(Window dialog, int id, char* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  Window control = GetDlgItem(dialog, id);
  uint32_t count = 0;
  if (control) {
    count = control->textLength;
    // Capacity includes the final NUL: a text of 6 bytes read into a buffer of 5 gives 4 bytes
    // plus the NUL and returns 4. A missing control gives an empty string.
    if (count > static_cast<uint32_t>(capacity - 1)) count = static_cast<uint32_t>(capacity - 1);
    std::memcpy(buffer, control->text, count);
  }
  buffer[count] = '\0';
  return count;
}

// Texts are bytes here, so capacity counts bytes and no wide characters are involved.
uint32_t GetDlgItemTextW(Window dialog, int id, char* buffer, int capacity) {
  return GetDlgItemTextA(dialog, id, buffer, capacity);
}

// Sets the whole text without shortening it. A missing control is harmless, since SendMessageA
// ignores a null window.
void SetDlgItemTextCompacted(Window dialog, int id, const char* text, int32_t /*nameLength*/) {
  SendMessageA(GetDlgItem(dialog, id), WmSetText, 0, reinterpret_cast<LParam>(text));
}

// Handles messages directly and does not call the dialog procedure. WmSetText works on dialogs and
// controls alike, with null taken as empty text; a message that does not suit the window's kind
// returns 0.
LResult SendMessageA(Window window, uint32_t message, WParam wParam, LParam lParam) {
  if (!window) return 0;
  if (message == WmSetText) {
    const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
    SetProgramText(window, text, static_cast<uint32_t>(std::strlen(text)));
    return 1;
  }
  if (message == EmLimitText) {
    if (IsEdit(window)) LimitTyping(window, static_cast<uint32_t>(wParam));
    return 0;
  }
  if (message == BmGetCheck) return IsCheckBox(window) && window->checked ? BstChecked : 0;
  if (IsListBox(window)) return ListBoxMessage(window, message, wParam, lParam);
  return 0;
}

Window SetFocus(Window window) {
  WindowObject* top = model.dialogCount ? model.dialogs[model.dialogCount - 1] : nullptr;
  // Null changes nothing and just asks for the top dialog's focus.
  if (!window) return top ? top->focus : nullptr;
  WindowObject* dialog = window->dialog;
  Window previous = dialog->focus;
  // Neither visibility nor the tab stop style is checked, so a procedure can focus a control that
  // Tab skips. Passing a dialog only reads its focus.
  if (!window->isDialog) MoveFocus(dialog, window);
  return previous;
}

int MessageBoxA(Window, const char* text, const char* caption, uint32_t) {
  const char* shownCaption = caption ? caption : "Error";
  const char* shownText = text ? text : "";
  // Saved and restored so that a box opened while another is shown leaves the outer one current
  // again when it closes.
  const char* outerCaption = model.boxCaption;
  const char* outerText = model.boxText;
  model.boxCaption = shownCaption;
  model.boxText = shownText;
  RememberMessageBox(shownCaption, shownText);
  // Keys other than Enter, Escape, Space and the end of input are taken and dropped while the box
  // waits. Each way out gives IdOk.
  if (frontEnd->messageBoxOpened(shownCaption, shownText)) {
    for (;;) {
      KeyEvent key = frontEnd->waitKey();
      if (key.code == KeyCode::Enter || key.code == KeyCode::Escape ||
          key.code == KeyCode::EndOfInput || IsSpace(key)) {
        break;
      }
    }
  }
  frontEnd->messageBoxClosed();
  model.boxCaption = outerCaption;
  model.boxText = outerText;
  return static_cast<int>(IdOk);
}

// The key is removed from the front end's queue, so a message that is not dispatched is a lost
// key. The window and filter arguments are ignored.
bool PeekMessageA(Message* message, Window, uint32_t, uint32_t, uint32_t) {
  KeyEvent key;
  if (!message || !frontEnd->pollKey(&key)) return false;
  // The end of input is no message: the modal loop that waits next learns of it itself.
  if (key.code == KeyCode::EndOfInput) return false;
  WindowObject* top = model.dialogCount ? model.dialogs[model.dialogCount - 1] : nullptr;
  uint32_t bytes = 0;
  for (unsigned i = 0; i < key.length && i < sizeof(key.text); ++i) {
    bytes |= static_cast<uint32_t>(static_cast<unsigned char>(key.text[i])) << (8 * i);
  }
  if (key.code == KeyCode::Click) bytes = key.control;
  *message = Message{};
  // Falls back from the focus to the dialog itself, then to null when none is open;
  // DispatchMessageA drops a message without a window.
  message->window = top ? (top->focus ? top->focus : top) : nullptr;
  message->message = KeyMessage;
  message->wParam = static_cast<WParam>(key.code) | (key.alt ? 0x100u : 0u) |
                    (static_cast<WParam>(key.length) << 16);
  message->lParam = static_cast<LParam>(bytes);
  return true;
}

bool TranslateMessage(const Message*) { return false; }

LResult DispatchMessageA(const Message* message) {
  if (!message || message->message != KeyMessage || !message->window) return 0;
  // Must come before window->dialog is read below, as the dialog may have been freed between
  // taking and dispatching the message.
  if (!IsOpenWindow(message->window)) return 0;
  // The key goes to whatever has the focus now, which may differ from the window named in the
  // message.
  HandleKey(message->window->dialog, UnpackKey(message));
  return 0;
}

// Negative counts become 0. The value waits for the next dialog created, whichever it is, and is
// cleared there.
void NotePasswordRefused(int32_t triesLeft) { model.nextTriesLeft = triesLeft > 0 ? triesLeft : 0; }

// Replaces a subject not yet picked up by a dialog; null just clears it. The path is copied, so
// the caller may free its own at once.
void NoteQuestionSubject(const char* path) {
  std::free(model.nextSubject);
  model.nextSubject = path ? CopyBytes(path, static_cast<uint32_t>(std::strlen(path))) : nullptr;
}

Icon LoadIconA(ModuleInstance, const char* name) {
  if (!name || !ProgramIcon.name || CompareIgnoringCase(name, ProgramIcon.name) != 0) {
    return nullptr;
  }
  // Points to a static object, so the caller has nothing to release and repeated loads give the
  // same icon.
  return &programIcon;
}

// The window is ignored: one icon serves all dialogs. An index other than GclHIcon changes
// nothing.
uint32_t SetClassLongA(Window, int index, LParam value) {
  if (index != GclHIcon) return 0;
  uint32_t previous = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(model.classIcon));
  model.classIcon = reinterpret_cast<Icon>(value);
  return previous;
}

bool GetWindowRect(Window window, Rect* rect) {
  if (!window || !rect) return false;
  if (window->isDialog) {
    *rect = DialogWindowRect(window);
    return true;
  }
  // Control positions are dialog units counted from inside the frame, so the dialog's corner and
  // one frame cell are added to reach screen coordinates.
  int left = window->dialog->left + CellWidth + window->x * PixelsPerUnitX;
  int top = window->dialog->top + CellHeight + window->y * PixelsPerUnitY;
  *rect = Rect{left, top, left + window->cx * PixelsPerUnitX, top + window->cy * PixelsPerUnitY};
  return true;
}

int GetSystemMetrics(int index) {
  if (index == SmCxScreen) return model.screenWidth;
  if (index == SmCyScreen) return model.screenHeight;
  return 0;
}

bool SetWindowPos(Window window, Window, int x, int y, int, int, uint32_t) {
  if (!window) return false;
  // Controls keep their template positions: the call succeeds without moving them. For dialogs
  // only the position is taken; size, order and flags are ignored.
  if (!window->isDialog) return true;
  window->left = x;
  window->top = y;
  Notify(window, WindowChange::Position);
  return true;
}

}  // namespace sfx
