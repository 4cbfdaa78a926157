// Files, folders, the process and its program on Windows: each operation is the wide entry
// point of the same effect, its texts UTF-8 on our side and UTF-16 on the system's, so that every
// name keeps its characters and none is ever looked up in a best-fit form of the code page.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/win32/win32_internal.h"

namespace sfx {

using win32::AsFileHandle;
using win32::AsFindHandle;
using win32::AsHandle;
using win32::WideFromUtf8;

namespace {

// The length a filling call returned, with the buffer emptied when the text did not fit: the
// system leaves such a buffer's contents unspecified.
uint32_t FittedLength(DWORD length, char* buffer, uint32_t size) {
  if (length >= size && size > 0) buffer[0] = '\0';
  return length;
}

// A folder or file path the system fills in (`fill` given a buffer of MAX_PATH + 1 units),
// as UTF-8 into `buffer`.
template <typename Fill>
uint32_t FilledPath(Fill fill, char* buffer, uint32_t size) {
  wchar_t wide[MAX_PATH + 1];
  const DWORD length = fill(wide, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return FittedLength(0, buffer, size);
  return win32::Utf8Into(wide, buffer, size);
}

}  // namespace

FileHandle CreateFileA(const char* path, uint32_t access, uint32_t shareMode, void* security,
                       uint32_t disposition, uint32_t attributes, FileHandle templateFile) {
  HANDLE model = AsHandle(templateFile) == INVALID_HANDLE_VALUE ? nullptr : AsHandle(templateFile);
  wchar_t* wide = WideFromUtf8(path);
  HANDLE file = ::CreateFileW(wide, access, shareMode, static_cast<SECURITY_ATTRIBUTES*>(security), disposition,
                              attributes, model);
  std::free(wide);
  return AsFileHandle(file);
}

bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* countRead, void* overlapped) {
  DWORD done = 0;
  BOOL ok = ::ReadFile(AsHandle(file), buffer, count, &done, static_cast<OVERLAPPED*>(overlapped));
  if (countRead) *countRead = ok ? done : 0;
  return ok != FALSE;
}

bool DeleteFileA(const char* path) {
  wchar_t* wide = WideFromUtf8(path);
  const bool deleted = ::DeleteFileW(wide) != FALSE;
  std::free(wide);
  return deleted;
}

bool MoveFileExA(const char* existing, const char* newName, uint32_t flags) {
  wchar_t* from = WideFromUtf8(existing);
  wchar_t* to = WideFromUtf8(newName);
  const bool moved = ::MoveFileExW(from, to, flags) != FALSE;
  std::free(to);
  std::free(from);
  return moved;
}
bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* countWritten,
               void* overlapped) {
  DWORD done = 0;
  BOOL ok = ::WriteFile(AsHandle(file), buffer, count, &done, static_cast<OVERLAPPED*>(overlapped));
  if (countWritten) *countWritten = ok ? done : 0;
  return ok != FALSE;
}

uint32_t SetFilePointer(FileHandle file, int32_t distance, int32_t* distanceHigh, uint32_t method) {
  LONG high = distanceHigh ? *distanceHigh : 0;
  DWORD position = ::SetFilePointer(AsHandle(file), distance, distanceHigh ? &high : nullptr, method);
  if (distanceHigh) *distanceHigh = high;
  return position;
}

uint32_t GetLastError() { return ::GetLastError(); }

uint32_t GetFileSize(FileHandle file, uint32_t* sizeHigh) {
  DWORD high = 0;
  DWORD low = ::GetFileSize(AsHandle(file), &high);
  if (sizeHigh) *sizeHigh = high;
  return low;
}

bool CloseHandle(FileHandle file) { return ::CloseHandle(AsHandle(file)) != FALSE; }

bool SetFileAttributesFromEntry(FileHandle file, const EntryAttributes& attributes) {
  FILETIME modified;
  if (attributes.HasUnixTime) {
    // A FILETIME counts 100 ns steps from 1601-01-01, 11,644,473,600 s before 1970.
    const uint64_t ticks = (attributes.UnixTime + 11644473600ull) * 10000000ull;
    modified.dwLowDateTime = static_cast<DWORD>(ticks);
    modified.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  } else {
    FILETIME local;
    if (!::DosDateTimeToFileTime(attributes.DosDate, attributes.DosTime, &local) ||
        !::LocalFileTimeToFileTime(&local, &modified)) {
      return false;
    }
  }
  return ::SetFileTime(AsHandle(file), nullptr, nullptr, &modified) != FALSE;
}

