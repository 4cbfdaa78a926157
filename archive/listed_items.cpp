#include "archive/listed_items.h"

#include <cstdlib>

namespace sfx {

namespace {

// Answers of LB_ADDSTRING in walk order; after settling, final indexes in the same places.
int32_t* Items = nullptr;
int32_t ItemCount = 0;
int32_t ItemCapacity = 0;
bool Usable = true;
bool Settled = false;

int32_t LowestBit(int32_t i) { return i & -i; }

}  // namespace

void ResetListedItems() {
  std::free(Items);
  Items = nullptr;
  ItemCount = 0;
  ItemCapacity = 0;
  Usable = true;
  Settled = false;
}

void NoteListedItem(LResult index) {
  if (!Usable || Settled) return;
  if (index < 0 || index > ItemCount) {
    Usable = false;
    return;
  }
  if (ItemCount == ItemCapacity) {
    const int32_t capacity = ItemCapacity ? ItemCapacity * 2 : 256;
    int32_t* grown = static_cast<int32_t*>(std::realloc(Items, sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (!grown) std::abort();
    Items = grown;
    ItemCapacity = capacity;
  }
  Items[ItemCount++] = static_cast<int32_t>(index);
}

void SettleListedItems() {
  if (!Usable || Settled) return;
  // Taken from the last addition back, an entry's final slot is the free slot that had as many
  // free slots before it as its answer said: later additions took the others. `free` is a
  // Fenwick tree over the slots counting the free ones, 1-based.
  const int32_t n = ItemCount;
  int32_t* free = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (static_cast<size_t>(n) + 1)));
  if (!free) std::abort();
  for (int32_t i = 1; i <= n; ++i) free[i] = LowestBit(i);
  int32_t top = 1;
  while (top * 2 <= n) top *= 2;
  for (int32_t k = n - 1; k >= 0; --k) {
    // The slot with Items[k] free slots before it: descend while the prefix stays below that.
    int32_t slot = 0;
    int32_t before = Items[k];
    for (int32_t step = top; step > 0; step /= 2) {
      if (slot + step <= n && free[slot + step] <= before) {
        slot += step;
        before -= free[slot];
      }
    }
    Items[k] = slot;  // slot + 1 is the 1-based slot taken; its 0-based index is slot
    for (int32_t i = slot + 1; i <= n; i += LowestBit(i)) --free[i];
  }
  std::free(free);
  Settled = true;
}

int32_t ListedItemOf(int32_t ordinal) {
  if (!Settled || ordinal < 0 || ordinal >= ItemCount) return -1;
  return Items[ordinal];
}

}  // namespace sfx
