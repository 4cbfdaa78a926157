#include "shell/VudAvo.h"

#include <cstring>

#include "archive/install.h"
#include "archive/licence.h"
#include "archive/outcome.h"
#include "archive/state.h"
#include "archive/walk.h"
#include "inflate/SFXinflt.h"
#include "inflate/entry_io.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "shell/Dialog.h"
#include "shell/Inspect.h"
#include "sfx_config.h"
#include "resources/uLOCsfx.h"

namespace sfx {

namespace {

// The longest path Windows hands out (with its long-path prefix), and far beyond PATH_MAX. A
// path that fills the buffer may have been cut, so it counts as one that cannot be opened.
constexpr uint32_t ModulePathSize = 32768;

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
  char path[ModulePathSize];
  if (GetModuleFileNameA(ModuleInstance(0), path, ModulePathSize) + 1 < ModulePathSize) {
    ArchiveHandle = CreateFileA(path, GenericRead, FileShareRead, nullptr, OpenExisting, FileAttributeNormal,
                                InvalidHandleValue);
  }
  if (ArchiveHandle == InvalidHandleValue) {
    MessageBoxA(nullptr, path, "Impossibile aprire...", MbOk);
    return static_cast<int>(ExitStatus::Damaged);
  }

  AllocateCrcTable();

  // A listing or a check replaces the dialogs; a stub without options is built without them
  // (Inspect.cpp is not linked into it).
  RunMode mode = RunMode::Install;
  int reportStatus = 0;
  if constexpr (config::CommandLineOptions) {
    mode = RequestedRunMode();
    if (mode != RunMode::Install) reportStatus = mode == RunMode::List ? ListArchive() : CheckArchive();
  }
  if (mode == RunMode::Install) DialogBoxParamA(ProgramInstance(), "MainDialog", nullptr, MainDialogProc, 0);

  if (!CloseHandle(ArchiveHandle)) MessageBoxA(nullptr, "Errore chiudendo...", ErrorCaption, MbOk);
  ArchiveHandle = InvalidHandleValue;
  ReleaseCrcTable();
  ReleaseInflateBuffers();
  RemoveLicenceCopy();
  WipePasswords();
  if (mode != RunMode::Install) return reportStatus;
  const int status = ExitStatusOfRun();
  ReportOutcome(OutcomeOfRun(InstallPath));
  return status;
}

}  // namespace sfx
