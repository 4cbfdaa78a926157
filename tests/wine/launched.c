/* The program an installer starts after installing: writes "launched.txt" into its current
 * folder, holding its command line and that folder on two lines, so a test can tell that it
 * ran, with which arguments, and where. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  char folder[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
  HANDLE file = CreateFileA("launched.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written;
  WriteFile(file, arguments, lstrlenA(arguments), &written, NULL);
  WriteFile(file, "\n", 1, &written, NULL);
  WriteFile(file, folder, length, &written, NULL);
  WriteFile(file, "\n", 1, &written, NULL);
  CloseHandle(file);
  return 0;
}
