// The program: ProgramMain (declared in platform/platform.h) runs the installer once.
//
// It resets every module's process-wide state (so a process may run the installer several
// times), opens its own executable read-only as ArchiveHandle, builds CrcTable and runs the
// modal "MainDialog" (or, when the user asked for a listing or a check, RequestedRunMode,
// ListArchive or CheckArchive of Inspect.h in its place); then it closes ArchiveHandle,
// releases the table, removes the licence
// copy of the run and wipes the password buffers. Its result is the exit status of the run
// (archive/outcome.h), or the report's status after a listing or a check, which tells no
// outcome line.
//
// Errors: an executable that cannot be opened, or whose path does not fit the largest buffer
// the platform allows (it is never cut), shows the path as text with the caption "Impossibile
// aprire..." and runs no dialog (status Damaged); a close that fails shows "Errore
// chiudendo..." (caption ErrorCaption) and changes nothing else.
#pragma once

#include "platform/platform.h"

namespace sfx {

// Puts every module's process-wide state back to its value at program start.
void ResetProgramState();

}  // namespace sfx
