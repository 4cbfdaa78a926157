// The Windows backend's own promises, checked on Windows (under Wine in the test run): results
// brought to what platform.h states where the system's differ (texts that do not fit, paths
// cut short, failed reads), and the message record carried to the system and back.
//
// A console program that prints one line per failed check and exits with 1 when any failed.
// It is cross-built at test time from this file and the backend sources.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace sfx {
namespace {

// Raised by Check alone and read once at the end of main, where a value above 0 becomes "FAILED"
// and exit code 1.
int failures = 0;

// A failed check is printed and counted but does not stop the run, so later checks still run and
// must cope with what an earlier failure left behind.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what);
    ++failures;
  }
}

// CreateAlways makes the file or cuts an existing one to 0 bytes. The InvalidHandleValue passed as
// template means "no template": CreateFileA turns it into a null handle for the system.
FileHandle Create(const char* path) {
  return CreateFileA(path, GenericWrite, FileShareWrite, nullptr, CreateAlways, FileAttributeNormal,
                     InvalidHandleValue);
}

// OpenExisting fails on a missing file instead of making one, and the handle has read access only;
// the refused write in FilesReadWriteAndSeekAsPromised depends on that.
FileHandle Open(const char* path) {
  return CreateFileA(path, GenericRead, FileShareRead, nullptr, OpenExisting, FileAttributeNormal,
                     InvalidHandleValue);
}

void FilesReadWriteAndSeekAsPromised() {
  Check(Open("no such file.bin") == InvalidHandleValue, "opening a missing file fails");

  FileHandle out = Create("data.bin");
  Check(out != InvalidHandleValue, "a new file is created");
  uint32_t written = 0;
  Check(WriteFile(out, "0123456789", 10, &written, nullptr) && written == 10, "10 bytes written");
  Check(CloseHandle(out), "the written file closes");

  FileHandle in = Open("data.bin");
  Check(GetFileSize(in, nullptr) == 10, "the file holds 10 bytes");
  char buffer[16] = {};
  // Starts at a value no read here returns, so a count the call failed to store would show.
  uint32_t read = 99;
  Check(SetFilePointer(in, 4, nullptr, FileBegin) == 4, "a seek returns the new position");
  // Asked for 16 bytes from position 4 of 10, the read succeeds with 10 - 4 = 6. It leaves the
  // position at 10, which is what makes the next read return true with a count of 0.
  Check(ReadFile(in, buffer, 16, &read, nullptr) && read == 6 && std::memcmp(buffer, "456789", 6) == 0,
        "a read near the end returns the bytes left");
  Check(ReadFile(in, buffer, 16, &read, nullptr) && read == 0, "a read at the end returns 0 bytes");
  Check(SetFilePointer(in, -1, nullptr, FileBegin) == InvalidSetFilePointer && GetLastError() != 0,
        "a seek before the start fails with an error code");
  // `written` still holds 10 from the first write, so 0 here proves that a failing WriteFile
  // stores the count too.
  Check(WriteFile(in, "x", 1, &written, nullptr) == false && written == 0,
        "a write to a file open for reading fails and counts 0");
  Check(CloseHandle(in), "the read file closes");

  // The emptied data.bin stays on disk: the search table in FoldersAsPromised expects to find it.
  FileHandle again = Create("data.bin");
  Check(GetFileSize(again, nullptr) == 0, "creating an existing file cuts it to 0 bytes");
  CloseHandle(again);
}

