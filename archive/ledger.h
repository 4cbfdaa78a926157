// The entry ledger: what became of each entry of the archive, by its place in the walk (its
// ordinal, 0 for the first), and why.
//
// The install pass marks every entry it reaches: the walk marks it Failed as it hands it to the
// step, and the step marks it made or kept beside the list box messages that the dialog's design
// keeps, or gives the reason it failed or was refused (install.cpp, extract.cpp, walk.cpp);
// --check marks every entry it judges (shell/Inspect.cpp). Their readers take the facts from here, never from list items: the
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
// OpenLedger(count) starts a ledger of `count` entries (the end record's count), every one
// Unreached. MarkEntry records an entry's mark (its fate and why),
// replacing any earlier one; an ordinal outside the ledger is ignored. MarkOf reads a mark
// ({Unreached, Accepted} outside the ledger). TallyLedger counts the fates, and the Failed
// entries whose why is CrcFailed.
//
// MarkReason is MarkEntry for a mark that only says why an entry the walk marked Failed failed
// or was refused. The reasons are kept where a line names them (config::OutcomeLine: the POSIX
// outcome line, --check); the Windows stub's dialogs name none, its image has no room for them,
// and there its failed and refused entries stay {Failed, Accepted} and CrcFailed counts 0.
//
// CloseLedger leaves an empty ledger. Memory: 2 bytes for each of those MaxEntries places (128 KiB), static
// and zero-filled, so the ledger allocates nothing and cannot fail. Process-wide state of this
// module.
#pragma once

#include <cstdint>

#include "archive/verdict.h"
#include "sfx_config.h"

namespace sfx {

enum class EntryFate : uint8_t { Unreached, Verified, Skipped, Failed, Refused };

struct EntryMark {
  EntryFate Fate;
  Verdict Why;
};

struct LedgerTally {
  int32_t Unreached;
  int32_t Verified;
  int32_t Skipped;
  int32_t Failed;
  int32_t Refused;
  int32_t CrcFailed;  // of the Failed
};

void OpenLedger(uint16_t count);
void CloseLedger();
void MarkEntry(int32_t ordinal, EntryMark mark);
inline void MarkReason(int32_t ordinal, EntryMark mark) {
  if constexpr (config::OutcomeLine) MarkEntry(ordinal, mark);
}
EntryMark MarkOf(int32_t ordinal);
LedgerTally TallyLedger();

}  // namespace sfx
