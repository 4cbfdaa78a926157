// Names marked UTF-8 on Windows: the encoding state that the file, folder and window operations
// consult, and the conversions they share. Links are never made here.
#include <cstdlib>

#include "platform/win32/win32_internal.h"

namespace sfx {

namespace {

NameEncoding Encoding = NameEncoding::Native;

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

bool NamesAreUtf8() { return Encoding == NameEncoding::Utf8; }

wchar_t* WideFromUtf8(const char* text) { return WideFrom(CP_UTF8, text); }

uint32_t NarrowInto(UINT codePage, const wchar_t* wide, char* buffer, uint32_t size) {
  const int needed = ::WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || static_cast<uint32_t>(needed) > size) {
    if (size > 0) buffer[0] = '\0';
    return needed > 0 ? static_cast<uint32_t>(needed) : 0;
  }
  ::WideCharToMultiByte(codePage, 0, wide, -1, buffer, needed, nullptr, nullptr);
  return static_cast<uint32_t>(needed - 1);
}

}  // namespace win32

void SetNameEncoding(NameEncoding encoding) { Encoding = encoding; }

uint32_t NativeToUtf8(const char* text, char* buffer, uint32_t size) {
  wchar_t* wide = WideFrom(CP_ACP, text);
  const uint32_t length = win32::NarrowInto(CP_UTF8, wide, buffer, size);
  std::free(wide);
  return length;
}

bool CreateSymbolicLinkA(const char*, const char*, uint32_t) { return false; }

}  // namespace sfx