void FoldersAsPromised() {
  Check(!CreateDirectoryA("missing parent\\child", nullptr), "a folder whose parent is missing fails");
  // Creation fails for a folder that exists, so the test has to start in a directory without
  // "folder". The searches and the change of current folder below use it.
  Check(CreateDirectoryA("folder", nullptr), "a folder is created");
  // Both ways of FindFirstFileA are covered: a pattern ending in "*.*" starts a real search, while
  // another name is only asked for its attributes and yields a null handle when it exists. Null
  // differs from InvalidFindHandle, and FindClose accepts it.
  struct {
    const char* pattern;
    bool found;
  } const searches[] = {
      {"folder\\*.*", true},   // every folder lists "."
      {"folder", true},
      {"data.bin", true},
      {"missing\\*.*", false},
      {"missing", false},
  };
  for (const auto& s : searches) {
    // FindFirstFileA leaves this record unfilled; only the returned handle tells the result.
    FindData data;
    FindHandle find = FindFirstFileA(s.pattern, &data);
    Check((find != InvalidFindHandle) == s.found, s.pattern);
    if (find != InvalidFindHandle) FindClose(find);
  }

  // Filled with 'x' so that an empty text can only come from the call. The first GetTempPathA call
  // also makes the run's folder, even though its path does not fit here.
  char small[2] = {'x', 'x'};
  Check(GetTempPathA(2, small) > 2 && small[0] == '\0', "a temporary path that does not fit leaves an empty text");
  char temp[256];
  char small2[256];
  uint32_t length = GetTempPathA(256, temp);
  Check(length > 0 && length < 256 && temp[length - 1] == '\\', "the temporary path ends in a backslash");
  // The last 14 characters are the parent's backslash, "sfx-", 8 hex digits and the closing
  // backslash: 1 + 4 + 8 + 1.
  Check(length > 14 && std::strncmp(temp + length - 14, "\\sfx-", 5) == 0 && GetTempPathA(256, small2) == length,
        "the temporary folder is one made for the run, the same at every call");
  char inside[300];
  std::snprintf(inside, sizeof inside, "%sdocs", temp);
  FileHandle inTemp = CreateFileA(inside, GenericWrite, 0, nullptr, CreateAlways, FileAttributeNormal, InvalidHandleValue);
  // Opened with share mode 0, the file could not be deleted while this handle is open, and the
  // folder holding it could not be removed.
  CloseHandle(inTemp);
  // The folder's name stays recorded after removal, so a later GetTempPathA would return the same
  // path without making the folder again. The checks that need the folder therefore come before
  // this call.
  win32::RemoveRunFolder();
  FindData gone;
  Check(FindFirstFileA(temp, &gone) == InvalidFindHandle, "the run's folder is removed with what it holds");

  char here[256];
  uint32_t hereLength = GetCurrentDirectoryA(256, here);
  // When the text fits, the result leaves out the NUL; when it does not, the result counts it,
  // hence hereLength + 1.
  Check(GetCurrentDirectoryA(2, small) == hereLength + 1 && small[0] == '\0',
        "a current folder that does not fit gives the size needed and an empty text");
  Check(SetCurrentDirectoryA("folder"), "the current folder changes");
  char current[256];
  GetCurrentDirectoryA(256, current);
  // The comparison expects a starting folder without a trailing backslash, so not a drive's root.
  Check(std::strncmp(current, here, hereLength) == 0 && std::strcmp(current + hereLength, "\\folder") == 0,
        "the current folder is the one set");
  // The current folder belongs to the whole process, so it is put back for whatever runs next.
  SetCurrentDirectoryA(here);
}

void ProgramPathIsCutWithItsNul() {
  char full[261];
  uint32_t length = GetModuleFileNameA(ModuleInstance(0), full, 261);
  // The name is 16 characters long; the test program must be built as backend_test.exe for this to
  // hold.
  Check(length > 16 && std::strcmp(full + length - 16, "backend_test.exe") == 0, "the program's own path");
  char own[261];
  Check(GetModuleFileNameA(ProgramInstance(), own, 261) == length && std::strcmp(own, full) == 0,
        "the program instance names the same file");
  char cut[6];
  std::memset(cut, 'x', sizeof cut);
  // The system call itself succeeds, as it fills a buffer of MAX_PATH + 1 units. The path fails to
  // fit only as UTF-8 in 6 bytes, and GetModuleFileNameA turns that length into 0.
  Check(GetModuleFileNameA(ModuleInstance(0), cut, 6) == 0 && cut[0] == '\0',
        "a path that does not fit is no path: 0 and an empty text");
}

