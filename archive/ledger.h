// The entry ledger: what became of each entry of the archive, by its place in the walk (its
// ordinal, 0 for the first), and why.
//
// The install pass marks every entry it reaches, beside the list box messages that the dialog's
// design keeps (install.cpp, extract.cpp, walk.cpp); --check marks every entry it judges
// (shell/Inspect.cpp). Their readers take the facts from here, never from list items: the
// install pass's end-of-walk report, the count of entries whose data failed its check on the
// POSIX outcome line (outcome.h), and --check's summary and exit status.
//
// Fates: Unreached (the pass never got to the entry: the state of every entry when the ledger
// is opened), Verified (written and its CRC-32 matched, a link made from a verified target, a
// folder made), Skipped (an existing file kept, by the user's No or SkipAll), Failed (why:
// CrcFailed, the data did not give its CRC-32; WrongPassword or NeedsPassword; NotWritten, a
// file, folder or link the system would not make or write), Refused (why: UnsafeName,
// UnknownMethod, UnsafeLink: the install stops at such an entry).
//
// OpenLedger(count) starts a ledger of `count` entries (the central directory's count, at most
// MaxEntries), every one Unreached. MarkEntry records an entry's fate and why, replacing any
// earlier mark; an ordinal outside the ledger is ignored. FateOf and WhyOf read a mark
// (Unreached and Accepted outside the ledger). TallyLedger counts the fates, and the Failed
// entries whose why is CrcFailed.
//
// Memory: 2 bytes per entry, owned here; the next OpenLedger or CloseLedger frees them. Running
// out of memory ends the process. Process-wide state of this module.
#pragma once

#include <cstdint>

#include "archive/verdict.h"

namespace sfx {

enum class EntryFate : uint8_t { Unreached, Verified, Skipped, Failed, Refused };

struct LedgerTally {
  int32_t Unreached;
  int32_t Verified;
  int32_t Skipped;
  int32_t Failed;
  int32_t Refused;
  int32_t CrcFailed;  // of the Failed
};

void OpenLedger(int32_t count);
void CloseLedger();
void MarkEntry(int32_t ordinal, EntryFate fate, Verdict why);
EntryFate FateOf(int32_t ordinal);
Verdict WhyOf(int32_t ordinal);
LedgerTally TallyLedger();

}  // namespace sfx
