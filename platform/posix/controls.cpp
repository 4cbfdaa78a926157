#include "platform/posix/controls.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string.h>

#include "platform/posix/text_layout.h"

namespace sfx {

namespace {

// A text buffer of `length` bytes and its NUL, wiped and freed.
void FreeText(char* text, uint32_t length) {
  if (!text) return;
  explicit_bzero(text, length + 1);
  std::free(text);
}

void Notify(WindowObject* window, WindowChange change) {
  CurrentFrontEnd()->windowChanged(window, change);
}

uint32_t ButtonType(const WindowObject* control) { return control->style & BsTypeMask; }

bool IsButton(const WindowObject* control) {
  return control && !control->isDialog && control->controlClass == ControlClass::Button;
}

void InsertTyped(WindowObject* edit, const char* bytes, uint32_t length) {
  if ((edit->style & EsReadOnly) || edit->textLength + length > edit->typingLimit) return;
  char* grown = static_cast<char*>(AllocateOrDie(edit->textLength + length + 1));
  std::memcpy(grown, edit->text, edit->caret);
  std::memcpy(grown + edit->caret, bytes, length);
  std::memcpy(grown + edit->caret + length, edit->text + edit->caret,
              edit->textLength - edit->caret + 1);
  FreeText(edit->text, edit->textLength);
  edit->text = grown;
  edit->textLength += length;
  edit->caret += length;
  Notify(edit, WindowChange::TypedText);
}

// The bytes after the new end are wiped: the buffer is not shrunk, and they held typed text.
void EraseTyped(WindowObject* edit, uint32_t from, uint32_t to) {
  if ((edit->style & EsReadOnly) || from >= to) return;
  std::memmove(edit->text + from, edit->text + to, edit->textLength - to + 1);
  const uint32_t erased = to - from;
  edit->textLength -= erased;
  explicit_bzero(edit->text + edit->textLength + 1, erased);
  edit->caret = from;
  Notify(edit, WindowChange::TypedText);
}

void MoveCaret(WindowObject* edit, uint32_t caret) {
  if (caret == edit->caret) return;
  edit->caret = caret;
  Notify(edit, WindowChange::Caret);
}

// Where `text` goes in the sorted items: before the first item that sorts after it
// (`afterEqual`), or before the first item that sorts after or equal to it.
int SortedPosition(const WindowObject* list, const char* text, bool afterEqual) {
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

void FreeItems(WindowObject* list) {
  for (int i = 0; i < list->itemCount; ++i) FreeText(list->items[i].text, list->items[i].length);
  list->itemCount = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Properties the front ends ask for (window_model.h)

bool IsPushButton(const WindowObject* control) {
  return IsButton(control) && ButtonType(control) <= BsDefPushButton;
}

bool IsDefaultButton(const WindowObject* control) {
  return IsButton(control) && ButtonType(control) == BsDefPushButton;
}

bool IsCheckBox(const WindowObject* control) {
  return IsButton(control) &&
         (ButtonType(control) == BsCheckBox || ButtonType(control) == BsAutoCheckBox);
}

void ControlTextArea(const WindowObject* control, int* columns, int* rows) {
  int width = control->cx / UnitsPerCellX;
  if (control->style & WsBorder) width -= 2;
  if (control->style & WsVScroll) width -= 1;
  int height = control->cy / UnitsPerCellY;
  *columns = width > 1 ? width : 1;
  *rows = height > 1 ? height : 1;
}

int WrappedLineCount(const WindowObject* control) {
  if (IsListBox(control)) return control->itemCount;
  int columns, rows;
  ControlTextArea(control, &columns, &rows);
  return WrappedLineCount(control->text, control->textLength, columns);
}

// ---------------------------------------------------------------------------------------------
// controls.h

void ScrollTo(WindowObject* control, int firstLine) {
  int columns, rows;
  ControlTextArea(control, &columns, &rows);
  int last = WrappedLineCount(control) - rows;
  if (firstLine > last) firstLine = last;
  if (firstLine < 0) firstLine = 0;
  if (firstLine == control->firstLine) return;
  control->firstLine = firstLine;
  Notify(control, WindowChange::Scroll);
}

bool ScrollKey(WindowObject* control, KeyCode code) {
  int columns, rows;
  ControlTextArea(control, &columns, &rows);
  int page = rows > 1 ? rows - 1 : 1;
  switch (code) {
    case KeyCode::Up: ScrollTo(control, control->firstLine - 1); return true;
    case KeyCode::Down: ScrollTo(control, control->firstLine + 1); return true;
    case KeyCode::PageUp: ScrollTo(control, control->firstLine - page); return true;
    case KeyCode::PageDown: ScrollTo(control, control->firstLine + page); return true;
    case KeyCode::Home: ScrollTo(control, 0); return true;
    case KeyCode::End: ScrollTo(control, INT_MAX); return true;
    case KeyCode::WheelUp: ScrollTo(control, control->firstLine - WheelLines); return true;
    case KeyCode::WheelDown: ScrollTo(control, control->firstLine + WheelLines); return true;
    default: return false;
  }
}

void* AllocateOrDie(size_t size) {
  void* block = std::calloc(1, size == 0 ? 1 : size);
  if (!block) std::abort();
  return block;
}

bool IsEdit(const WindowObject* control) {
  return control && !control->isDialog && control->controlClass == ControlClass::Edit;
}

bool IsListBox(const WindowObject* control) {
  return control && !control->isDialog && control->controlClass == ControlClass::ListBox;
}

bool IsTabStop(const WindowObject* control) {
  return (control->style & (WsTabStop | WsVisible)) == (WsTabStop | WsVisible);
}

char* CopyBytes(const char* bytes, uint32_t length) {
  char* copy = static_cast<char*>(AllocateOrDie(length + 1));
  std::memcpy(copy, bytes, length);
  copy[length] = '\0';
  return copy;
}

int CompareIgnoringCase(const char* a, const char* b) {
  // Sorted neighbours share long prefixes: equal bytes need no folding.
  for (;; ++a, ++b) {
    if (*a == *b) {
      if (*a == '\0') return 0;
      continue;
    }
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

void SetProgramText(WindowObject* window, const char* bytes, uint32_t length) {
  char* copy = CopyBytes(bytes, length);
  FreeText(window->text, window->textLength);
  window->text = copy;
  window->textLength = length;
  window->caret = length;
  window->firstLine = 0;
  Notify(window, WindowChange::ProgramText);
}

void FreeWindowContents(WindowObject* window) {
  FreeItems(window);
  std::free(window->items);
  window->items = nullptr;
  window->itemCapacity = 0;
  FreeText(window->text, window->textLength);
  window->text = nullptr;
  window->textLength = 0;
}

void LimitTyping(WindowObject* edit, uint32_t count) {
  edit->typingLimit = (count == 0 || count > MaxTypedLength) ? MaxTypedLength : count;
}

bool EditKey(WindowObject* edit, const KeyEvent& key) {
  if ((edit->style & EsMultiLine) && (edit->style & EsReadOnly) && ScrollKey(edit, key.code)) {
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

LResult ListBoxMessage(WindowObject* list, uint32_t message, WParam wParam, LParam lParam) {
  int index = static_cast<int>(static_cast<intptr_t>(wParam));
  switch (message) {
    case LbResetContent:
      FreeItems(list);
      list->caretItem = 0;
      list->firstLine = 0;
      Notify(list, WindowChange::Items);
      return 0;
    case LbAddString: {
      const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      if (list->itemCount == list->itemCapacity) {
        int capacity = list->itemCapacity ? list->itemCapacity * 2 : 16;
        void* grown = std::realloc(list->items, sizeof(ListItem) * capacity);
        if (!grown) std::abort();
        list->items = static_cast<ListItem*>(grown);
        list->itemCapacity = capacity;
      }
      // After every item that sorts before or equal to the new one.
      int low = SortedPosition(list, text, true);
      // Item by item rather than memmove: the catalogue adds every entry of the archive here,
      // and musl's memmove moves an overlapping range backwards a word per step, which made
      // this shift most of the time of an install of many small files.
      for (int i = list->itemCount; i > low; --i) list->items[i] = list->items[i - 1];
      uint32_t length = static_cast<uint32_t>(std::strlen(text));
      list->items[low] = ListItem{CopyBytes(text, length), length, false};
      ++list->itemCount;
      Notify(list, WindowChange::Items);
      return low;
    }
    case LbSetSel: {
      int item = static_cast<int>(lParam);
      bool select = wParam != 0;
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
      if (first == count || CompareIgnoringCase(list->items[first].text, text) != 0) return LbErr;
      int start = (index < 0 || index >= count) ? count - 1 : index;
      int next = (start + 1) % count;
      if (next > first && CompareIgnoringCase(list->items[next].text, text) == 0) return next;
      return first;
    }
    default: return 0;
  }
}

}  // namespace sfx
