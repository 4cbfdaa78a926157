#include "archive/ledger.h"

#include <cstdlib>

namespace sfx {

namespace {

struct LedgerLine {
  EntryFate Fate;
  Verdict Why;
};
static_assert(EntryFate::Unreached == EntryFate{} && Verdict::Accepted == Verdict{},
              "zeroed lines are unreached and accepted");

constexpr int FateCount = static_cast<int>(EntryFate::Refused) + 1;

LedgerLine* Lines = nullptr;
int32_t LineCount = 0;

}  // namespace

void OpenLedger(int32_t count) {
  CloseLedger();
  if (count <= 0) return;
  Lines = static_cast<LedgerLine*>(std::calloc(static_cast<size_t>(count), sizeof(LedgerLine)));
  if (!Lines) std::abort();
  LineCount = count;
}

void CloseLedger() {
  std::free(Lines);
  Lines = nullptr;
  LineCount = 0;
}

void MarkEntry(int32_t ordinal, EntryFate fate, Verdict why) {
  if (ordinal < 0 || ordinal >= LineCount) return;
  Lines[ordinal] = LedgerLine{fate, why};
}

EntryFate FateOf(int32_t ordinal) {
  return ordinal >= 0 && ordinal < LineCount ? Lines[ordinal].Fate : EntryFate::Unreached;
}

Verdict WhyOf(int32_t ordinal) {
  return ordinal >= 0 && ordinal < LineCount ? Lines[ordinal].Why : Verdict::Accepted;
}

LedgerTally TallyLedger() {
  int32_t counts[FateCount] = {};
  int32_t crcFailed = 0;
  for (int32_t i = 0; i < LineCount; ++i) {
    ++counts[static_cast<int>(Lines[i].Fate)];
    if (Lines[i].Fate == EntryFate::Failed && Lines[i].Why == Verdict::CrcFailed) ++crcFailed;
  }
  return LedgerTally{counts[0], counts[1], counts[2], counts[3], counts[4], crcFailed};
}

}  // namespace sfx
