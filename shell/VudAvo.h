// The program: ProgramMain (declared in platform/platform.h) runs the installer once.
//
// It resets the state of every module, opens its own executable (GetModuleFileNameA) read-only
// as ArchiveHandle, builds CrcTable, runs the modal "MainDialog" with MainDialogProc, then
// closes ArchiveHandle and releases the table. When the executable cannot be opened it shows
// the path as text with the caption "Impossibile aprire..." and runs no dialog; when it cannot
// be closed it shows "Errore chiudendo..." (caption ErrorCaption). It always returns 0.
#pragma once

#include "platform/platform.h"

namespace sfx {

// Puts every module's process-wide state back to its value at program start.
void ResetProgramState();

}  // namespace sfx
