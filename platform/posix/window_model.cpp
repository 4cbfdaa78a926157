/*
 * Carries out Windows-style dialog, message box and message calls on dialogs held in memory,
 * leaving drawing and key input to a replaceable FrontEnd. DialogBoxParamA builds a dialog from
 * its template, puts it on a stack and feeds keys to HandleKey, which changes controls and calls
 * the dialog procedure until the dialog is marked ended. Changes to a shown window reach the front
 * end through Notify. PeekMessageA and DispatchMessageA carry a key to the same HandleKey, packed
 * in a message. The stack, the front end and the template lookup are file-wide state without a
 * lock, so calls may nest but must not run on several threads at once.
 */
#include "platform/posix/window_model.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/frontend.h"

namespace sfx {

// What an Icon handle points to. The one object made of it is static, so the handle LoadIconA
// returns stays valid and is not to be freed.
struct IconObject {
  const IconImage* image;
};

namespace {

// Deepest nesting of modal dialogs: the installer needs two (MainDialog, then PASSWD or
// FileExist); the rest is headroom for dialog procedures that open more.
constexpr int MaxOpenDialogs = 16;

// The model's own message for a key taken by PeekMessageA (the number of WM_KEYDOWN). wParam
// packs the key code, the Alt flag and the text length; lParam the text bytes.
constexpr uint32_t KeyMessage = 0x0100;
// UnpackKey shifts by 8 bits for each byte of the array, so a fifth byte would mean a shift by 32,
// which is undefined for a 32-bit value.
static_assert(sizeof(KeyEvent::text) <= 4, "a key's text must fit the 32 bits packed in lParam");

// The first dialogCount entries of dialogs are a stack with the innermost dialog last. The box
// texts are borrowed from the caller of MessageBoxA and are valid only while that call runs.
struct ModelState {
  WindowObject* dialogs[MaxOpenDialogs];
  int dialogCount;
  const char* boxCaption;  // non-null while a message box is shown
  const char* boxText;
  Icon classIcon;
  int screenWidth;
  int screenHeight;
};

ModelState model = {{}, 0, nullptr, nullptr, nullptr, DefaultScreenWidth, DefaultScreenHeight};

IconObject programIcon = {&ProgramIcon};

// The front end installed when none is: draws nothing, has no input.
void NoWindow(Window) {}
void NoChange(Window, WindowChange) {}
// False tells MessageBoxA not to wait for a key, so without a front end a box closes at once.
bool NoBoxKey(const char*, const char*) { return false; }
void NoAction() {}
// Answering with the end of input lets a dialog finish without a window: HandleKey ends it by the
// third such key at the latest.
KeyEvent NoKey() { return KeyEvent{KeyCode::EndOfInput, false, 0, {}}; }
bool NoWaitingKey(KeyEvent*) { return false; }

// The entries are positional and must keep the order of FrontEnd's fields. Several share a type,
// so a swap could compile unnoticed.
const FrontEnd headless = {NoWindow, NoWindow, NoChange, NoBoxKey, NoAction, NoKey, NoWaitingKey,
                           NoAction};
const FrontEnd* frontEnd = &headless;

// Stays non-null, because SetDialogTemplateLookup turns null into FindDialogTemplate;
// DialogBoxParamA calls it unchecked.
DialogTemplateLookup templateLookup = FindDialogTemplate;

// The block is zeroed, and CreateDialog relies on that for each field it does not set. A size of 0
// becomes 1 because calloc may answer null for it, which would look like a failure here.
void* AllocateOrDie(size_t size) {
  void* block = std::calloc(1, size == 0 ? 1 : size);
  if (!block) std::abort();
  return block;
}

// The added NUL lets readers that take no length, such as MnemonicOf and CompareIgnoringCase, walk
// the copy. The caller owns it.
char* CopyBytes(const char* bytes, uint32_t length) {
  char* copy = static_cast<char*>(AllocateOrDie(length + 1));
  std::memcpy(copy, bytes, length);
  copy[length] = '\0';
  return copy;
}

// Independent of the locale. Bytes above 0x7F pass unchanged, so UTF-8 sequences stay intact.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares two texts as a sorted list box orders them: ASCII letters without regard to case,
// every other byte by its value.
int CompareIgnoringCase(const char* a, const char* b) {
  // The NUL takes part in the comparison, so a prefix sorts first: "app" comes before "Apple". The
  // unsigned bytes put non-ASCII text after ASCII whether or not char is signed.
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(LowerAscii(*a));
    unsigned char cb = static_cast<unsigned char>(LowerAscii(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

// In UTF-8 the second and later bytes of a character have the form 10xxxxxx: for C3 A9, A9 & C0 is
// 80, while C3 & C0 is C0.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Offsets count bytes and rest on character starts: from 0 in C3 A9 the next one is 2. At the end
// the offset stays at `length`, which makes Right and Delete do nothing there.
uint32_t NextCharacter(const char* text, uint32_t length, uint32_t offset) {
  if (offset >= length) return length;
  ++offset;
  while (offset < length && IsContinuationByte(text[offset])) ++offset;
  return offset;
}

// At offset 0 it stays at 0, so Backspace at the start of a field gets an empty range and erases
// nothing.
uint32_t PreviousCharacter(const char* text, uint32_t offset) {
  if (offset == 0) return 0;
  --offset;
  while (offset > 0 && IsContinuationByte(text[offset])) --offset;
  return offset;
}

// Called after the model has been changed, so the front end can read the new state from the
// window.
void Notify(Window window, WindowChange change) { frontEnd->windowChanged(window, change); }

// The copy is made before the old text is freed, so `bytes` may point into the window's own text.
// The caller must put caret and firstLine right, since they may lie beyond a shorter text.
void ReplaceText(WindowObject* window, const char* bytes, uint32_t length) {
  char* copy = CopyBytes(bytes, length);
  std::free(window->text);
  window->text = copy;
  window->textLength = length;
}

// Null is accepted because a dialog without a tab stop may have no focus; the other control tests
// below that check for null do so for the same reason.
bool IsEdit(const WindowObject* control) {
  return control && !control->isDialog && control->controlClass == ControlClass::Edit;
}

bool IsListBox(const WindowObject* control) {
  return control && !control->isDialog && control->controlClass == ControlClass::ListBox;
}

uint32_t ButtonType(const WindowObject* control) { return control->style & BsTypeMask; }

// Type numbers up to BsDefPushButton count as push buttons; a higher one that is not a check box
// type is a button PressButton ignores.
bool IsPushButton(const WindowObject* control) {
  return control && !control->isDialog && control->controlClass == ControlClass::Button &&
         ButtonType(control) <= BsDefPushButton;
}

bool IsCheckBox(const WindowObject* control) {
  return control && !control->isDialog && control->controlClass == ControlClass::Button &&
         (ButtonType(control) == BsCheckBox || ButtonType(control) == BsAutoCheckBox);
}

// Both bits must be set, so a hidden control is passed over even when it is a tab stop.
bool IsTabStop(const WindowObject* control) {
  return (control->style & (WsTabStop | WsVisible)) == (WsTabStop | WsVisible);
}

// The subtraction holds only for a control in this dialog's own array. Without a focus the result
// is -1, which NextTabStop and PressMnemonic take as the place before the first control.
int IndexOf(const WindowObject* dialog, const WindowObject* control) {
  return control ? static_cast<int>(control - dialog->controls) : -1;
}

// The next (step +1) or previous (step -1) tab stop after control `from` (-1: before the first),
// wrapping; null when the dialog has none.
WindowObject* NextTabStop(WindowObject* dialog, int from, int step) {
  int count = dialog->controlCount;
  if (count == 0) return nullptr;
  // Picks a start from which the first step lands on an end of the array: forward on 0, backward
  // on count - 1.
  if (from < 0) from = step > 0 ? count - 1 : 0;
  for (int i = 1; i <= count; ++i) {
    // The remainder of a negative number is negative in C++, hence the second addition: with 4
    // controls, one step back from 0 gives (-1 % 4 + 4) % 4 = 3. At i == count the start itself is
    // tried, so a lone tab stop finds itself.
    WindowObject* control = &dialog->controls[((from + step * i) % count + count) % count];
    if (IsTabStop(control)) return control;
  }
  return nullptr;
}

// The id Enter stands for when no push button has the focus.
int DefaultCommandId(const WindowObject* dialog) {
  // The first default button in template order wins. IdOk is the answer even when no control has
  // that id.
  for (int i = 0; i < dialog->controlCount; ++i) {
    const WindowObject* control = &dialog->controls[i];
    if (IsPushButton(control) && ButtonType(control) == BsDefPushButton) return control->id;
  }
  return static_cast<int>(IdOk);
}

// When ids repeat, only the first control in template order can be found.
WindowObject* FindControl(WindowObject* dialog, int id) {
  for (int i = 0; i < dialog->controlCount; ++i) {
    if (dialog->controls[i].id == id) return &dialog->controls[i];
  }
  return nullptr;
}

// Packs as WM_COMMAND does: code 1 from control 2 gives 0x00010002, with the control in lParam or
// null. The procedure may call EndDialog in here; that only marks the dialog, so `dialog` stays
// valid for the caller.
void SendCommand(WindowObject* dialog, int id, uint32_t code, WindowObject* control) {
  WParam wParam = (static_cast<WParam>(code & 0xFFFF) << 16) | (static_cast<WParam>(id) & 0xFFFF);
  dialog->procedure(dialog, WmCommand, wParam, reinterpret_cast<LParam>(control));
}

// Null comes from NextTabStop in a dialog without tab stops and leaves the focus alone. Whether
// the control is visible or a tab stop is not checked.
void MoveFocus(WindowObject* dialog, WindowObject* control) {
  if (!control || dialog->focus == control) return;
  dialog->focus = control;
  Notify(control, WindowChange::Focus);
}

// Pushes a button: a push button sends its command; a check box toggles first (when automatic).
void PressButton(WindowObject* dialog, WindowObject* button) {
  // The toggle comes before the command, so a procedure that asks for BmGetCheck sees the new
  // state. A plain BsCheckBox keeps its state and only reports the press.
  if (IsCheckBox(button)) {
    if (ButtonType(button) == BsAutoCheckBox) {
      button->checked = !button->checked;
      Notify(button, WindowChange::Check);
    }
  } else if (!IsPushButton(button)) {
    return;
  }
  SendCommand(dialog, button->id, BnClicked, button);
}

// Presses the control whose mnemonic is `letter`, searching from the control after the focus.
bool PressMnemonic(WindowObject* dialog, char letter) {
  int count = dialog->controlCount;
  int from = IndexOf(dialog, dialog->focus);
  letter = LowerAscii(letter);
  for (int i = 1; i <= count; ++i) {
    // The focused control comes last, at i == count, so buttons that share a letter take turns as
    // the focus moves. Without a focus the search begins at index 0.
    int index = ((from + i) % count + count) % count;
    WindowObject* control = &dialog->controls[index];
    if (!(control->style & WsVisible)) continue;
    if (control->controlClass != ControlClass::Button &&
        control->controlClass != ControlClass::Static) {
      continue;
    }
    if (MnemonicOf(control->text) != letter) continue;
    // A label cannot be pressed: its letter leads to the next tab stop after it, typically the
    // field it describes.
    if (control->controlClass == ControlClass::Static) {
      MoveFocus(dialog, NextTabStop(dialog, index, 1));
    } else {
      MoveFocus(dialog, control);
      PressButton(dialog, control);
    }
    return true;
  }
  return false;
}

// A list box has one line for each item. For other controls the text is wrapped anew on each call,
// so the count follows the current text and size.
int WrappedLineCount(const WindowObject* control) {
  if (IsListBox(control)) return control->itemCount;
  int columns, rows;
  ControlTextArea(control, &columns, &rows);
  int lines = 0;
  uint32_t offset = 0, start, length;
  while (NextWrappedLine(control->text, control->textLength, columns, &offset, &start, &length)) {
    ++lines;
  }
  return lines;
}

void ScrollTo(WindowObject* control, int firstLine) {
  int columns, rows;
  ControlTextArea(control, &columns, &rows);
  int last = WrappedLineCount(control) - rows;
  // The upper limit must come first: 3 lines in 10 rows make `last` -7, and the next test lifts
  // that to 0. With 30 lines the limit is 20, which is where INT_MAX from the End key lands.
  if (firstLine > last) firstLine = last;
  if (firstLine < 0) firstLine = 0;
  if (firstLine == control->firstLine) return;
  control->firstLine = firstLine;
  Notify(control, WindowChange::Scroll);
}

// Up, Down, PageUp, PageDown, Home and End in a read-only multi-line edit: the view scrolls.
bool ScrollView(WindowObject* control, KeyCode code) {
  int columns, rows;
  ControlTextArea(control, &columns, &rows);
  // A page keeps one line of the previous view, so 10 rows move by 9, but a single-row view still
  // moves by 1.
  int page = rows > 1 ? rows - 1 : 1;
  // A scroll key counts as handled even when the view is already at its limit; otherwise EditKey
  // would go on to move the caret with it.
  switch (code) {
    case KeyCode::Up: ScrollTo(control, control->firstLine - 1); return true;
    case KeyCode::Down: ScrollTo(control, control->firstLine + 1); return true;
    case KeyCode::PageUp: ScrollTo(control, control->firstLine - page); return true;
    case KeyCode::PageDown: ScrollTo(control, control->firstLine + page); return true;
    case KeyCode::Home: ScrollTo(control, 0); return true;
    case KeyCode::End: ScrollTo(control, INT_MAX); return true;
    default: return false;
  }
}

// The same keys in a list box move its caret item and keep it in view.
bool MoveListCaret(WindowObject* list, KeyCode code) {
  int columns, rows;
  ControlTextArea(list, &columns, &rows);
  int page = rows > 1 ? rows - 1 : 1;
  int caret = list->caretItem;
  switch (code) {
    case KeyCode::Up: caret -= 1; break;
    case KeyCode::Down: caret += 1; break;
    case KeyCode::PageUp: caret -= page; break;
    case KeyCode::PageDown: caret += page; break;
    case KeyCode::Home: caret = 0; break;
    case KeyCode::End: caret = list->itemCount - 1; break;
    default: return false;
  }
  // The order matters for an empty list: the first test gives -1 and the second brings it to 0.
  // The caret is therefore 0 without an item there, which ToggleListCaretItem checks for.
  if (caret >= list->itemCount) caret = list->itemCount - 1;
  if (caret < 0) caret = 0;
  if (caret != list->caretItem) {
    list->caretItem = caret;
    Notify(list, WindowChange::Selection);
  }
  if (caret < list->firstLine) ScrollTo(list, caret);
  if (caret >= list->firstLine + rows) ScrollTo(list, caret - rows + 1);
  return true;
}

void ToggleListCaretItem(WindowObject* dialog, WindowObject* list) {
  // Only a multiple-selection list toggles here, and the caret test covers the empty list.
  if (!(list->style & LbsMultipleSel) || list->caretItem >= list->itemCount) return;
  ListItem* item = &list->items[list->caretItem];
  item->selected = !item->selected;
  Notify(list, WindowChange::Selection);
  // Sent last, so the procedure reads the new selection. It may also add items and so move the
  // array, after which `item` must not be used.
  if (list->style & LbsNotify) SendCommand(dialog, list->id, LbnSelChange, list);
}

void InsertTyped(WindowObject* edit, const char* bytes, uint32_t length) {
  // The limit counts bytes. A key that would pass it is refused whole, so no character is cut in
  // the middle.
  if ((edit->style & EsReadOnly) || edit->textLength + length > MaxTypedLength) return;
  char* grown = static_cast<char*>(AllocateOrDie(edit->textLength + length + 1));
  std::memcpy(grown, edit->text, edit->caret);
  std::memcpy(grown + edit->caret, bytes, length);
  // The extra byte carries the NUL along. Inserting "b" into "ac" at caret 1 joins "a", "b" and
  // "c" with its NUL, and the caret becomes 2.
  std::memcpy(grown + edit->caret + length, edit->text + edit->caret,
              edit->textLength - edit->caret + 1);
  std::free(edit->text);
  edit->text = grown;
  edit->textLength += length;
  edit->caret += length;
  Notify(edit, WindowChange::TypedText);
}

// Removes the bytes from `from` up to but not including `to`; both must be character starts.
void EraseTyped(WindowObject* edit, uint32_t from, uint32_t to) {
  if ((edit->style & EsReadOnly) || from >= to) return;
  // The ranges overlap, so memmove is needed. Erasing 1 to 2 in "abcd" moves 3 bytes: "cd" and the
  // NUL.
  std::memmove(edit->text + from, edit->text + to, edit->textLength - to + 1);
  edit->textLength -= to - from;
  edit->caret = from;
  Notify(edit, WindowChange::TypedText);
}

// The caret is a byte offset from 0 to textLength on a character start. Callers pass such values,
// as this function does not check them.
void MoveCaret(WindowObject* edit, uint32_t caret) {
  if (caret == edit->caret) return;
  edit->caret = caret;
  Notify(edit, WindowChange::Caret);
}

// The keys of an edit field; false when the key is not one of them.
bool EditKey(WindowObject* edit, const KeyEvent& key) {
  // In a read-only view, scrolling must have the first claim on Home and End, which would
  // otherwise move an unseen caret. Keys ScrollView declines go on below, where typing and erasing
  // are stopped by the read-only style.
  if ((edit->style & EsMultiLine) && (edit->style & EsReadOnly) && ScrollView(edit, key.code)) {
    return true;
  }
  switch (key.code) {
    case KeyCode::Character: InsertTyped(edit, key.text, key.length); return true;
    case KeyCode::Left: MoveCaret(edit, PreviousCharacter(edit->text, edit->caret)); return true;
    case KeyCode::Right:
      MoveCaret(edit, NextCharacter(edit->text, edit->textLength, edit->caret));
      return true;
    case KeyCode::Home: MoveCaret(edit, 0); return true;
    case KeyCode::End: MoveCaret(edit, edit->textLength); return true;
    case KeyCode::Backspace:
      EraseTyped(edit, PreviousCharacter(edit->text, edit->caret), edit->caret);
      return true;
    case KeyCode::Delete:
      EraseTyped(edit, edit->caret, NextCharacter(edit->text, edit->textLength, edit->caret));
      return true;
    case KeyCode::ClearField: EraseTyped(edit, 0, edit->textLength); return true;
    default: return false;
  }
}

// The Alt flag is not looked at; HandleKey tests it separately.
bool IsSpace(const KeyEvent& key) {
  return key.code == KeyCode::Character && key.length == 1 && key.text[0] == ' ';
}

// Applies one key to `dialog` as the dialog manager would.
void HandleKey(WindowObject* dialog, const KeyEvent& key) {
  WindowObject* focus = dialog->focus;
  switch (key.code) {
    case KeyCode::EndOfInput:
      // The steps grow firmer, so a procedure that ignores commands cannot keep the loop of
      // DialogBoxParamA running: first cancel, then the default button, then the dialog is ended
      // here. Each dialog has its own count.
      ++dialog->endOfInputCount;
      if (dialog->endOfInputCount == 1) {
        SendCommand(dialog, static_cast<int>(IdCancel), BnClicked, nullptr);
      } else if (dialog->endOfInputCount == 2) {
        SendCommand(dialog, DefaultCommandId(dialog), BnClicked, nullptr);
      } else if (!dialog->ended) {
        // Reached only when no result has been set yet, so one given to EndDialog is kept.
        dialog->ended = true;
        dialog->result = IdCancel;
      }
      return;
    case KeyCode::Escape:
      // The command is sent even when the dialog has no cancel button; its control is then null.
      SendCommand(dialog, static_cast<int>(IdCancel), BnClicked,
                  FindControl(dialog, static_cast<int>(IdCancel)));
      return;
    case KeyCode::Enter:
      // A focused push button takes Enter for itself. From a field, a list or a check box, Enter
      // stands for the default button.
      if (IsPushButton(focus)) {
        PressButton(dialog, focus);
      } else {
        int id = DefaultCommandId(dialog);
        SendCommand(dialog, id, BnClicked, FindControl(dialog, id));
      }
      return;
    case KeyCode::Tab: MoveFocus(dialog, NextTabStop(dialog, IndexOf(dialog, focus), 1)); return;
    case KeyCode::BackTab:
      MoveFocus(dialog, NextTabStop(dialog, IndexOf(dialog, focus), -1));
      return;
    default: break;
  }
  // Plain characters belong to a focused edit field and fall through to EditKey. With Alt, or with
  // the focus elsewhere, they act as Space or as a mnemonic.
  if (key.code == KeyCode::Character && (key.alt || !IsEdit(focus))) {
    if (!key.alt && IsSpace(key)) {
      if (IsPushButton(focus) || IsCheckBox(focus)) PressButton(dialog, focus);
      if (IsListBox(focus)) ToggleListCaretItem(dialog, focus);
      return;
    }
    // MnemonicOf yields a single byte, so a character of several bytes cannot match.
    if (key.length == 1) PressMnemonic(dialog, key.text[0]);
    return;
  }
  if (IsEdit(focus)) {
    EditKey(focus, key);
  } else if (IsListBox(focus)) {
    MoveListCaret(focus, key.code);
  }
}

// Frees what CreateDialog and the list messages allocated. The template is only borrowed and is
// left alone. The dialog must be off the stack afterwards, since IsOpenWindow reads each dialog
// there.
void DestroyDialog(WindowObject* dialog) {
  for (int i = 0; i < dialog->controlCount; ++i) {
    WindowObject* control = &dialog->controls[i];
    // Only the first itemCount entries own a text; the rest of the capacity holds none.
    for (int j = 0; j < control->itemCount; ++j) std::free(control->items[j].text);
    std::free(control->items);
    std::free(control->text);
  }
  std::free(dialog->controls);
  std::free(dialog->text);
  std::free(dialog);
}

// Builds the dialog without showing it or calling its procedure; DialogBoxParamA does both and
// later destroys it.
WindowObject* CreateDialog(const DialogTemplate* source, DialogProc procedure) {
  WindowObject* dialog = static_cast<WindowObject*>(AllocateOrDie(sizeof(WindowObject)));
  dialog->isDialog = true;
  dialog->dialog = dialog;
  dialog->dialogTemplate = source;
  dialog->style = source->style;
  dialog->x = source->x;
  dialog->y = source->y;
  dialog->cx = source->cx;
  dialog->cy = source->cy;
  // The texts are copies because WmSetText frees and replaces them, which must not touch the
  // template.
  dialog->text = CopyBytes(source->caption, static_cast<uint32_t>(std::strlen(source->caption)));
  dialog->textLength = static_cast<uint32_t>(std::strlen(source->caption));
  dialog->procedure = procedure;
  int count = source->controlCount > 0 ? source->controlCount : 0;
  // The array keeps its size for the dialog's whole life. The focus, IndexOf and pointers held by
  // callers depend on the controls not moving.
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
    const char* text = item->text ? item->text : "";
    control->textLength = static_cast<uint32_t>(std::strlen(text));
    control->text = CopyBytes(text, control->textLength);
    // Typing into a prefilled field continues at the end of its text.
    control->caret = control->textLength;
  }
  // left and top are still 0, so only the size of this rectangle means anything.
  Rect frame = DialogWindowRect(dialog);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  if (source->style & DsCenter) {
    // A dialog wider than the screen gets a negative left edge: (80 - 100) / 2 is -10.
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
  // The pointer may be stale, so it is not followed, and ordering unrelated pointers with < has no
  // specified result. The addresses are compared as integers instead.
  uintptr_t address = reinterpret_cast<uintptr_t>(window);
  for (int i = 0; i < model.dialogCount; ++i) {
    const WindowObject* dialog = model.dialogs[i];
    uintptr_t first = reinterpret_cast<uintptr_t>(dialog->controls);
    uintptr_t end = reinterpret_cast<uintptr_t>(dialog->controls + dialog->controlCount);
    if (window == dialog || (address >= first && address < end)) return true;
  }
  return false;
}

// Where `text` goes in the sorted items: before the first item that sorts after it
// (`afterEqual`), or before the first item that sorts after or equal to it.
int SortedPosition(const WindowObject* list, const char* text, bool afterEqual) {
  // Binary search: items before `low` belong before the position, items from `high` on belong
  // after it. For "b" in "a", "B", "b", "c" the answer is 3 with `afterEqual` and 1 without, as
  // case is ignored.
  int low = 0, high = list->itemCount;
  while (low < high) {
    int middle = low + (high - low) / 2;
    int order = CompareIgnoringCase(list->items[middle].text, text);
    if (order < 0 || (afterEqual && order == 0)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

LResult ListBoxMessage(WindowObject* list, uint32_t message, WParam wParam, LParam lParam) {
  // Narrowing through a signed type turns a wParam of -1 back into -1, which the range checks
  // refuse and the search below takes as no start.
  int index = static_cast<int>(static_cast<intptr_t>(wParam));
  switch (message) {
    case LbResetContent:
      // The array and its capacity are kept for the next filling; only the texts are freed.
      for (int i = 0; i < list->itemCount; ++i) std::free(list->items[i].text);
      list->itemCount = 0;
      list->caretItem = 0;
      list->firstLine = 0;
      Notify(list, WindowChange::Items);
      return 0;
    case LbAddString: {
      const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      if (list->itemCount == list->itemCapacity) {
        // The capacity goes 16, 32, 64 and so on, so filling a long list seldom reallocates.
        int capacity = list->itemCapacity ? list->itemCapacity * 2 : 16;
        void* grown = std::realloc(list->items, sizeof(ListItem) * capacity);
        if (!grown) std::abort();
        list->items = static_cast<ListItem*>(grown);
        list->itemCapacity = capacity;
      }
      // After every item that sorts before or equal to the new one.
      int low = SortedPosition(list, text, true);
      // Moves whole entries, so the text pointers change place without their texts being copied.
      // With low equal to itemCount nothing is moved.
      std::memmove(&list->items[low + 1], &list->items[low],
                   sizeof(ListItem) * (list->itemCount - low));
      uint32_t length = static_cast<uint32_t>(std::strlen(text));
      list->items[low] = ListItem{CopyBytes(text, length), length, false};
      ++list->itemCount;
      Notify(list, WindowChange::Items);
      return low;
    }
    case LbSetSel: {
      int item = static_cast<int>(lParam);
      bool select = wParam != 0;
      // An item of -1 stands for the whole list, and in an empty list that still succeeds.
      if (item == -1) {
        for (int i = 0; i < list->itemCount; ++i) list->items[i].selected = select;
      } else if (item >= 0 && item < list->itemCount) {
        list->items[item].selected = select;
      } else {
        return LbErr;
      }
      Notify(list, WindowChange::Selection);
      return 0;
    }
    case LbGetSel:
      if (index < 0 || index >= list->itemCount) return LbErr;
      return list->items[index].selected ? 1 : 0;
    case LbGetText:
      if (index < 0 || index >= list->itemCount || !lParam) return LbErr;
      // The NUL is copied too, so the buffer needs one byte more than LbGetTextLen reports. There
      // is no capacity to check against.
      std::memcpy(reinterpret_cast<char*>(lParam), list->items[index].text,
                  list->items[index].length + 1);
      return list->items[index].length;
    case LbGetTextLen:
      if (index < 0 || index >= list->itemCount) return LbErr;
      return list->items[index].length;
    case LbGetCount: return list->itemCount;
    case LbGetSelCount: {
      int selected = 0;
      for (int i = 0; i < list->itemCount; ++i) selected += list->items[i].selected ? 1 : 0;
      return selected;
    }
    case LbFindStringExact: {
      const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      int count = list->itemCount;
      // The search begins after `start` and wraps round to `start` itself. The items are
      // sorted, so the matches are one run beginning at `first`: the item after `start` when it
      // lies in that run, else the run's first item, is the first match met in that order.
      int first = SortedPosition(list, text, false);
      // Past this line the list has at least one item, so the remainder by `count` below is
      // defined.
      if (first == count || CompareIgnoringCase(list->items[first].text, text) != 0) return LbErr;
      // A start outside the list becomes the last item, so the search begins at item 0.
      int start = (index < 0 || index >= count) ? count - 1 : index;
      int next = (start + 1) % count;
      // In "a", "b", "b", "c" the run for "b" starts at 1. Starting from 1 gives 2; from 2 the
      // next item is "c", so the answer wraps to 1. When `next` is `first`, the line below gives
      // the same item.
      if (next > first && CompareIgnoringCase(list->items[next].text, text) == 0) return next;
      return first;
    }
    default: return 0;
  }
}

// Reverses the packing in PeekMessageA, and the two must change together: the code in bits 0 to 7,
// Alt in bit 8, the length in bits 16 to 23.
KeyEvent UnpackKey(const Message* message) {
  KeyEvent key{};
  key.code = static_cast<KeyCode>(message->wParam & 0xFF);
  key.alt = ((message->wParam >> 8) & 1) != 0;
  key.length = static_cast<uint8_t>((message->wParam >> 16) & 0xFF);
  // Limits a length from an altered message to the array, since InsertTyped copies that many
  // bytes.
  if (key.length > sizeof(key.text)) key.length = sizeof(key.text);
  uint32_t bytes = static_cast<uint32_t>(message->lParam);
  for (unsigned i = 0; i < sizeof(key.text); ++i) key.text[i] = static_cast<char>(bytes >> (8 * i));
  return key;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Model access

void ResetWindowModel() {
  // Must not run while DialogBoxParamA is active: its loop still holds the dialog freed here. The
  // front end and the template lookup stay as they are.
  for (int i = model.dialogCount - 1; i >= 0; --i) DestroyDialog(model.dialogs[i]);
  model = ModelState{{}, 0, nullptr, nullptr, nullptr, DefaultScreenWidth, DefaultScreenHeight};
}

int OpenDialogCount() { return model.dialogCount; }

Window OpenDialogAt(int index) {
  return (index >= 0 && index < model.dialogCount) ? model.dialogs[index] : nullptr;
}

// The outputs are written only when a box is shown, and the pointers are borrowed from the box's
// caller.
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

// Dialogs already open keep their place; only those created later are centred on the new size.
void SetVirtualScreen(int width, int height) {
  model.screenWidth = width;
  model.screenHeight = height;
}

Rect DialogWindowRect(const WindowObject* dialog) {
  // The frame adds one cell on each side of the area given by the template. GetWindowRect steps
  // over the same cell when it places a control.
  int width = dialog->cx * PixelsPerUnitX + 2 * CellWidth;
  int height = dialog->cy * PixelsPerUnitY + 2 * CellHeight;
  return Rect{dialog->left, dialog->top, dialog->left + width, dialog->top + height};
}

void ControlTextArea(const WindowObject* control, int* columns, int* rows) {
  int width = control->cx / UnitsPerCellX;
  // A border costs a column on each side and a scroll bar one more, so a control 20 cells wide
  // with both has 17 for text. Rows are not reduced. At least one row and one column are reported,
  // even for a tiny control.
  if (control->style & WsBorder) width -= 2;
  if (control->style & WsVScroll) width -= 1;
  int height = control->cy / UnitsPerCellY;
  *columns = width > 1 ? width : 1;
  *rows = height > 1 ? height : 1;
}

// Yields one line per call: begin with *offset at 0 and repeat until false. The outputs are
// untouched on false. A newline at the very end of the text adds no empty line after it.
bool NextWrappedLine(const char* text, uint32_t length, int columns, uint32_t* offset,
                     uint32_t* lineStart, uint32_t* lineLength) {
  if (*offset >= length) return false;
  // With no column at all, a line would take no characters and *offset would never advance.
  if (columns < 1) columns = 1;
  uint32_t start = *offset, position = start;
  // 0 can stand for none because the end of a space is at least 1.
  uint32_t afterSpace = 0;  // end of the last space that fits, 0 when none
  int count = 0;
  while (position < length && text[position] != '\n' && text[position] != '\r') {
    // Columns count characters, not bytes, so a two-byte letter takes one.
    if (count == columns) break;
    uint32_t next = NextCharacter(text, length, position);
    if (text[position] == ' ') afterSpace = next;
    ++count;
    position = next;
  }
  // The break is chosen in the order below. With "one two three", 7 columns stop on a space, which
  // is dropped: "one two". With 5 they stop inside "two", so the line goes back to "one " and the
  // next starts at 4. A word longer than the line is cut at the last column.
  uint32_t end = position;
  if (position >= length) {
    *offset = length;
  } else if (text[position] == '\n') {
    *offset = position + 1;
  } else if (text[position] == '\r') {
    *offset = (position + 1 < length && text[position + 1] == '\n') ? position + 2 : position + 1;
  } else if (text[position] == ' ') {
    *offset = position + 1;
  } else if (afterSpace != 0) {
    end = afterSpace;
    *offset = afterSpace;
  } else {
    *offset = position;
  }
  *lineStart = start;
  *lineLength = end - start;
  return true;
}

char MnemonicOf(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p != '&') continue;
    // A doubled ampersand is a literal one and is skipped as a pair: "Save && &Quit" gives 'q'. A
    // lone ampersand at the end gives 0, the same as no mnemonic.
    if (p[1] == '&') {
      ++p;
      continue;
    }
    return LowerAscii(p[1]);
  }
  return 0;
}

void SetFrontEnd(const FrontEnd* next) {
  const FrontEnd* previous = frontEnd;
  // The headless front end is in place before shutDown, so any change reported during it reaches
  // functions that do nothing. `next` is borrowed and must outlive its use.
  frontEnd = &headless;
  previous->shutDown();
  frontEnd = next ? next : &headless;
}

const FrontEnd* CurrentFrontEnd() { return frontEnd; }

// ---------------------------------------------------------------------------------------------
// The operations of platform.h

intptr_t DialogBoxParamA(ModuleInstance, const char* templateName, Window, DialogProc procedure,
                         LParam initParam) {
  const DialogTemplate* source = templateName ? templateLookup(templateName) : nullptr;
  // -1 reports that no dialog was run: unknown template, no procedure, or a full stack.
  if (!source || !procedure || model.dialogCount == MaxOpenDialogs) return -1;
  WindowObject* dialog = CreateDialog(source, procedure);
  model.dialogs[model.dialogCount++] = dialog;
  // Set before dialogOpened, so the front end already finds the focus in place for its first
  // drawing.
  dialog->focus = NextTabStop(dialog, -1, 1);
  frontEnd->dialogOpened(dialog);
  // A procedure that answers TRUE leaves the focus to the system: the first tab stop.
  WindowObject* firstTabStop = dialog->focus;
  // The dialog is on the stack and shown by now, so the procedure can fill controls, set the focus
  // or open another dialog. Returning 0 keeps the focus it chose. If it calls EndDialog here, the
  // loop below does not run.
  if (procedure(dialog, WmInitDialog, reinterpret_cast<WParam>(firstTabStop), initParam) != 0) {
    MoveFocus(dialog, firstTabStop);
  }
  while (!dialog->ended) HandleKey(dialog, frontEnd->waitKey());
  // The front end is told while the dialog still exists and is on the stack. Dialogs opened within
  // it have returned by now, so the decrement removes this one.
  frontEnd->dialogClosed(dialog);
  --model.dialogCount;
  // Read before the dialog is destroyed, as it lives in that block.
  intptr_t result = dialog->result;
  DestroyDialog(dialog);
  return result;
}

// Only marks the dialog: its loop ends once the running procedure has returned. A later call
// replaces the result.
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
    // Cuts by bytes to leave room for the NUL: a capacity of 8 takes at most 7. A missing control
    // gives an empty text and 0.
    if (count > static_cast<uint32_t>(capacity - 1)) count = static_cast<uint32_t>(capacity - 1);
    std::memcpy(buffer, control->text, count);
  }
  buffer[count] = '\0';
  return count;
}

LResult SendMessageA(Window window, uint32_t message, WParam wParam, LParam lParam) {
  if (!window) return 0;
  if (message == WmSetText) {
    const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
    // Works for dialogs and controls alike. Neither the read-only style nor MaxTypedLength applies
    // to text set by the program.
    ReplaceText(window, text, static_cast<uint32_t>(std::strlen(text)));
    // The old caret could lie beyond a shorter text, and InsertTyped uses it as a copy length.
    window->caret = window->textLength;
    window->firstLine = 0;
    Notify(window, WindowChange::ProgramText);
    return 1;
  }
  if (message == BmGetCheck) return IsCheckBox(window) && window->checked ? BstChecked : 0;
  if (IsListBox(window)) return ListBoxMessage(window, message, wParam, lParam);
  return 0;
}

Window SetFocus(Window window) {
  WindowObject* top = model.dialogCount ? model.dialogs[model.dialogCount - 1] : nullptr;
  // Null only asks for the focus of the innermost dialog and changes nothing.
  if (!window) return top ? top->focus : nullptr;
  // The focus moves within the window's own dialog, even if that is not the innermost one. Passing
  // a dialog itself only reports its focus.
  WindowObject* dialog = window->dialog;
  Window previous = dialog->focus;
  if (!window->isDialog) MoveFocus(dialog, window);
  return previous;
}

int MessageBoxA(Window, const char* text, const char* caption, uint32_t) {
  const char* shownCaption = caption ? caption : "Error";
  const char* shownText = text ? text : "";
  // Saved so that a box opened while another is shown gives way to the outer one again when it
  // closes.
  const char* outerCaption = model.boxCaption;
  const char* outerText = model.boxText;
  model.boxCaption = shownCaption;
  model.boxText = shownText;
  if (frontEnd->messageBoxOpened(shownCaption, shownText)) {
    for (;;) {
      KeyEvent key = frontEnd->waitKey();
      // These keys close the box, and others are dropped. The answer is IdOk in each case, Escape
      // included.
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

// The window, range and removal arguments are ignored; whatever key the front end has waiting is
// taken.
bool PeekMessageA(Message* message, Window, uint32_t, uint32_t, uint32_t) {
  KeyEvent key;
  if (!message || !frontEnd->pollKey(&key)) return false;
  // The end of input is no message: the modal loop that waits next learns of it itself.
  if (key.code == KeyCode::EndOfInput) return false;
  WindowObject* top = model.dialogCount ? model.dialogs[model.dialogCount - 1] : nullptr;
  uint32_t bytes = 0;
  for (unsigned i = 0; i < key.length && i < sizeof(key.text); ++i) {
    // The first byte goes lowest: C3 A9 becomes 0xA9C3. The cast to unsigned char keeps a byte
    // above 0x7F from spreading its sign over the others.
    bytes |= static_cast<uint32_t>(static_cast<unsigned char>(key.text[i])) << (8 * i);
  }
  *message = Message{};
  // Without an open dialog the window is null, and DispatchMessageA then drops the key.
  message->window = top ? (top->focus ? top->focus : top) : nullptr;
  message->message = KeyMessage;
  message->wParam = static_cast<WParam>(key.code) | (key.alt ? 0x100u : 0u) |
                    (static_cast<WParam>(key.length) << 16);
  message->lParam = static_cast<LParam>(bytes);
  return true;
}

// There is nothing to translate: the key message already carries its text.
bool TranslateMessage(const Message*) { return false; }

LResult DispatchMessageA(const Message* message) {
  if (!message || message->message != KeyMessage || !message->window) return 0;
  // Must come before the window is followed on the next line, because its dialog may have been
  // destroyed since the message was taken.
  if (!IsOpenWindow(message->window)) return 0;
  HandleKey(message->window->dialog, UnpackKey(message));
  return 0;
}

Icon LoadIconA(ModuleInstance, const char* name) {
  // Names match without regard to ASCII case. A program without a named icon yields null.
  if (!name || !ProgramIcon.name || CompareIgnoringCase(name, ProgramIcon.name) != 0) {
    return nullptr;
  }
  return &programIcon;
}

// The window is ignored: a single icon serves all dialogs, and DialogClassIcon reads it.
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
  // Control positions are in dialog units relative to the inside of the frame, hence the extra
  // cell before scaling.
  int left = window->dialog->left + CellWidth + window->x * PixelsPerUnitX;
  int top = window->dialog->top + CellHeight + window->y * PixelsPerUnitY;
  *rect = Rect{left, top, left + window->cx * PixelsPerUnitX, top + window->cy * PixelsPerUnitY};
  return true;
}

int GetSystemMetrics(int index) {
  // The virtual screen, in the same measure as window rectangles, so a procedure can centre its
  // dialog with both.
  if (index == SmCxScreen) return model.screenWidth;
  if (index == SmCyScreen) return model.screenHeight;
  return 0;
}

bool SetWindowPos(Window window, Window, int x, int y, int, int, uint32_t) {
  if (!window) return false;
  // Only dialogs move. For a control the call reports success without effect, and size, order and
  // flags are ignored for both.
  if (!window->isDialog) return true;
  window->left = x;
  window->top = y;
  Notify(window, WindowChange::Position);
  return true;
}

}  // namespace sfx
