#include "shell/Dialog.h"

#include <cstring>

#include "archive/install.h"
#include "archive/outcome.h"
#include "archive/state.h"
#include "archive/walk.h"
#include "resources/control_ids.h"
#include "sfx_config.h"
#include "support/center_window.h"
#include "support/text.h"

namespace sfx {

int32_t RunState = RunIdle;

namespace {

constexpr char OverwriteQuestion[] = "  esiste, sovrascrivo?";
// The longest text each field takes, so that what was typed always fits its buffer whole.
constexpr int32_t FolderFieldLimit = InstallPathSize - 1;
constexpr int32_t PasswordFieldLimit = PasswordEntrySize - 1;

intptr_t CommandId(WParam wParam) { return static_cast<intptr_t>(wParam & 0xFFFF); }

void SetText(Window window, const char* text) { SendMessageA(window, WmSetText, 0, reinterpret_cast<LParam>(text)); }

void InitMainDialog(Window dialog) {
  CenterWindow(dialog);
  SetClassLongA(dialog, GclHIcon, reinterpret_cast<LParam>(LoadIconA(ProgramInstance(), "MainIcon")));
  Window folderField = GetDlgItem(dialog, FolderFieldId);
  SetFocus(folderField);
  SendMessageA(folderField, EmLimitText, FolderFieldLimit, 0);
  SetText(folderField, config::DefaultInstallPath);
  OverwriteMode = AskEach;
  WalkArchive(dialog, PassMode::CatalogueMode);
  SendMessageA(GetDlgItem(dialog, EntryListId), LbSetSel, 1, -1);
}

bool RefuseFolder(const char* folder) {
  MessageBoxA(nullptr, folder, "Errore nel cambio directory", MbOk);
  return false;
}

// The folder field's text into InstallPath, as the system reads a typed path (TakeTypedFolder),
// and back into the field, so that it shows the folder installed into; an empty field is the
// current folder. False (and a message naming the folder) when it is longer than InstallPath
// holds, since a cut path would name another folder.
bool TakeInstallFolder(Window dialog) {
  char typed[InstallPathSize + 1];
  if (GetDlgItemTextW(dialog, FolderFieldId, typed, sizeof typed) > static_cast<uint32_t>(FolderFieldLimit)) {
    return RefuseFolder(typed);
  }
  std::memcpy(InstallPath, typed, InstallPathSize);
  if (InstallPath[0] == '\0' &&
      GetCurrentDirectoryA(InstallPathSize, InstallPath) >= static_cast<uint32_t>(InstallPathSize)) {
    // A current folder too long for the buffer: "." still names it, where an empty install
    // folder would put every entry at the root of the file system.
    InstallPath[0] = '.';
    InstallPath[1] = '\0';
  }
  if (!TakeTypedFolder(InstallPath, InstallPathSize)) return RefuseFolder(typed);
  SetText(GetDlgItem(dialog, FolderFieldId), InstallPath);
  return true;
}

void Install(Window dialog) {
  RunState = RunInstalling;
  NoteInstallStarted();
  InstallPath[0] = '\0';
  if (!TakeInstallFolder(dialog)) {
    InstallPath[0] = '\0';
    NoteInstallFailure();
    RunState = RunFinished;
    return;
  }
  RunInstallPass(dialog);
  if (MayStartProgram()) StartAutorunCommand();
  EndInstallPass();
  RunState = RunFinished;
}

}  // namespace

void ResetDialogState() { RunState = RunIdle; }

intptr_t MainDialogProc(Window dialog, uint32_t message, WParam wParam, LParam) {
  if (message == WmInitDialog) {
    InitMainDialog(dialog);
  } else if (message == WmCommand) {
    const intptr_t id = CommandId(wParam);
    if (id == IdOk && RunState == RunIdle) {
      Install(dialog);
    } else if (id == IdCancel && RunState == RunIdle) {
      RunState = RunFinished;
    }
  }
  if (RunState != RunFinished) return 0;
  EndDialog(dialog, CommandId(wParam));
  return 1;
}

intptr_t FileExistProc(Window dialog, uint32_t message, WParam wParam, LParam) {
  if (message == WmInitDialog) {
    CenterWindow(dialog);
    Text question = OverwriteName;
    question.Append(OverwriteQuestion);
    // However long the name, the question itself stays in view.
    SetDlgItemTextCompacted(dialog, QuestionId, question.c_str(), OverwriteName.size());
    return 0;
  }
  if (message != WmCommand) return 0;
  const intptr_t id = CommandId(wParam);
  if (id != IdOk && id != IdCancel) return 0;
  const bool forAll = SendMessageA(GetDlgItem(dialog, ForAllId), BmGetCheck, 0, 0) == BstChecked;
  if (forAll) {
    OverwriteMode = id == IdOk ? OverwriteAll : SkipAll;
    OverwriteAnswer = id == IdOk ? 1 : 0;
  } else if (OverwriteMode != OverwriteAll) {
    OverwriteAnswer = id == IdOk ? 1 : 0;
  }
  EndDialog(dialog, id);
  return 1;
}

intptr_t PasswdProc(Window dialog, uint32_t message, WParam wParam, LParam) {
  if (message == WmInitDialog) {
    CenterWindow(dialog);
    Window field = GetDlgItem(dialog, PasswordFieldId);
    SendMessageA(field, EmLimitText, PasswordFieldLimit, 0);
    SetFocus(field);
  } else if (message == WmCommand && CommandId(wParam) == IdOk) {
    const uint32_t copied = GetDlgItemTextA(dialog, PasswordFieldId, PasswordEntry, PasswordEntrySize);
    PasswordLength = copied < static_cast<uint32_t>(PasswordEntrySize) ? static_cast<int32_t>(copied) : 0;
    PasswordEntry[PasswordLength] = '\0';
    EndDialog(dialog, IdOk);
  }
  return 0;
}

}  // namespace sfx
