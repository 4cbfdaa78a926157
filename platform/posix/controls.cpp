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

bool SortsBefore(const char* item, const char* text, bool orEqual) {
  int order = CompareIgnoringCase(item, text);
  return order < 0 || (orEqual && order == 0);
}

// A place in a list box's items: a block and an offset in it (0 to the block's count).
struct ListPlace {
  int block;
  int offset;
};

// Where `text` goes in the sorted items: after every item that sorts before it, and before the
// first item that sorts after or equal to it, or after equal items too with `afterEqual`. The
// place is in the last block whose first item the text goes after (the first block when it goes
// after none of them), so its offset is 0 only in the first block. {0, 0} in an empty list.
ListPlace SortedPlace(const WindowObject* list, const char* text, bool afterEqual) {
  int low = 0, high = list->blockCount;
  while (low < high) {
    int middle = low + (high - low) / 2;
    if (SortsBefore(list->blocks[middle].items[0].text, text, afterEqual)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == 0) return ListPlace{0, 0};
  const ListBlock& block = list->blocks[low - 1];
  int first = 1, last = block.count;
  while (first < last) {
    int middle = first + (last - first) / 2;
    if (SortsBefore(block.items[middle].text, text, afterEqual)) {
      first = middle + 1;
    } else {
      last = middle;
    }
  }
  return ListPlace{low - 1, first};
}

// The same place as an index in the list.
int SortedPosition(const WindowObject* list, const char* text, bool afterEqual) {
  if (list->blockCount == 0) return 0;
  ListPlace place = SortedPlace(list, text, afterEqual);
  return list->blocks[place.block].first + place.offset;
}

// Gives `block` the slots its count needs (window_model.h), keeping its items.
void FitSlots(ListBlock* block, int count) {
  const int slots = (count + ListBlockStep - 1) / ListBlockStep * ListBlockStep;
  void* resized = std::realloc(block->items, sizeof(ListItem) * slots);
  if (!resized) std::abort();
  block->items = static_cast<ListItem*>(resized);
}

// A new empty block at `at`, the blocks from `at` on one place further; it begins where the
// block before it ends.
ListBlock* InsertBlock(WindowObject* list, int at) {
  if (list->blockCount == list->blockCapacity) {
    int capacity = list->blockCapacity ? list->blockCapacity * 2 : 4;
    void* grown = std::realloc(list->blocks, sizeof(ListBlock) * capacity);
    if (!grown) std::abort();
    list->blocks = static_cast<ListBlock*>(grown);
    list->blockCapacity = capacity;
  }
  for (int i = list->blockCount; i > at; --i) list->blocks[i] = list->blocks[i - 1];
  ++list->blockCount;
  const ListBlock* before = at > 0 ? &list->blocks[at - 1] : nullptr;
  list->blocks[at] = ListBlock{nullptr, 0, before ? before->first + before->count : 0};
  return &list->blocks[at];
}

// Puts `item` at `place` (SortedPlace) and answers its index in the list. A full block hands the
// item to a next block with room when the item goes at its end; otherwise an item at either end
// of it starts a new block there, so that names added in order or in reverse order fill blocks
// whole, and an item inside it splits it in two halves.
int InsertItem(WindowObject* list, ListPlace place, const ListItem& item) {
  if (list->blockCount == 0) InsertBlock(list, 0);
  int at = place.block, offset = place.offset;
  if (list->blocks[at].count == ListBlockCapacity) {
    if (offset == ListBlockCapacity && at + 1 < list->blockCount &&
        list->blocks[at + 1].count < ListBlockCapacity) {
      ++at;
      offset = 0;
    } else if (offset == ListBlockCapacity) {
      InsertBlock(list, ++at);
      offset = 0;
    } else if (offset == 0) {
      InsertBlock(list, at);
    } else {
      ListBlock* upper = InsertBlock(list, at + 1);
      ListBlock* lower = &list->blocks[at];
      const int half = ListBlockCapacity / 2;
      const int moved = ListBlockCapacity - half;
      FitSlots(upper, moved);
      std::memcpy(upper->items, lower->items + half, sizeof(ListItem) * moved);
      upper->count = moved;
      upper->first = lower->first + half;
      lower->count = half;
      FitSlots(lower, half);
      if (offset > half) {
        ++at;
        offset -= half;
      }
    }
  }
  ListBlock* block = &list->blocks[at];
  if (block->count % ListBlockStep == 0) FitSlots(block, block->count + 1);
  for (int i = block->count; i > offset; --i) block->items[i] = block->items[i - 1];
  block->items[offset] = item;
  ++block->count;
  ++list->itemCount;
  for (int i = at + 1; i < list->blockCount; ++i) ++list->blocks[i].first;
  return block->first + offset;
}

// Every item's text wiped and freed, and every block; the row of blocks stays for new items.
void FreeItems(WindowObject* list) {
  for (int b = 0; b < list->blockCount; ++b) {
    ListBlock& block = list->blocks[b];
    for (int i = 0; i < block.count; ++i) FreeText(block.items[i].text, block.items[i].length);
    std::free(block.items);
  }
  list->blockCount = 0;
  list->itemCount = 0;
  list->lastBlock = 0;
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

ListItem& ItemAt(const WindowObject* list, int index) {
  const ListBlock* blocks = list->blocks;
  int at = list->lastBlock;
  const auto holds = [&](int b) {
    return index >= blocks[b].first && index - blocks[b].first < blocks[b].count;
  };
  if (at >= list->blockCount || !holds(at)) {
    if (at + 1 < list->blockCount && holds(at + 1)) {
      ++at;
    } else {
      // The last block that begins at or before `index`.
      int low = 0, high = list->blockCount - 1;
      while (low < high) {
        int middle = low + (high - low + 1) / 2;
        if (blocks[middle].first <= index) {
          low = middle;
        } else {
          high = middle - 1;
        }
      }
      at = low;
    }
    list->lastBlock = at;
  }
  return blocks[at].items[index - blocks[at].first];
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
  std::free(window->blocks);
  window->blocks = nullptr;
  window->blockCapacity = 0;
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
      uint32_t length = static_cast<uint32_t>(std::strlen(text));
      // After every item that sorts before or equal to the new one.
      int added = InsertItem(list, SortedPlace(list, text, true),
                             ListItem{CopyBytes(text, length), length, false});
      Notify(list, WindowChange::Items);
      return added;
    }
    case LbSetSel: {
      int item = static_cast<int>(lParam);
      bool select = wParam != 0;
      if (item == -1) {
        for (int i = 0; i < list->itemCount; ++i) ItemAt(list, i).selected = select;
      } else if (item >= 0 && item < list->itemCount) {
        ItemAt(list, item).selected = select;
      } else {
        return LbErr;
      }
      Notify(list, WindowChange::Selection);
      return 0;
    }
    case LbGetSel:
      if (index < 0 || index >= list->itemCount) return LbErr;
      return ItemAt(list, index).selected ? 1 : 0;
    case LbGetText: {
      if (index < 0 || index >= list->itemCount || !lParam) return LbErr;
      const ListItem& item = ItemAt(list, index);
      std::memcpy(reinterpret_cast<char*>(lParam), item.text, item.length + 1);
      return item.length;
    }
    case LbGetTextLen:
      if (index < 0 || index >= list->itemCount) return LbErr;
      return ItemAt(list, index).length;
    case LbGetCount: return list->itemCount;
    case LbGetSelCount: {
      int selected = 0;
      for (int i = 0; i < list->itemCount; ++i) selected += ItemAt(list, i).selected ? 1 : 0;
      return selected;
    }
    case LbFindStringExact: {
      const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      int count = list->itemCount;
      // The search begins after `start` and wraps round to `start` itself. The items are
      // sorted, so the matches are one run beginning at `first`: the item after `start` when it
      // lies in that run, else the run's first item, is the first match met in that order.
      int first = SortedPosition(list, text, false);
      if (first == count || CompareIgnoringCase(ItemAt(list, first).text, text) != 0) return LbErr;
      int start = (index < 0 || index >= count) ? count - 1 : index;
      int next = (start + 1) % count;
      if (next > first && CompareIgnoringCase(ItemAt(list, next).text, text) == 0) return next;
      return first;
    }
    default: return 0;
  }
}

}  // namespace sfx
