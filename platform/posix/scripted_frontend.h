// The scripted front end: answers the installer's dialogs from the command line's options, and
// leaves everything else to the front end it covers (the user's: terminal or plain).
//
// It layers itself over the installed front end (LayerFrontEnd) and forwards every drawing call,
// every message box and every key it has no answer for to it, so the user sees what they would
// see and answers what the script does not. Its answers are keys, queued when a dialog opens and
// handed out only while that dialog is the topmost one and no message box is shown, so the
// dialog code decides everything as it does for a person:
//   MainDialog  with a folder: Ctrl+U and the folder typed into the folder field (which has the
//               focus); with `install`: Enter (Installa)
//   PASSWD      with a password: the password typed, then Enter (every time the dialog opens)
//   FileExist   OverwriteAll: Alt+T ("Sì a tutti") and Enter; OverwriteNone: Alt+T and Esc;
//               AskUser: nothing (the user answers)
// pollKey is the covered front end's: scripted keys are never taken by PeekMessageA.
//
// The script is copied; its password is wiped from this module's memory at shutDown, which also
// shuts the covered front end down.
#pragma once

#include <cstdint>

#include "format/zip_format.h"

namespace sfx {

enum class OverwriteAnswerScript : uint8_t { AskUser, OverwriteAll, OverwriteNone };

// Longest texts the dialogs' fields take from the keyboard (their EM_LIMITTEXT): longer ones
// would arrive cut.
constexpr uint32_t FolderFieldBytes = InstallPathSize - 1;
constexpr uint32_t PasswordFieldBytes = MaxPasswordLength;

struct DialogScript {
  const char* folder;  // typed into the folder field, or null; at most FolderFieldBytes
  bool install;        // press Installa
  OverwriteAnswerScript overwrite;
  bool hasPassword;
  uint32_t passwordLength;                 // at most PasswordFieldBytes
  char password[PasswordFieldBytes + 1];
};

void StartScriptedFrontEnd(const DialogScript& script);

}  // namespace sfx
