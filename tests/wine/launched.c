/* The program an installer starts after installing: writes "launched.txt" into its current
 * folder, holding its command line, that folder and its own path on three lines (UTF-8), so a
 * test can tell that it ran, with which arguments, where, and which copy of it ran. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static void WriteLine(HANDLE file, const wchar_t* text) {
  char line[4 * MAX_PATH + 4];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof line - 1, NULL, NULL);
  if (length < 1) length = 1;
  line[length - 1] = '\n';
  DWORD written;
  WriteFile(file, line, (DWORD)length, &written, NULL);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR unused, int show) {
  (void)instance;
  (void)previous;
  (void)unused;
  (void)show;
  /* The arguments: the command line after the program, as WinMain's would be. */
  const wchar_t* arguments = GetCommandLineW();
  const BOOL quoted = *arguments == L'"';
  if (quoted) ++arguments;
  while (*arguments && (quoted ? *arguments != L'"' : *arguments != L' ' && *arguments != L'\t')) ++arguments;
  if (quoted && *arguments) ++arguments;
  while (*arguments == L' ' || *arguments == L'\t') ++arguments;
  wchar_t folder[MAX_PATH + 1];
  wchar_t program[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, folder);
  program[GetModuleFileNameW(NULL, program, MAX_PATH)] = L'\0';
  HANDLE file = CreateFileW(L"launched.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  WriteLine(file, arguments);
  WriteLine(file, folder);
  WriteLine(file, program);
  CloseHandle(file);
  return 0;
}
