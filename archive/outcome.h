// What a run of the installer came to: the exit status, and the first failure named.
//
// The walk, the passes and the dialog note what happened as it happens; the program entry
// returns ExitStatusOfRun() when the main dialog has closed and hands OutcomeOfRun() to
// ReportOutcome (platform.h). The statuses are the same for both stubs:
//   0 Installed      the install pass ran to its end with no failure; every entry was verified
//                    or skipped by the user's No
//   1 Left           the user left before installing (Esci, Esc, end of input in plain mode)
//                    and no damage was found
//   2 InstallFailed  the install pass ran and reported a failure, or stopped
//   3 Damaged        the installer is damaged or unreadable and nothing was installed
//   4 Unanswered     the install would ask a question that nobody can answer in this run and
//                    nothing was installed (only where the stub takes options: the status of
//                    a usage error, since the options left the question unanswered)
// Damage found before the install pass wrote anything wins over everything (the pass then
// installs nothing); a failure of the install pass wins over its completion.
//
// The cause: the first failure noted names the run's failure. A system failure is a path and
// the system's error (GetLastError); an entry whose data failed its check adds its name to the
// CRC failures, which, when they came first, are named as "Errore CRC: " and the first
// CrcNamesShown names, then how many more the entry ledger (ledger.h) counts; a refusal is the entry's name and why. A launch that
// was skipped, or failed, is a notice beside the outcome, not a failure.
//
// Process-wide state of this module, reset by ResetOutcome.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "support/text.h"

namespace sfx {

enum class ExitStatus : int { Installed = 0, Left = 1, InstallFailed = 2, Damaged = 3, Unanswered = 4 };

constexpr int CrcNamesShown = 3;

// The installer's image or archive is damaged or unreadable (size check, missing archive,
// unreadable header, central directory disagreeing).
void NoteDamage();
// The install pass started; a step of it is about to write (damage after this is a failure of
// the install, no longer damage before it).
void NoteInstallStarted();
void NoteInstallWriting();
// The install pass reported a failure or stopped before its end.
void NoteInstallFailure();
// True once NoteDamage was called in this run.
bool DamageFound();
// True while the install pass has noted no failure.
bool InstallSucceededSoFar();

// The causes, each also a failure of the install (NoteInstallFailure).
void NoteSystemFailure(const Text& path, uint32_t error);
void NoteCauseText(const Text& cause);  // a failure worded whole (no system error)
void NoteCrcFailure(const Text& entryName);
void NoteRefusedEntry(const Text& entryName, const char* why);
// The install refused before writing anything, for a question nobody can answer (status 4).
void NoteUnanswered(const Text& cause);
// Why the program was not started (or that it failed), shown beside the outcome.
void NoteLaunchNotice(const Text& notice);

// Appends " e altri <count>" to `line`: the rest of a list of names cut to its first few.
void AppendMoreCount(Text& line, int32_t count);

int ExitStatusOfRun();
// The outcome for ReportOutcome; its texts live until the next call or ResetOutcome.
RunOutcome OutcomeOfRun(const char* installFolder);
void ResetOutcome();

}  // namespace sfx
