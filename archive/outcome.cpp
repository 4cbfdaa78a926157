/*
 * Gathers what a run reports into one process-wide record and turns it into an exit status and a
 * cause line. The Note functions set flags and, through FirstCause, compete for a single cause
 * slot. At the end ExitStatusOfRun ranks the flags and OutcomeOfRun adds the text. Nothing clears
 * a flag on its own, so ResetOutcome must come before another run is recorded.
 */
#include "archive/outcome.h"

#include "archive/ledger.h"
#include "archive/verdict.h"
#include "sfx_config.h"

namespace sfx {

namespace {

enum class CauseKind { None, Worded, Crc };

struct OutcomeState {
  bool damageFound = false;
  bool damageBeforeInstall = false;
  bool installStarted = false;
  bool installWriting = false;
  bool installFailed = false;
  bool unanswered = false;
  CauseKind kind = CauseKind::None;
  Text cause;           // the worded cause, or the CRC names shown
  uint32_t causeError = 0;
  int32_t crcNamesKept = 0;
  Text notice;
  Text line;            // OutcomeOfRun's cause text, kept for the caller
};
OutcomeState state;

// True when `kind` is the run's first cause and is to be kept.
bool FirstCause(CauseKind kind) {
  // Comes before the check, so a failure whose cause is not kept still marks the install as
  // failed.
  NoteInstallFailure();
  if (!config::OutcomeLine || state.kind != CauseKind::None) return false;
  state.kind = kind;
  return true;
}

}  // namespace

void NoteDamage() {
  state.damageFound = true;
  // Once set this stays, so writing that starts later cannot lower status 3 to 2.
  if (!state.installWriting) state.damageBeforeInstall = true;
}
void NoteInstallStarted() { state.installStarted = true; }
void NoteInstallWriting() { state.installWriting = true; }
void NoteInstallFailure() { state.installFailed = true; }
bool DamageFound() { return state.damageFound; }
bool InstallSucceededSoFar() { return !state.installFailed && !state.damageFound; }

void NoteSystemFailure(const Text& path, uint32_t error) {
  if (!FirstCause(CauseKind::Worded)) return;
  state.cause = path;
  state.causeError = error;
}

void NoteCauseText(const Text& cause) {
  if (FirstCause(CauseKind::Worded)) state.cause = cause;
}

void NoteCrcFailure(const Text& entryName) {
  const bool first = FirstCause(CauseKind::Crc);
  // After a worded cause the name is dropped, so cause never mixes the two kinds.
  if (!config::OutcomeLine || (!first && state.kind != CauseKind::Crc)) return;
  if (state.crcNamesKept < CrcNamesShown) {
    if (state.crcNamesKept > 0) state.cause.Append(", ");
    state.cause.Append(entryName);
    ++state.crcNamesKept;
  }
}

void NoteRefusedEntry(const Text& entryName, const char* why) {
  if (!FirstCause(CauseKind::Worded)) return;
  state.cause = entryName;
  state.cause.Append(": ");
  state.cause.Append(why);
}

void NoteUnanswered(const Text& cause) {
  // NoteCauseText also marks the install failed; ExitStatusOfRun tests this flag first, so the
  // status is still 4.
  state.unanswered = true;
  NoteCauseText(cause);
}

void NoteLaunchNotice(const Text& notice) {
  if (config::OutcomeLine && state.notice.empty()) state.notice = notice;
}

void AppendMoreCount(Text& line, int32_t count) {
  char digits[12];
  int n = 0;
  // Digits come lowest first and are appended in reverse: 207 is stored as 7, 0, 2. An int32_t has
  // at most ten, so the buffer suffices.
  for (; count > 0; count /= 10) digits[n++] = static_cast<char>('0' + count % 10);
  line.Append(" e altri ");
  while (n > 0) line.Append(digits[--n]);
}

int ExitStatusOfRun() {
  ExitStatus status = ExitStatus::Left;
  if (state.damageBeforeInstall) {
    status = ExitStatus::Damaged;
  } else if (state.unanswered) {
    status = ExitStatus::Unanswered;
  } else if (state.installStarted) {
    // Damage seen here was first noted after writing began, so it counts as a failed install.
    status = state.installFailed || state.damageFound ? ExitStatus::InstallFailed : ExitStatus::Installed;
  }
  return static_cast<int>(status);
}

RunOutcome OutcomeOfRun(const char* installFolder) {
  state.line.Clear();
  if (!config::OutcomeLine) {
    // Nothing was kept: the dialogs have said it all.
  } else if (state.kind == CauseKind::Crc) {
    state.line = VerdictText(Verdict::CrcFailed);
    state.line.Append(": ");
    state.line.Append(state.cause);
    // The names kept are the first failures; the ledger counts them all.
    const int32_t crcFailures = TallyLedger().CrcFailed;
    // With five failures and three names kept, this adds " e altri 2".
    if (crcFailures > state.crcNamesKept) AppendMoreCount(state.line, crcFailures - state.crcNamesKept);
  } else if (state.kind == CauseKind::Worded) {
    state.line = state.cause;
  }
  const int status = ExitStatusOfRun();
  // The texts point into state, which is why line is a member and not a local.
  return RunOutcome{status, installFolder, state.line.c_str(), state.kind == CauseKind::Worded ? state.causeError : 0,
                    state.notice.c_str()};
}

void ResetOutcome() { state = OutcomeState{}; }

}  // namespace sfx
