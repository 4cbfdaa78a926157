/* Lists the controls of a top-level window of another program under the same Wine session:
 * one line per child window, "<id>\t<class>\t<text>", the text in UTF-8 with CR and LF
 * written as \r and \n. Exits with 1 when no window has the caption given.
 *
 *   wintext.exe <caption>
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>

static void PutUtf8(const wchar_t* text) {
  char buffer[4 * 32768];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  for (int i = 0; i + 1 < n; ++i) {
    if (buffer[i] == '\r') {
      fputs("\\r", stdout);
    } else if (buffer[i] == '\n') {
      fputs("\\n", stdout);
    } else {
      fputc(buffer[i], stdout);
    }
  }
}

static BOOL CALLBACK ListControl(HWND control, LPARAM unused) {
  (void)unused;
  static wchar_t text[32768];
  wchar_t className[64];
  text[0] = 0;
  /* WM_GETTEXT is carried across processes; GetWindowText would not ask the control. */
  SendMessageW(control, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text);
  GetClassNameW(control, className, 64);
  printf("%d\t", GetDlgCtrlID(control));
  PutUtf8(className);
  fputc('\t', stdout);
  PutUtf8(text);
  fputc('\n', stdout);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: wintext <caption>\n", stderr);
    return 2;
  }
  wchar_t caption[512];
  MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, caption, 512);
  HWND window = FindWindowW(NULL, caption);
  if (!window) return 1;
  EnumChildWindows(window, ListControl, 0);
  fflush(stdout);
  return 0;
}