FindHandle FindFirstFileA(const char* pattern, FindData* /*data*/) {
  wchar_t* wide = WideFromUtf8(pattern);
  const size_t length = std::wcslen(wide);
  HANDLE search = INVALID_HANDLE_VALUE;
  if (length >= 3 && std::wcscmp(wide + length - 3, L"*.*") == 0) {
    WIN32_FIND_DATAW found;
    search = ::FindFirstFileW(wide, &found);
  } else if (::GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES) {
    // The name itself, never a pattern: '?' and '*' in it are characters, not wildcards.
    search = nullptr;
  }
  std::free(wide);
  return AsFindHandle(search);
}

bool FindClose(FindHandle find) { return AsHandle(find) == nullptr || ::FindClose(AsHandle(find)) != FALSE; }

bool CreateDirectoryA(const char* path, void* security) {
  wchar_t* wide = WideFromUtf8(path);
  const bool created = ::CreateDirectoryW(wide, static_cast<SECURITY_ATTRIBUTES*>(security)) != FALSE;
  std::free(wide);
  return created;
}

uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer) {
  return FilledPath([](wchar_t* wide, DWORD room) { return ::GetCurrentDirectoryW(room, wide); }, buffer, size);
}

bool SetCurrentDirectoryA(const char* path) {
  wchar_t* wide = WideFromUtf8(path);
  const bool set = ::SetCurrentDirectoryW(wide) != FALSE;
  std::free(wide);
  return set;
}

namespace {

// Folder of the run below the temporary folder, with its separator; empty until made.
wchar_t RunFolder[MAX_PATH + 1];

bool StartProcess(const wchar_t* program, const char* commandLine, const wchar_t* folder) {
  wchar_t* line = WideFromUtf8(commandLine);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process;
  const bool started = ::CreateProcessW(program, line, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process);
  std::free(line);
  if (!started) return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

void RemoveTree(wchar_t* path, size_t length) {
  std::wcscpy(path + length, L"*");
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(path, &found);
  for (bool more = search != INVALID_HANDLE_VALUE; more; more = ::FindNextFileW(search, &found)) {
    const size_t name = std::wcslen(found.cFileName);
    if (found.cFileName[0] == L'.' && (name == 1 || (name == 2 && found.cFileName[1] == L'.'))) continue;
    if (length + name + 2 > MAX_PATH) continue;
    std::wcscpy(path + length, found.cFileName);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      std::wcscpy(path + length + name, L"\\");
      RemoveTree(path, length + name + 1);
    } else {
      ::DeleteFileW(path);
    }
  }
  if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
  path[length] = L'\0';
  ::RemoveDirectoryW(path);
}

}  // namespace

uint32_t GetTempPathA(uint32_t size, char* buffer) {
  // A folder of this run's own, so that no file of the user's is ever met, overwritten or
  // removed there; a name that is taken is never used.
  for (uint32_t tries = 0; RunFolder[0] == L'\0' && tries < 16; ++tries) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length + 14 > MAX_PATH) return FittedLength(0, buffer, size);
    const DWORD unique = ::GetTickCount() * 2654435761u ^ ::GetCurrentProcessId() * 40503u ^ tries;
    wchar_t* name = folder + length;
    std::wcscpy(name, L"sfx-");
    for (int digit = 0; digit < 8; ++digit) name[4 + digit] = L"0123456789abcdef"[unique >> (28 - 4 * digit) & 0xF];
    std::wcscpy(name + 12, L"\\");
    if (::CreateDirectoryW(folder, nullptr)) std::wcscpy(RunFolder, folder);
  }
  if (RunFolder[0] == L'\0') return FittedLength(0, buffer, size);
  return win32::Utf8Into(RunFolder, buffer, size);
}

void win32::RemoveRunFolder() {
  if (RunFolder[0] != L'\0') RemoveTree(RunFolder, std::wcslen(RunFolder));
}

