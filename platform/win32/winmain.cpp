// The Windows process entry: the program takes no arguments and ends with ProgramMain's status.
#include "platform/win32/win32_internal.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return sfx::ProgramMain(); }
