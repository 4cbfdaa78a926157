#include "archive/state.h"

#include "sfx_config.h"
#include "support/text.h"

namespace sfx {

char InstallPath[InstallPathSize];
Text Password;
char PasswordEntry[PasswordEntrySize];
int32_t PasswordLength = 0;
Text AutorunCommand;
bool LicenceShown = false;
bool EncryptedFileListed = false;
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


void WipeText(Text& text) {
  if (!text.empty()) Wipe(text.data(), text.size());
}

}  // namespace

void WipePasswords() {
  WipeText(Password);
  Password.Clear();
  Wipe(PasswordEntry, PasswordEntrySize);
  PasswordLength = 0;
}

void TakeTypedPassword() {
  WipeText(Password);
  // The dialog leaves a NUL after the text, and a wiped buffer holds only NULs.
  PasswordEntry[PasswordEntrySize - 1] = '\0';
  // Assigned in place: a growing Text copies the wiped old bytes and frees that block; a
  // temporary Text would free a copy of the password unwiped.
  Password.Assign(PasswordEntry, TextLength(PasswordEntry));
  Wipe(PasswordEntry, PasswordEntrySize);
  PasswordLength = 0;
}

void ResetInstallerState() {
  InstallPath[0] = '\0';
  WipePasswords();
  AutorunCommand.Clear();
  LicenceShown = false;
  EncryptedFileListed = false;
  OverwriteMode = AskEach;
  OverwriteAnswer = 0;
  OverwriteName.Clear();
}

Text Utf8OfCodePage(const char* text) {
  char small[InstallPathSize];
  const uint32_t length = NativeToUtf8(text, small, sizeof small);
  if (length < sizeof small) return Text(small, static_cast<int32_t>(length));
  char* buffer = static_cast<char*>(std::malloc(length));
  if (!buffer) std::abort();
  const uint32_t converted = NativeToUtf8(text, buffer, length);
  Text utf8(buffer, converted < length ? static_cast<int32_t>(converted) : 0);
  std::free(buffer);
  return utf8;
}

}  // namespace sfx
