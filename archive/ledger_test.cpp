/*
 * Drives the ledger through its public calls: open, mark, read back, tally, close. The ledger is
 * process-wide, so each test opens its own size first and closes it at the end, leaving nothing
 * for the next one.
 */
#include "archive/ledger.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

TEST(Ledger, AnOpenedLedgerHoldsEveryEntryUnreachedWhateverTheLastOneHeld) {
  OpenLedger(3);
  MarkEntry(0, {EntryFate::Failed, Verdict::CrcFailed});
  MarkEntry(2, {EntryFate::Verified, Verdict::Accepted});
  // Reopens without closing and with one more place, so both the old marks and the new place must
  // read as unreached.
  OpenLedger(4);
  const LedgerTally tally = TallyLedger();
  EXPECT_EQ(tally.Unreached, 4);
  // No count can be negative, so a sum of 0 proves each of them is 0.
  EXPECT_EQ(tally.Verified + tally.Skipped + tally.Failed + tally.Refused + tally.CrcFailed, 0);
  EXPECT_EQ(MarkOf(0).Fate, EntryFate::Unreached);
  EXPECT_EQ(MarkOf(0).Why, Verdict::Accepted);
  CloseLedger();
}

TEST(Ledger, EachOrdinalKeepsItsLastMarkAndTheTallyCountsFatesAndFailedChecks) {
  OpenLedger(6);
  MarkEntry(0, {EntryFate::Verified, Verdict::Accepted});
  MarkEntry(1, {EntryFate::Failed, Verdict::NotWritten});
  MarkEntry(2, {EntryFate::Failed, Verdict::CrcFailed});
  MarkEntry(3, {EntryFate::Skipped, Verdict::Accepted});
  MarkEntry(4, {EntryFate::Failed, Verdict::Accepted});
  // Replaces the whole mark, the fate included, which moves entry 4 from Failed to Refused. This
  // takes effect only where config::OutcomeLine is true, and the checks below rely on it.
  MarkReason(4, {EntryFate::Refused, Verdict::UnsafeLink});
  EXPECT_EQ(MarkOf(1).Fate, EntryFate::Failed);
  EXPECT_EQ(MarkOf(1).Why, Verdict::NotWritten);
  EXPECT_EQ(MarkOf(4).Fate, EntryFate::Refused);
  EXPECT_EQ(MarkOf(4).Why, Verdict::UnsafeLink);
  const LedgerTally tally = TallyLedger();
  // Ordinal 5 was never marked; with it the five fates add up to the six entries opened.
  EXPECT_EQ(tally.Unreached, 1);
  EXPECT_EQ(tally.Verified, 1);
  EXPECT_EQ(tally.Skipped, 1);
  EXPECT_EQ(tally.Failed, 2);
  EXPECT_EQ(tally.Refused, 1);
  EXPECT_EQ(tally.CrcFailed, 1) << "a file that could not be written failed no check";
  CloseLedger();
}

TEST(Ledger, OrdinalsOutsideTheLedgerAreIgnoredAndReadAsUnreached) {
  OpenLedger(2);
  MarkEntry(-1, {EntryFate::Verified, Verdict::Accepted});
  // In a ledger of two the last ordinal is 1, so 2 is the first one outside.
  MarkEntry(2, {EntryFate::Verified, Verdict::Accepted});
  EXPECT_EQ(TallyLedger().Verified, 0);
  EXPECT_EQ(MarkOf(2).Fate, EntryFate::Unreached);
  EXPECT_EQ(MarkOf(-1).Fate, EntryFate::Unreached);
  CloseLedger();
  // After closing even ordinal 0 is outside, so this mark must leave no trace.
  MarkEntry(0, {EntryFate::Verified, Verdict::Accepted});
  EXPECT_EQ(MarkOf(0).Fate, EntryFate::Unreached);
  const LedgerTally empty = TallyLedger();
  EXPECT_EQ(empty.Unreached + empty.Verified, 0);
}

TEST(Ledger, TakesEveryEntryAnEndRecordCanCount) {
  OpenLedger(MaxEntries);
  MarkEntry(MaxEntries - 1, {EntryFate::Skipped, Verdict::Accepted});
  EXPECT_EQ(MarkOf(MaxEntries - 1).Fate, EntryFate::Skipped);
  EXPECT_EQ(TallyLedger().Unreached, MaxEntries - 1);
  CloseLedger();
}

}  // namespace
}  // namespace sfx
