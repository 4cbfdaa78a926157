// Texts between the program (UTF-8) and the system (UTF-16, or its code page), and the one
// folder of the run below the temporary folder. Links are never made here.
#include <cstdlib>

#include "platform/win32/win32_internal.h"

namespace sfx {

namespace {

// `text` in `codePage` as UTF-16, in a block the caller frees.
wchar_t* WideFrom(UINT codePage, const char* text) {
  const int count = ::MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  auto* wide = static_cast<wchar_t*>(std::malloc((static_cast<size_t>(count) + 1) * sizeof(wchar_t)));
  if (!wide) std::abort();
  wide[0] = L'\0';
  ::MultiByteToWideChar(codePage, 0, text, -1, wide, count);
  return wide;
}

}  // namespace

namespace win32 {

wchar_t* WideFromUtf8(const char* text) { return WideFrom(CP_UTF8, text); }

uint32_t Utf8Into(const wchar_t* wide, char* buffer, uint32_t size) {
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || static_cast<uint32_t>(needed) > size) {
    if (size > 0) buffer[0] = '\0';
    return needed > 0 ? static_cast<uint32_t>(needed) : 0;
  }
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, needed, nullptr, nullptr);
  return static_cast<uint32_t>(needed - 1);
}

}  // namespace win32

uint32_t NativeToUtf8(const char* text, char* buffer, uint32_t size) {
  wchar_t* wide = WideFrom(CP_ACP, text);
  const uint32_t length = win32::Utf8Into(wide, buffer, size);
  std::free(wide);
  return length;
}

bool CompareStringOrdinal(const char* first, const char* second) {
  wchar_t* a = win32::WideFromUtf8(first);
  wchar_t* b = win32::WideFromUtf8(second);
  const bool same = ::CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
  std::free(b);
  std::free(a);
  return same;
}

bool CreateSymbolicLinkA(const char*, const char*, uint32_t) { return false; }

}  // namespace sfx
