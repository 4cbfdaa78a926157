/*
 * Checks the settled indexes against two sources: small cases worked out by hand, and a plain
 * model that really inserts each entry into a vector. Settle runs the module's full cycle of
 * reset, note, settle and read. The record is process-wide, so the tests reset it before each use
 * and again when done.
 */
#include "archive/listed_items.h"

#include <gtest/gtest.h>

#include <vector>

namespace sfx {
namespace {

// Each entry's index in the finished list, found by inserting into a vector as a list box does.
std::vector<int32_t> FinalIndexes(const std::vector<LResult>& answers) {
  std::vector<int32_t> order;  // entry ordinals in list order
  for (size_t k = 0; k < answers.size(); ++k) {
    // Answers 0, 0, 2, 1 build the orders [0], [1,0], [1,0,2] and [1,3,0,2].
    order.insert(order.begin() + answers[k], static_cast<int32_t>(k));
  }
  std::vector<int32_t> indexes(answers.size());
  // Turns the order inside out, from entry at each index to index of each entry: [1,3,0,2] becomes
  // {2,0,3,1}.
  for (size_t i = 0; i < order.size(); ++i) indexes[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
  return indexes;
}

std::vector<int32_t> Settle(const std::vector<LResult>& answers) {
  // Needed before every run, because a settled record ignores further answers.
  ResetListedItems();
  for (LResult answer : answers) NoteListedItem(answer);
  SettleListedItems();
  std::vector<int32_t> settled;
  for (size_t k = 0; k < answers.size(); ++k) settled.push_back(ListedItemOf(static_cast<int32_t>(k)));
  return settled;
}

TEST(ListedItems, EachEntryGetsTheIndexItsItemEndsAtAfterLaterItemsPushedItDown) {
  const struct {
    const char* what;
    std::vector<LResult> answers;
    std::vector<int32_t> indexes;
  } cases[] = {
      {"nothing listed", {}, {}},
      {"one entry", {0}, {0}},
      {"names already in order", {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"names in reverse order", {0, 0, 0, 0}, {3, 2, 1, 0}},
      {"interleaved", {0, 0, 2, 1}, {2, 0, 3, 1}},
      {"one entry pushed down by each later one", {0, 1, 1, 1}, {0, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Settle(c.answers), c.indexes) << c.what;
  }
  ResetListedItems();
}

TEST(ListedItems, AgreesWithInsertingIntoAListForManyEntriesOfEveryShape) {
  // 1 to 2,000 entries, answers from a fixed generator: every count crosses a different set of
  // tree levels, the largest many times over.
  uint32_t state = 12345;
  // The counts also cross the record's first capacity of 256: 257 forces it to grow, and 2000
  // makes it grow several times.
  for (int32_t count : {1, 2, 3, 7, 8, 9, 255, 256, 257, 1000, 2000}) {
    std::vector<LResult> answers;
    for (int32_t k = 0; k < count; ++k) {
      state = state * 1103515245u + 12345u;
      // The remainder keeps the answer between 0 and k, the valid range with k items present. The
      // low bits of such a generator repeat quickly, so they are shifted away.
      answers.push_back(static_cast<LResult>((state >> 8) % static_cast<uint32_t>(k + 1)));
    }
    EXPECT_EQ(Settle(answers), FinalIndexes(answers)) << count;
  }
  ResetListedItems();
}

TEST(ListedItems, KnowsNothingBeforeSettlingOrAfterAnAnswerOutsideTheList) {
  const struct {
    const char* what;
    std::vector<LResult> answers;
    bool settle;
  } cases[] = {
      {"not settled", {0, 1}, false},
      {"a list box error", {0, LbErr, 1}, true},
      {"an index past the items there were", {0, 2}, true},
  };
  for (const auto& c : cases) {
    ResetListedItems();
    // In the error case a valid answer follows the bad one and must not bring the record back to
    // use.
    for (LResult answer : c.answers) NoteListedItem(answer);
    if (c.settle) SettleListedItems();
    EXPECT_EQ(ListedItemOf(0), -1) << c.what;
  }
  // The last case left the record unusable; without this reset the range checks below would pass
  // for the wrong reason.
  ResetListedItems();
  NoteListedItem(0);
  SettleListedItems();
  EXPECT_EQ(ListedItemOf(-1), -1);
  EXPECT_EQ(ListedItemOf(1), -1);
  ResetListedItems();
}

}  // namespace
}  // namespace sfx