// Record stores here what it received, and MessagesTravelWhole compares it after dispatching.
WParam seenWParam;
LParam seenLParam;
UINT seenMessage;

// The result 42 lets the caller recognise this procedure's answer. Other messages must reach
// DefWindowProcA, since window creation fails when its first messages are not answered properly.
LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 7) {
    seenMessage = message;
    seenWParam = wParam;
    seenLParam = lParam;
    return 42;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void MessagesTravelWhole() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Record;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "sfxBackendTest";
  RegisterClassA(&windowClass);
  // A popup without caption or border gets exactly the size asked for, which the rectangle checks
  // below rely on.
  HWND hwnd = CreateWindowA("sfxBackendTest", "", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr, windowClass.hInstance, nullptr);
  Window window = win32::AsWindow(hwnd);

  Message message;
  while (PeekMessageA(&message, nullptr, 0, 0, PmRemove)) DispatchMessageA(&message);
  // Both values need more than 32 bits, and the second is negative. Passed through a 32-bit field,
  // the first would come back as 0x12345678.
  const WParam wParam = WParam(0x8765432112345678ull);
  const LParam lParam = LParam(-0x123456789ll);
  PostMessageA(hwnd, WM_APP + 7, wParam, lParam);
  bool found = false;
  // Other messages met on the way are taken off the queue and dropped; the loop ends at the posted
  // one or when nothing waits.
  while (!found && PeekMessageA(&message, nullptr, 0, 0, PmRemove)) {
    found = message.message == WM_APP + 7;
    if (found) {
      Check(message.window == window && message.wParam == wParam && message.lParam == lParam,
            "a waiting message arrives whole");
      TranslateMessage(&message);
      Check(DispatchMessageA(&message) == 42, "dispatching returns the window procedure's result");
    }
  }
  // With an empty queue the checks inside the loop would never run, so the arrival itself is
  // checked here.
  Check(found, "a posted message is waiting");
  Check(seenMessage == WM_APP + 7 && seenWParam == wParam && seenLParam == lParam,
        "the window procedure gets the message as it was posted");
  Check(!PeekMessageA(&message, nullptr, WM_APP + 7, WM_APP + 7, PmRemove), "no message waits afterwards");

  // For a child window the menu argument carries the control's identifier, here 101.
  HWND edit = CreateWindowA("EDIT", "", WS_CHILD, 0, 0, 100, 20, hwnd, HMENU(101), windowClass.hInstance, nullptr);
  Check(GetDlgItem(window, 101) == win32::AsWindow(edit), "a control is found by its identifier");
  SendMessageA(GetDlgItem(window, 101), WmSetText, 0, reinterpret_cast<LParam>("c:\\kvr\\libri"));
  char text[7];
  // Capacity 7 leaves room for 6 characters and the NUL, so the 12-character text is cut to
  // "c:\kvr".
  Check(GetDlgItemTextA(window, 101, text, 7) == 6 && std::strcmp(text, "c:\\kvr") == 0,
        "a control's text is cut to capacity - 1 characters and a NUL");

  Rect rect;
  Check(GetWindowRect(window, &rect) && rect.right - rect.left == 100 && rect.bottom - rect.top == 50,
        "the window's rectangle");
  // SwpNoSize makes the system ignore the 0 by 0 size, so the corner at 30, 40 gives 30 + 100 =
  // 130 and 40 + 50 = 90.
  Check(SetWindowPos(window, nullptr, 30, 40, 0, 0, SwpNoSize | SwpNoZOrder) && GetWindowRect(window, &rect) &&
            rect.left == 30 && rect.top == 40 && rect.right == 130 && rect.bottom == 90,
        "a move keeps the size");
  DestroyWindow(hwnd);
}

}  // namespace

