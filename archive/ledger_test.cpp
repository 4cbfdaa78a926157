#include "archive/ledger.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

TEST(Ledger, AnOpenedLedgerHoldsEveryEntryUnreached) {
  OpenLedger(3);
  const LedgerTally tally = TallyLedger();
  EXPECT_EQ(tally.Unreached, 3);
  EXPECT_EQ(tally.Verified + tally.Skipped + tally.Failed + tally.Refused + tally.CrcFailed, 0);
  EXPECT_EQ(FateOf(2), EntryFate::Unreached);
  CloseLedger();
}

TEST(Ledger, MarksAreKeptPerOrdinalAndTheLastMarkStands) {
  OpenLedger(5);
  MarkEntry(0, EntryFate::Verified, Verdict::Accepted);
  MarkEntry(1, EntryFate::Failed, Verdict::NotWritten);
  MarkEntry(2, EntryFate::Failed, Verdict::CrcFailed);
  MarkEntry(3, EntryFate::Skipped, Verdict::Accepted);
  MarkEntry(4, EntryFate::Verified, Verdict::Accepted);
  MarkEntry(4, EntryFate::Refused, Verdict::UnsafeLink);
  EXPECT_EQ(FateOf(1), EntryFate::Failed);
  EXPECT_EQ(WhyOf(1), Verdict::NotWritten);
  EXPECT_EQ(FateOf(4), EntryFate::Refused);
  EXPECT_EQ(WhyOf(4), Verdict::UnsafeLink);
  const LedgerTally tally = TallyLedger();
  EXPECT_EQ(tally.Unreached, 0);
  EXPECT_EQ(tally.Verified, 1);
  EXPECT_EQ(tally.Skipped, 1);
  EXPECT_EQ(tally.Failed, 2);
  EXPECT_EQ(tally.Refused, 1);
  EXPECT_EQ(tally.CrcFailed, 1) << "a file that could not be written failed no check";
  CloseLedger();
}

TEST(Ledger, OrdinalsOutsideTheLedgerAreIgnoredAndReadAsUnreached) {
  OpenLedger(2);
  MarkEntry(-1, EntryFate::Verified, Verdict::Accepted);
  MarkEntry(2, EntryFate::Verified, Verdict::Accepted);
  EXPECT_EQ(TallyLedger().Verified, 0);
  EXPECT_EQ(FateOf(2), EntryFate::Unreached);
  EXPECT_EQ(WhyOf(-1), Verdict::Accepted);
  CloseLedger();
  EXPECT_EQ(FateOf(0), EntryFate::Unreached);
  EXPECT_EQ(TallyLedger().Unreached, 0);
}

TEST(Ledger, ReopeningStartsAfreshForTheNewCount) {
  OpenLedger(2);
  MarkEntry(0, EntryFate::Failed, Verdict::CrcFailed);
  OpenLedger(4);
  EXPECT_EQ(FateOf(0), EntryFate::Unreached);
  EXPECT_EQ(TallyLedger().Unreached, 4);
  OpenLedger(0);
  EXPECT_EQ(TallyLedger().Unreached, 0);
  CloseLedger();
}

}  // namespace
}  // namespace sfx
