// Files, folders, the process and its program on Windows: each operation is the ANSI entry
// point of the same name, with its results brought to what platform.h promises. While names are
// UTF-8 (SetNameEncoding), the operations that take a path use the wide entry point instead.
#include <cstdlib>

#include "platform/win32/win32_internal.h"

namespace sfx {

using win32::AsFileHandle;
using win32::AsFindHandle;
using win32::AsHandle;
using win32::AsInstance;
using win32::NamesAreUtf8;
using win32::WideFromUtf8;

namespace {

// The length a filling call returned, with the buffer emptied when the text did not fit: the
// system leaves such a buffer's contents unspecified.
uint32_t FittedLength(DWORD length, char* buffer, uint32_t size) {
  if (length >= size && size > 0) buffer[0] = '\0';
  return length;
}

}  // namespace

FileHandle CreateFileA(const char* path, uint32_t access, uint32_t shareMode, void* security,
                       uint32_t disposition, uint32_t attributes, FileHandle templateFile) {
  auto* attributesOfSecurity = static_cast<SECURITY_ATTRIBUTES*>(security);
  HANDLE model = AsHandle(templateFile) == INVALID_HANDLE_VALUE ? nullptr : AsHandle(templateFile);
  if (!NamesAreUtf8()) {
    return AsFileHandle(::CreateFileA(path, access, shareMode, attributesOfSecurity, disposition, attributes, model));
  }
  wchar_t* wide = WideFromUtf8(path);
  HANDLE file = ::CreateFileW(wide, access, shareMode, attributesOfSecurity, disposition, attributes, model);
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
  if (!NamesAreUtf8()) return ::DeleteFileA(path) != FALSE;
  wchar_t* wide = WideFromUtf8(path);
  const bool deleted = ::DeleteFileW(wide) != FALSE;
  std::free(wide);
  return deleted;
}

bool MoveFileExA(const char* existing, const char* newName, uint32_t flags) {
  if (!NamesAreUtf8()) return ::MoveFileExA(existing, newName, flags) != FALSE;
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
  if (!NamesAreUtf8()) {
    WIN32_FIND_DATAA found;
    return AsFindHandle(::FindFirstFileA(pattern, &found));
  }
  WIN32_FIND_DATAW found;
  wchar_t* wide = WideFromUtf8(pattern);
  HANDLE search = ::FindFirstFileW(wide, &found);
  std::free(wide);
  return AsFindHandle(search);
}

bool FindClose(FindHandle find) { return ::FindClose(AsHandle(find)) != FALSE; }

bool CreateDirectoryA(const char* path, void* security) {
  auto* attributes = static_cast<SECURITY_ATTRIBUTES*>(security);
  if (!NamesAreUtf8()) return ::CreateDirectoryA(path, attributes) != FALSE;
  wchar_t* wide = WideFromUtf8(path);
  const bool created = ::CreateDirectoryW(wide, attributes) != FALSE;
  std::free(wide);
  return created;
}

uint32_t GetTempPathA(uint32_t size, char* buffer) {
  return FittedLength(::GetTempPathA(size, buffer), buffer, size);
}

uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer) {
  if (!NamesAreUtf8()) return FittedLength(::GetCurrentDirectoryA(size, buffer), buffer, size);
  wchar_t wide[MAX_PATH + 1];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, wide);
  if (length == 0 || length > MAX_PATH) return FittedLength(0, buffer, size);
  return win32::NarrowInto(CP_UTF8, wide, buffer, size);
}

bool SetCurrentDirectoryA(const char* path) { return ::SetCurrentDirectoryA(path) != FALSE; }

uint32_t WinExec(const char* commandLine, uint32_t show) {
  if (!NamesAreUtf8()) return ::WinExec(commandLine, show);
  // WinExec takes the code page only: a UTF-8 command is brought to it, which keeps every name
  // the code page can spell.
  wchar_t* wide = WideFromUtf8(commandLine);
  const uint32_t size = win32::NarrowInto(CP_ACP, wide, nullptr, 0);
  char* narrow = static_cast<char*>(std::malloc(size + 1));
  if (!narrow) std::abort();
  win32::NarrowInto(CP_ACP, wide, narrow, size + 1);
  const uint32_t result = ::WinExec(narrow, show);
  std::free(narrow);
  std::free(wide);
  return result;
}

StartResult StartInstalledProgram(const char* commandLine, const char*, const char* folder) {
  if (!SetCurrentDirectoryA(folder)) return StartResult::Failed;
  return WinExec(commandLine, SwShow) > 31 ? StartResult::Started : StartResult::Failed;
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
  if (size == 0) return 0;
  DWORD length = ::GetModuleFileNameA(AsInstance(module), buffer, size);
  // Older systems leave a truncated path without its NUL.
  if (length >= size) length = size - 1;
  buffer[length] = '\0';
  return length;
}

}  // namespace sfx
