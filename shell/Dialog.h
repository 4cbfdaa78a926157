// The three dialog procedures: the installer window and the two questions of the install pass.
// Each follows the dialog-procedure contract of platform.h and hands its results back through
// the globals of archive/state.h, which the caller reads as soon as the dialog has returned.
//
// MainDialogProc (template "MainDialog") owns RunState: 0 idle, 1 installing, 2 finished; it
// only ever grows, and the dialog ends (with the command's id as its result, the procedure
// returning TRUE) after the message that made it 2. While it is 1 the buttons do nothing, so a
// second pass never starts and the window never closes under a running pass. The catalogue
// pass runs while the window initialises; IDOK runs the install pass into the folder typed in
// field 101 (the current folder when empty; read through TakeTypedFolder, and the field then
// shows the folder used) and then StartAutorunCommand (archive/install.h); IDCANCEL before that
// ends the run with nothing installed and nothing started. The folder field takes at most
// InstallPathSize - 1 bytes (EM_LIMITTEXT); a longer text is never cut to fit, nor is a typed
// folder that TakeTypedFolder refuses: its start is shown with the caption "Errore nel cambio
// directory", nothing is installed and the run counts as a failed install.
//
// FileExistProc (template "FileExist") asks about OverwriteName. IDOK / IDCANCEL answer 1 / 0
// in OverwriteAnswer; with "Sì a tutti" (401) checked they also make OverwriteMode OverwriteAll
// / SkipAll for the rest of the run.
//
// PasswdProc (template "PASSWD") leaves PasswordEntry (NUL-terminated) and PasswordLength
// holding what field 101 held, at most PasswordEntrySize - 1 bytes (the field's limit). Only
// Ok or Enter ends it.
//
// Process-wide state of this module: RunState, reset by ResetDialogState.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace sfx {

constexpr int32_t RunIdle = 0;
constexpr int32_t RunInstalling = 1;
constexpr int32_t RunFinished = 2;

extern int32_t RunState;

intptr_t MainDialogProc(Window dialog, uint32_t message, WParam wParam, LParam lParam);
intptr_t FileExistProc(Window dialog, uint32_t message, WParam wParam, LParam lParam);
intptr_t PasswdProc(Window dialog, uint32_t message, WParam wParam, LParam lParam);

void ResetDialogState();

}  // namespace sfx
