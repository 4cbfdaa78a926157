// The three dialog procedures: the installer window and the two questions of the install pass.
//
// MainDialogProc (template "MainDialog"): on WM_INITDIALOG centres the window, sets its icon,
// focuses and fills the folder field (101) with config::DefaultInstallPath, sets OverwriteMode to
// ask, runs the catalogue pass and selects every entry-list item. IDOK, only while RunState is
// 0: RunState 1, the field's text becomes InstallPath (the current folder when the field is
// empty, then shown in the field), the install pass runs, AutorunCommand (when set) is started
// with InstallPath as the current folder, RunState 2. IDCANCEL while RunState is 0 gives
// RunState 2. After any message with RunState 2 the dialog ends with the command's id and the
// procedure returns TRUE; otherwise FALSE. Commands while the install pass runs change nothing.
//
// FileExistProc (template "FileExist"): shows OverwriteName + "  esiste, sovrascrivo?" in 101.
// IDOK / IDCANCEL set OverwriteAnswer to 1 / 0; with "Sì a tutti" (401) checked they also set
// OverwriteMode to OverwriteAll / SkipAll. Ends with the command's id and returns TRUE for it.
//
// PasswdProc (template "PASSWD"): focuses the field 101; IDOK copies at most 79 characters of it
// into PasswordEntry (NUL-terminated) and their count into PasswordLength, and ends the dialog
// with 1. Nothing else ends it. Always returns FALSE.
//
// Process-wide state of this module: RunState (0 idle, 1 installing, 2 finished), reset by
// ResetDialogState.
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
