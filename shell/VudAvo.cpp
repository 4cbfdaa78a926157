#include "shell/VudAvo.h"

#include <cstdlib>
#include <cstring>

#include "archive/install.h"
#include "archive/licence.h"
#include "archive/outcome.h"
#include "archive/state.h"
#include "archive/walk.h"
#include "inflate/entry_io.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "shell/Dialog.h"
#include "shell/uLOCsfx.h"

namespace sfx {

namespace {

constexpr uint32_t ModulePathSize = 261;
// The longest path Windows hands out (with its long-path prefix), and far beyond PATH_MAX.
constexpr uint32_t LargestModulePath = 32768;
constexpr size_t CrcTableBytes = 1028;  // 257 cells; BuildCrcTable fills the first 256

// The executable's full path. A path that fills the buffer may have been cut, so the buffer
// grows until the path leaves room; `*whole` is false when even the largest one was filled.
Text ModulePath(bool* whole) {
  for (uint32_t size = ModulePathSize;; size *= 2) {
    char* buffer = static_cast<char*>(std::malloc(size));
    if (!buffer) std::abort();
    const uint32_t length = GetModuleFileNameA(ModuleInstance(0), buffer, size);
    Text path(buffer, static_cast<int32_t>(length < size ? length : size - 1));
    std::free(buffer);
    *whole = length + 1 < size;
    if (*whole || size >= LargestModulePath) return path;
  }
}

}  // namespace

void ResetProgramState() {
  ResetEntryIo();
  ResetZipKeys();
  ResetWalkState();
  ResetOutcome();
  ResetInstallerState();
  ResetInstallState();
  ResetLicenceState();
  ResetDialogState();
  InstallDialogs = SecondaryDialogs{PasswdProc, FileExistProc};
}

int ProgramMain() {
  ResetProgramState();
  bool whole = false;
  const Text path = ModulePath(&whole);
  if (whole) {
    ArchiveHandle = CreateFileA(path.c_str(), GenericRead, FileShareRead, nullptr, OpenExisting,
                                FileAttributeNormal, InvalidHandleValue);
  }
  if (ArchiveHandle == InvalidHandleValue) {
    MessageBoxA(nullptr, path.c_str(), "Impossibile aprire...", MbOk);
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
  RemoveLicenceCopy();
  WipePasswords();
  return ExitStatusOfRun();
}

}  // namespace sfx
