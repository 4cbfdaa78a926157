/* Lists the controls of a top-level window of another program under the same Wine session:
 * one line per child window, "<id>\t<class>\t<text>", the text in UTF-8 with CR and LF
 * written as \r and \n. With a control id, prints instead the number of lines that edit
 * control lays its text out in. Exits with 1 when no window has the caption given (or no
 * control the id).
 *
 *   wintext.exe <caption> [<id>]
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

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
  if (argc != 2 && argc != 3) {
    fputs("usage: wintext <caption> [<id>]\n", stderr);
    return 2;
  }
  wchar_t caption[512];
  MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, caption, 512);
  HWND window = FindWindowW(NULL, caption);
  if (!window) return 1;
  if (argc == 3) {
    /* The lines the edit control lays its text out in (EM_GETLINECOUNT). */
    HWND control = GetDlgItem(window, atoi(argv[2]));
    if (!control) return 1;
    printf("%d\n", (int)SendMessageW(control, EM_GETLINECOUNT, 0, 0));
    fflush(stdout);
    return 0;
  }
  EnumChildWindows(window, ListControl, 0);
  fflush(stdout);
  return 0;
}
