// What a run of the installer came to, for the process's exit status.
//
// The walk, the passes and the dialog note what happened as it happens; the program entry
// returns ExitStatusOfRun() when the main dialog has closed. The statuses are the same for both
// stubs:
//   0 Installed      the install pass ran to its end; every entry was verified or skipped by
//                    the user's No
//   1 Left           the user left before installing (Esci, Esc, end of input in plain mode)
//                    and no damage was found
//   2 InstallFailed  the install pass ran and reported a failure, or stopped
//   3 Damaged        the installer is damaged or unreadable and nothing was installed
// A damage found before the install pass wins over everything (the pass then installs nothing
// either); a failure of the install pass wins over its completion. Process-wide state of this module, reset by ResetOutcome.
#pragma once

namespace sfx {

enum class ExitStatus : int { Installed = 0, Left = 1, InstallFailed = 2, Damaged = 3 };

// The installer's image or archive is damaged or unreadable (size check, missing archive,
// unreadable header, central directory disagreeing).
void NoteDamage();
// The install pass started.
void NoteInstallStarted();
// The install pass reported a failure or stopped before its end.
void NoteInstallFailure();
// True once NoteDamage was called in this run.
bool DamageFound();

int ExitStatusOfRun();
void ResetOutcome();

}  // namespace sfx
