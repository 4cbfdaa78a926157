#include "shell/VudAvo.h"

#include <cstdlib>
#include <cstring>

#include "archive/outcome.h"
#include "archive/state.h"
#include "archive/walk.h"
#include "inflate/entry_io.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "shell/Dialog.h"
#include "resources/uLOCsfx.h"

namespace sfx {

namespace {

constexpr uint32_t ModulePathSize = 261;
constexpr size_t CrcTableBytes = 1028;  // 257 cells; BuildCrcTable fills the first 256

}  // namespace

void ResetProgramState() {
  ArchiveHandle = InvalidHandleValue;
  OutputHandle = InvalidHandleValue;
  std::memset(&LocalHeader, 0, sizeof LocalHeader);
  BytesRemaining = 0;
  RunningCrc = 0;
  ZipKeys = ZipKeyState{0, 0, 0};
  ResetWalkState();
  ResetOutcome();
  ResetInstallerState();
  ResetDialogState();
  InstallDialogs = SecondaryDialogs{PasswdProc, FileExistProc};
}

int ProgramMain() {
  ResetProgramState();
  char path[ModulePathSize] = {};
  GetModuleFileNameA(ModuleInstance(0), path, ModulePathSize);
  ArchiveHandle = CreateFileA(path, GenericRead, FileShareRead, nullptr, OpenExisting, FileAttributeNormal,
                              InvalidHandleValue);
  if (ArchiveHandle == InvalidHandleValue) {
    GetModuleFileNameA(ModuleInstance(0), path, ModulePathSize);
    MessageBoxA(nullptr, path, "Impossibile aprire...", MbOk);
    return static_cast<int>(ExitStatus::Damaged);
  }

  CrcTable = static_cast<uint32_t*>(std::malloc(CrcTableBytes));
  if (!CrcTable) std::abort();
  BuildCrcTable();

  DialogBoxParamA(ProgramInstance(), "MainDialog", nullptr, MainDialogProc, 0);

  if (!CloseHandle(ArchiveHandle)) MessageBoxA(nullptr, "Errore chiudendo...", ErrorCaption, MbOk);
  ArchiveHandle = InvalidHandleValue;
  std::free(CrcTable);
  CrcTable = nullptr;
  WipePasswords();
  return ExitStatusOfRun();
}

}  // namespace sfx