uint32_t WinExec(const char* commandLine, uint32_t /*show*/) {
  // A program named by the command alone is a system command: looked for in the system folder,
  // then on PATH, never in the installer's folder or the current one. One with a folder or a
  // drive is no such command.
  const char* start = commandLine;
  while (*start == ' ' || *start == '\t') ++start;
  const bool quoted = *start == '"';
  if (quoted) ++start;
  const char* end = start;
  while (*end && (quoted ? *end != '"' : *end != ' ' && *end != '\t')) ++end;
  char* name = static_cast<char*>(std::malloc(static_cast<size_t>(end - start) + 1));
  if (!name) std::abort();
  std::memcpy(name, start, static_cast<size_t>(end - start));
  name[end - start] = '\0';
  wchar_t* program = WideFromUtf8(name);
  std::free(name);
  uint32_t result = 0;
  if (program[0] && !std::wcspbrk(program, L"\\/:")) {
    wchar_t folders[2 * MAX_PATH + 2];
    DWORD length = ::GetSystemDirectoryW(folders, MAX_PATH);
    folders[length++] = L';';
    const DWORD path = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    auto* search = static_cast<wchar_t*>(std::malloc((length + path + 1) * sizeof(wchar_t)));
    if (!search) std::abort();
    std::memcpy(search, folders, length * sizeof(wchar_t));
    search[length] = L'\0';
    ::GetEnvironmentVariableW(L"PATH", search + length, path);
    // Only the folders PATH names by a full path ("X:\..." or "\\server\..."): an empty or
    // relative entry would be taken from the current folder.
    wchar_t* kept = search + length;
    for (const wchar_t* entry = kept;;) {
      const wchar_t* end = entry;
      while (*end && *end != L';') ++end;
      const bool last = *end == L'\0';
      const bool full = (entry[0] && entry[1] == L':' && (entry[2] == L'\\' || entry[2] == L'/')) ||
                        (entry[0] == L'\\' && entry[1] == L'\\');
      if (full) {
        std::memmove(kept, entry, static_cast<size_t>(end - entry) * sizeof(wchar_t));
        kept += end - entry;
        *kept++ = L';';
      }
      if (last) break;
      entry = end + 1;
    }
    *kept = L'\0';
    wchar_t found[MAX_PATH + 1];
    const DWORD foundLength = ::SearchPathW(search, program, L".exe", MAX_PATH + 1, found, nullptr);
    if (foundLength > 0 && foundLength <= MAX_PATH && StartProcess(found, commandLine, nullptr)) result = 32;
    std::free(search);
  }
  std::free(program);
  return result;
}

StartResult StartInstalledProgram(const char* commandLine, const char* program, const char* folder) {
  // By its full path alone: the system searches nothing for a program named so.
  wchar_t* relative = WideFromUtf8(program);
  wchar_t full[MAX_PATH + 1];
  const DWORD length = ::GetFullPathNameW(relative, MAX_PATH + 1, full, nullptr);
  std::free(relative);
  wchar_t* wideFolder = WideFromUtf8(folder);
  const bool started = length > 0 && length <= MAX_PATH && StartProcess(full, commandLine, wideFolder);
  std::free(wideFolder);
  return started ? StartResult::Started : StartResult::Failed;
}

bool IsPrivateToUser(const char*) { return true; }

void ConfineWritesBelow(const char*) {}

bool TakeTypedFolder(char*, uint32_t) { return true; }

void ReportOutcome(const RunOutcome&) {}

// The Windows stub reads no command line.
RunMode RequestedRunMode() { return RunMode::Install; }
bool MayStartProgram() { return true; }
void WriteReportLine(const char*) {}
void WriteReportProblem(const char*) {}
void WriteReportRecord(const char*, uint32_t) {}
ListFormat RequestedListFormat() { return ListFormat::Table; }

void ShowProgress(uint32_t, uint32_t) {}
void NotePasswordRefused(int32_t) {}
void NoteQuestionSubject(const char*) {}

ModuleInstance ProgramInstance() { return win32::AsModuleInstance(::GetModuleHandleA(nullptr)); }

uint32_t GetModuleFileNameA(ModuleInstance module, char* buffer, uint32_t size) {
  const HMODULE instance = win32::AsInstance(module);
  const uint32_t length = FilledPath(
      [instance](wchar_t* wide, DWORD room) {
        const DWORD filled = ::GetModuleFileNameW(instance, wide, room);
        // A path that filled the buffer may have been cut: it counts as none.
        return filled >= room ? 0 : filled;
      },
      buffer, size);
  return length < size ? length : 0;
}

}  // namespace sfx
