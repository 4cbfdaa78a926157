#include "archive/outcome.h"

namespace sfx {

namespace {

bool damageFound = false;
bool damageBeforeInstall = false;
bool installStarted = false;
bool installFailed = false;

}  // namespace

void NoteDamage() {
  damageFound = true;
  if (!installStarted) damageBeforeInstall = true;
}
void NoteInstallStarted() { installStarted = true; }
void NoteInstallFailure() { installFailed = true; }
bool DamageFound() { return damageFound; }

int ExitStatusOfRun() {
  ExitStatus status = ExitStatus::Left;
  if (damageBeforeInstall) {
    status = ExitStatus::Damaged;
  } else if (installStarted) {
    status = installFailed || damageFound ? ExitStatus::InstallFailed : ExitStatus::Installed;
  }
  return static_cast<int>(status);
}

void ResetOutcome() {
  damageFound = false;
  damageBeforeInstall = false;
  installStarted = false;
  installFailed = false;
}

}  // namespace sfx
