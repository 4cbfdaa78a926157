// The installer's process-wide state shared between the passes, the licence and the dialogs.
//
// One instance each, for the whole run. ResetInstallerState puts every item back to its value
// at program start (the program entry calls it first, so a process can run the installer
// several times) and wipes the password buffers.
//
// The password's bytes never reach a released or reused block unwiped: Password is replaced only
// through TakeTypedPassword, and both password buffers are wiped by WipePasswords before the
// program ends.
//
//   InstallPath      the temporary folder during the catalogue pass, the install folder after
//                    Installa; NUL-terminated in InstallPathSize bytes
//   Password         the current password, kept from one encrypted entry to the next
//   PasswordEntry    what the password dialog read, NUL-terminated; PasswordLength characters
//   AutorunCommand   the command started after the install, empty if none
//   LicenceShown     a licence was shown in this run
//   EncryptedFileListed  the catalogue pass listed an encrypted entry that is no folder: the
//                    install will ask for a password
//   TemplatesLayout  entries below a "templates" folder go three levels above the install
//                    folder; a build setting (config::TemplatesLayout), which the reset leaves
//                    alone so that tests can run the installer with it set
//   OverwriteMode    what to do with an existing file (OverwriteMode* values)
//   OverwriteAnswer  the overwrite dialog's answer for the current file: 1 overwrite, 0 skip
//   OverwriteName    the file name the overwrite question shows
//   InstallDialogs   the dialog procedures the install pass opens (set by the shell)
#pragma once

#include <cstdint>

#include "format/zip_format.h"
#include "platform/platform.h"
#include "support/text.h"

namespace sfx {


constexpr uint8_t OverwriteAll = 0;
constexpr uint8_t SkipAll = 1;
constexpr uint8_t AskEach = 2;

struct SecondaryDialogs {
  DialogProc Passwd;     // template "PASSWD": fills PasswordEntry and PasswordLength
  DialogProc FileExist;  // template "FileExist": sets OverwriteAnswer, may set OverwriteMode
};

extern char InstallPath[InstallPathSize];
extern Text Password;
extern char PasswordEntry[PasswordEntrySize];
extern int32_t PasswordLength;
extern Text AutorunCommand;
extern bool LicenceShown;
extern bool EncryptedFileListed;
extern bool TemplatesLayout;
extern uint8_t OverwriteMode;
extern uint8_t OverwriteAnswer;
extern Text OverwriteName;
extern SecondaryDialogs InstallDialogs;

void ResetInstallerState();

// Overwrites the password texts before they are released or reused.
void WipePasswords();

// Password := the text of PasswordEntry, up to its NUL (PasswordLength characters). The old
// Password is wiped before its block is reused or released, and PasswordEntry and
// PasswordLength are wiped once copied.
void TakeTypedPassword();

// `text` (NUL-terminated bytes of the system's code page) as UTF-8 (NativeToUtf8): where the
// build reads unmarked names and the licence as the code page (config::CodePageNames), every
// text the program handles is UTF-8 from then on.
Text Utf8OfCodePage(const char* text);

}  // namespace sfx
