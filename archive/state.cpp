#include "archive/state.h"

#include "sfx_config.h"

namespace sfx {

char InstallPath[InstallPathSize];
Text Password;
char PasswordEntry[PasswordEntrySize];
int32_t PasswordLength = 0;
Text AutorunCommand;
bool LicenceShown = false;
bool TemplatesLayout = config::TemplatesLayout;
uint8_t OverwriteMode = AskEach;
uint8_t OverwriteAnswer = 0;
Text OverwriteName;
SecondaryDialogs InstallDialogs = {nullptr, nullptr};

namespace {

// Stores through a volatile pointer so the compiler keeps them although nothing reads the
// bytes again.
void Wipe(char* bytes, int32_t count) {
  volatile char* p = bytes;
  for (int32_t i = 0; i < count; ++i) p[i] = 0;
}

}  // namespace

void WipePasswords() {
  if (!Password.empty()) Wipe(Password.data(), Password.size());
  Password.Clear();
  Wipe(PasswordEntry, PasswordEntrySize);
  PasswordLength = 0;
}

void ResetInstallerState() {
  InstallPath[0] = '\0';
  WipePasswords();
  AutorunCommand.Clear();
  LicenceShown = false;
  OverwriteMode = AskEach;
  OverwriteAnswer = 0;
  OverwriteName.Clear();
}

}  // namespace sfx
