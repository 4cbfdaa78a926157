// The Windows process entry. The stub is linked without the C runtime's start files, whose
// start code, thread-local and pseudo-relocation support would take several KiB of an image
// that must stay within 48 KiB; the program reads no arguments and needs none of it. What the
// start files would still have done is done here: the global objects are constructed, in the
// order the C runtime constructs them (the linker's list, last entry first), and the process
// ends with ProgramMain's status, once the run's own temporary folder is gone. Global
// destructors are not run: everything they would free goes with the process, so registering
// them does nothing.
#include "platform/win32/win32_internal.h"

using Constructor = void (*)();

// The linker's list of the global constructors: a -1 count, the entries, and a null.
extern "C" Constructor __CTOR_LIST__[];

extern "C" int atexit(void (*)()) { return 0; }

extern "C" void StubStart() {
  Constructor* last = __CTOR_LIST__ + 1;
  while (*last) ++last;
  while (--last > __CTOR_LIST__) (*last)();
  const int status = sfx::ProgramMain();
  sfx::win32::RemoveRunFolder();
  ::ExitProcess(static_cast<UINT>(status));
}
