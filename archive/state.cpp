#include "archive/state.h"

#include <cstring>

#include "sfx_config.h"
#include "support/helpers.h"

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

void TakeTypedPassword() {
  if (!Password.empty()) Wipe(Password.data(), Password.size());
  int32_t length = PasswordLength < 0 ? 0 : MinInt(PasswordLength, PasswordEntrySize - 1);
  const void* nul = std::memchr(PasswordEntry, '\0', static_cast<size_t>(length));
  if (nul) length = static_cast<int32_t>(static_cast<const char*>(nul) - PasswordEntry);
  // Assigned in place: a growing Text copies the wiped old bytes and frees that block; a
  // temporary Text would free a copy of the password unwiped.
  Password.Assign(PasswordEntry, length);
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
