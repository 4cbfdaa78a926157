/*
 * Keeps one mark per entry in a fixed array, with MarkCount as the bound that reads, writes and
 * the tally all obey. Opening sets the bound and zeroes that many marks; closing only drops the
 * bound to 0.
 */
#include "archive/ledger.h"

#include <cstring>

namespace sfx {

namespace {

static_assert(EntryFate::Unreached == EntryFate{} && Verdict::Accepted == Verdict{},
              "zeroed marks are unreached and accepted");
static_assert(MaxEntries == UINT16_MAX, "every count OpenLedger takes has its places");

// Counts on Refused being the last fate: a fate added after it would index past the tally's array.
constexpr int FateCount = static_cast<int>(EntryFate::Refused) + 1;

// Room for every entry an archive can count; zeroed memory, which costs the image nothing.
EntryMark Marks[MaxEntries];
int32_t MarkCount = 0;

// One comparison covers both ends, since -1 becomes 4294967295 as unsigned.
bool InLedger(int32_t ordinal) { return static_cast<uint32_t>(ordinal) < static_cast<uint32_t>(MarkCount); }

}  // namespace

void OpenLedger(uint16_t count) {
  MarkCount = count;
  std::memset(Marks, 0, sizeof(EntryMark) * count);
}

void CloseLedger() { MarkCount = 0; }

void MarkEntry(int32_t ordinal, EntryMark mark) {
  if (InLedger(ordinal)) Marks[ordinal] = mark;
}

EntryMark MarkOf(int32_t ordinal) { return InLedger(ordinal) ? Marks[ordinal] : EntryMark{}; }

LedgerTally TallyLedger() {
  int32_t counts[FateCount] = {};
  int32_t crcFailed = 0;
  for (int32_t i = 0; i < MarkCount; ++i) {
    ++counts[static_cast<int>(Marks[i].Fate)];
    if (config::OutcomeLine && Marks[i].Fate == EntryFate::Failed && Marks[i].Why == Verdict::CrcFailed) ++crcFailed;
  }
  // The order follows both EntryFate and LedgerTally, so all three must change together.
  return LedgerTally{counts[0], counts[1], counts[2], counts[3], counts[4], crcFailed};
}

}  // namespace sfx
