// Conversions between platform.h's own types and the Win32 ones, shared by the files of the
// Windows backend; not part of platform.h. Every handle and window of platform.h is the Win32
// value itself (InvalidHandleValue is INVALID_HANDLE_VALUE, -1), so a conversion is a cast and
// never loses anything.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/platform.h"

namespace sfx::win32 {

inline HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)); }
inline FileHandle AsFileHandle(HANDLE handle) { return FileHandle(reinterpret_cast<intptr_t>(handle)); }

inline HANDLE AsHandle(FindHandle find) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(find)); }
inline FindHandle AsFindHandle(HANDLE handle) { return FindHandle(reinterpret_cast<intptr_t>(handle)); }

inline HINSTANCE AsInstance(ModuleInstance instance) {
  return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(instance));
}
inline ModuleInstance AsModuleInstance(HINSTANCE instance) {
  return ModuleInstance(reinterpret_cast<intptr_t>(instance));
}

inline HWND AsHwnd(Window window) { return reinterpret_cast<HWND>(window); }
inline Window AsWindow(HWND hwnd) { return reinterpret_cast<Window>(hwnd); }

// `text` (UTF-8) as UTF-16, in a block the caller frees with std::free.
wchar_t* WideFromUtf8(const char* text);
// `wide` as UTF-8 into `buffer` of `size` bytes, NUL-terminated; its length, or the size needed
// when it does not fit (the buffer then holds an empty text).
uint32_t Utf8Into(const wchar_t* wide, char* buffer, uint32_t size);
// Removes the run's own temporary folder (GetTempPathA) with everything in it, if one was made.
void RemoveRunFolder();

// The Win32 values platform.h repeats under its own names.
static_assert(GenericRead == GENERIC_READ && GenericWrite == GENERIC_WRITE);
static_assert(FileShareRead == FILE_SHARE_READ && FileShareWrite == FILE_SHARE_WRITE);
static_assert(CreateAlways == CREATE_ALWAYS && OpenExisting == OPEN_EXISTING && CreateNew == CREATE_NEW);
static_assert(MovefileReplaceExisting == MOVEFILE_REPLACE_EXISTING);
static_assert(FileAttributeNormal == FILE_ATTRIBUTE_NORMAL && FileBegin == FILE_BEGIN);
static_assert(InvalidSetFilePointer == INVALID_SET_FILE_POINTER);
static_assert(SwShow == SW_SHOW);
static_assert(WmSetText == WM_SETTEXT && WmInitDialog == WM_INITDIALOG && WmCommand == WM_COMMAND);
static_assert(BmGetCheck == BM_GETCHECK);
static_assert(LbAddString == LB_ADDSTRING && LbResetContent == LB_RESETCONTENT);
static_assert(LbSetSel == LB_SETSEL && LbGetSel == LB_GETSEL && LbGetText == LB_GETTEXT);
static_assert(LbGetTextLen == LB_GETTEXTLEN && LbGetCount == LB_GETCOUNT);
static_assert(LbGetSelCount == LB_GETSELCOUNT && LbFindStringExact == LB_FINDSTRINGEXACT);
static_assert(IdOk == IDOK && IdCancel == IDCANCEL && BstChecked == BST_CHECKED && LbErr == LB_ERR);
static_assert(MbOk == MB_OK && PmRemove == PM_REMOVE && GclHIcon == GCLP_HICON);
static_assert(SmCxScreen == SM_CXSCREEN && SmCyScreen == SM_CYSCREEN);
static_assert(SwpNoSize == SWP_NOSIZE && SwpNoZOrder == SWP_NOZORDER);

}  // namespace sfx::win32
