// Which item of the entry list each entry of the archive became.
//
// The catalogue pass adds one item per entry, in walk order, to a list box that keeps its items
// sorted; each addition answers the index the new item got at that moment, and every later
// addition that sorts before it moves it one down. NoteListedItem records those answers in walk
// order; SettleListedItems, called once the catalogue has listed every entry, turns them into
// each entry's index in the finished list (O(n log n)). The install pass then finds an entry's
// own item at once, instead of searching among the names that differ only in case.
//
// Inputs: the answers of LB_ADDSTRING, each between 0 and the number of items before it; any
// other answer (LB_ERR, LB_ERRSPACE) makes the record unusable until the next reset. Output:
// ListedItemOf(ordinal), the settled index of the entry at that place in the walk, or -1 when
// nothing is settled or the ordinal is out of range. Memory: 4 bytes per entry while recording,
// 8 while settling; owned here, freed by ResetListedItems. Running out of memory ends the
// process. Process-wide state of this module, reset by ResetListedItems.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace sfx {

void ResetListedItems();
void NoteListedItem(LResult index);
void SettleListedItems();
int32_t ListedItemOf(int32_t ordinal);

}  // namespace sfx