int ProgramMain() { return 0; }

}  // namespace sfx

namespace sfx {
namespace {

// Names are UTF-8: a file, a folder and the current folder carry characters that no ANSI code
// page holds together (e acute, Japanese); the same name through the wide API finds them. A
// name holding a wildcard character is looked up as it is, never as a pattern; names compare
// as Windows compares them.
void Utf8NamesKeepTheirCharacters() {
  const char folder[] = "caff\xC3\xA8 \xE6\x97\xA5\xE6\x9C\xAC";
  const char file[] = "caff\xC3\xA8 \xE6\x97\xA5\xE6\x9C\xAC\\\xE3\x83\x8E\xE3\x83\xBC\xE3\x83\x88.txt";
  // The folder is not removed at the end, so the test must start where it does not exist yet.
  Check(CreateDirectoryA(folder, nullptr), "a folder with a UTF-8 name is made");
  FileHandle out = Create(file);
  Check(out != InvalidHandleValue, "a file with a UTF-8 name is made");
  CloseHandle(out);
  FindData data;
  const FindHandle found = FindFirstFileA(file, &data);
  Check(found != InvalidFindHandle, "the UTF-8 name is found again");
  if (found != InvalidFindHandle) FindClose(found);
  Check(SetCurrentDirectoryA(".") && GetCurrentDirectoryA(0, nullptr) > 0, "the current folder is read");
  WIN32_FIND_DATAW wide;
  // The same name as `file`, spelled in UTF-16 and looked up without the backend, so an error made
  // alike in creating and finding would still show.
  const HANDLE search = ::FindFirstFileW(L"caff\u00e8 \u65e5\u672c\\\u30ce\u30fc\u30c8.txt", &wide);
  Check(search != INVALID_HANDLE_VALUE, "the wide API sees the real name");
  if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
  Check(DeleteFileA(file), "the UTF-8 name is deleted");
  FileHandle before = Create("before.txt");
  CloseHandle(before);
  // before.txt must exist at this point: taken as a pattern, the '?' would match its 'f' and the
  // search would succeed.
  Check(FindFirstFileA("be?ore.txt", &data) == InvalidFindHandle, "a '?' in a name is no wildcard");
  Check(FindFirstFileA("BEFORE.TXT", &data) != InvalidFindHandle, "a plain name is found in any case");
  DeleteFileA("before.txt");
  Check(CompareStringOrdinal("C:\\KVR\\Zant\xC3\x80.exe", "c:\\kvr\\zant\xC3\xA0.exe"),
        "names differing in case, accented letters too, are the same file");
  // U+FF41 is a separate character that a best-fit conversion to a code page could turn into a
  // plain "a", making the two names equal.
  Check(!CompareStringOrdinal("zanta.exe", "zant\xEF\xBD\x81.exe"), "a fullwidth letter is another name");

  char converted[8];
  // The single byte E9 becomes the two bytes C3 A9, so 4 bytes grow to 5; the NUL is not counted.
  Check(NativeToUtf8("caf\xE9", converted, sizeof converted) == 5 && std::strcmp(converted, "caf\xC3\xA9") == 0,
        "code page 1252 text is brought to UTF-8");
  // Room for 5 bytes lacks one for the NUL, so the result is the 6 bytes needed. `converted` still
  // holds the previous text, which shows that the call empties it.
  Check(NativeToUtf8("caf\xE9", converted, 5) == 6 && converted[0] == '\0',
        "a conversion that does not fit leaves an empty text and asks for the room");
}

}  // namespace
}  // namespace sfx

int main() {
  sfx::Utf8NamesKeepTheirCharacters();
  sfx::FilesReadWriteAndSeekAsPromised();
  sfx::FoldersAsPromised();
  sfx::ProgramPathIsCutWithItsNul();
  sfx::MessagesTravelWhole();
  std::printf("%s\n", sfx::failures ? "FAILED" : "PASSED");
  return sfx::failures ? 1 : 0;
}
