// Dialogs, controls, messages and window placement on Windows: the real user32 calls, with
// our dialog procedures reached through one forwarding procedure. Texts set and shown are UTF-8
// and go through the wide entry points.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/win32/win32_internal.h"

namespace sfx {

using win32::AsHwnd;
using win32::AsInstance;
using win32::AsWindow;

namespace {

// What DialogBoxParamA hands to the forwarding procedure through WM_INITDIALOG.
struct DialogStart {
  DialogProc procedure;
  LParam initParam;
};

// The dialog procedure of every dialog. Our procedures differ from DLGPROC in their types, so
// the system calls this one, which keeps the dialog's own procedure in the window's DWLP_USER
// slot from WM_INITDIALOG on and forwards every message to it. Messages that arrive before
// WM_INITDIALOG (WM_SETFONT) get the answer a procedure that ignores them gives: FALSE.
INT_PTR CALLBACK ForwardDialogMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* start = reinterpret_cast<const DialogStart*>(lParam);
    ::SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(start->procedure));
    return start->procedure(AsWindow(hwnd), message, wParam, start->initParam);
  }
  auto procedure = reinterpret_cast<DialogProc>(::GetWindowLongPtrA(hwnd, DWLP_USER));
  return procedure ? procedure(AsWindow(hwnd), message, wParam, lParam) : FALSE;
}

MSG AsMsg(const Message& message) {
  MSG msg{};
  msg.hwnd = AsHwnd(message.window);
  msg.message = message.message;
  msg.wParam = message.wParam;
  msg.lParam = message.lParam;
  msg.time = message.time;
  msg.pt.x = message.x;
  msg.pt.y = message.y;
  return msg;
}

}  // namespace

intptr_t DialogBoxParamA(ModuleInstance instance, const char* templateName, Window owner,
                         DialogProc procedure, LParam initParam) {
  DialogStart start{procedure, initParam};
  return ::DialogBoxParamA(AsInstance(instance), templateName, AsHwnd(owner), ForwardDialogMessage,
                           reinterpret_cast<LPARAM>(&start));
}

bool EndDialog(Window dialog, intptr_t result) { return ::EndDialog(AsHwnd(dialog), result) != FALSE; }

Window GetDlgItem(Window dialog, int id) { return AsWindow(::GetDlgItem(AsHwnd(dialog), id)); }

uint32_t GetDlgItemTextA(Window dialog, int id, char* buffer, int capacity) {
  return ::GetDlgItemTextA(AsHwnd(dialog), id, buffer, capacity);
}

uint32_t GetDlgItemTextW(Window dialog, int id, char* buffer, int capacity) {
  HWND control = ::GetDlgItem(AsHwnd(dialog), id);
  const int length = ::GetWindowTextLengthW(control);
  auto* wide = static_cast<wchar_t*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
  if (!wide) std::abort();
  wide[::GetWindowTextW(control, wide, length + 1)] = L'\0';
  const uint32_t copied = win32::Utf8Into(wide, buffer, static_cast<uint32_t>(capacity));
  std::free(wide);
  return copied;
}

void SetDlgItemTextCompacted(Window dialog, int id, const char* text, int32_t nameLength) {
  HWND control = ::GetDlgItem(AsHwnd(dialog), id);
  wchar_t* whole = win32::WideFromUtf8(text);
  const size_t length = std::wcslen(whole);
  const size_t name = static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, text, nameLength, nullptr, 0));
  auto* shown = static_cast<wchar_t*>(std::malloc((length + 4) * sizeof(wchar_t)));
  if (!shown) std::abort();
  // Keeps `kept` characters of the name, the first half and the last, the fewer the longer the
  // line: the control's line count is the measure, in the control's own font and margins.
  for (size_t kept = name;; --kept) {
    const size_t front = kept - kept / 2;
    const size_t back = name - kept / 2;
    // A character beyond the basic plane is kept or left out whole.
    if (kept > 0 && kept < name && (IS_HIGH_SURROGATE(whole[front - 1]) || IS_LOW_SURROGATE(whole[back]))) continue;
    wchar_t* at = shown + front;
    std::memcpy(shown, whole, front * sizeof(wchar_t));
    if (kept < name) {
      std::wcscpy(at, L"...");
      at += 3;
    }
    std::wcscpy(at, whole + back);
    ::SetWindowTextW(control, shown);
    if (kept == 0 || ::SendMessageA(control, EM_GETLINECOUNT, 0, 0) <= 1) break;
  }
  std::free(shown);
  std::free(whole);
}

LResult SendMessageA(Window window, uint32_t message, WParam wParam, LParam lParam) {
  HWND hwnd = AsHwnd(window);
  // Texts go through the wide messages as UTF-16, so that a list item comes back with the very
  // characters it went in with, whatever the code page.
  if (message == LB_GETTEXT || message == LB_GETTEXTLEN) {
    const LRESULT length = ::SendMessageW(hwnd, LB_GETTEXTLEN, wParam, 0);
    if (length == LB_ERR) return LB_ERR;
    auto* wide = static_cast<wchar_t*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
    if (!wide) std::abort();
    wide[::SendMessageW(hwnd, LB_GETTEXT, wParam, reinterpret_cast<LPARAM>(wide))] = L'\0';
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (message == LB_GETTEXT) win32::Utf8Into(wide, reinterpret_cast<char*>(lParam), static_cast<uint32_t>(size));
    std::free(wide);
    return size - 1;
  }
  if (message != WM_SETTEXT && message != LB_ADDSTRING && message != LB_FINDSTRINGEXACT) {
    return ::SendMessageA(hwnd, message, wParam, lParam);
  }
  wchar_t* wide = win32::WideFromUtf8(reinterpret_cast<const char*>(lParam));
  const LRESULT result = message == WM_SETTEXT ? ::SetWindowTextW(hwnd, wide)
                                               : ::SendMessageW(hwnd, message, wParam, reinterpret_cast<LPARAM>(wide));
  std::free(wide);
  return result;
}

Window SetFocus(Window window) { return AsWindow(::SetFocus(AsHwnd(window))); }

int MessageBoxA(Window owner, const char* text, const char* caption, uint32_t type) {
  wchar_t* wideText = win32::WideFromUtf8(text);
  wchar_t* wideCaption = win32::WideFromUtf8(caption);
  const int answer = ::MessageBoxW(AsHwnd(owner), wideText, wideCaption, type);
  std::free(wideCaption);
  std::free(wideText);
  return answer;
}

bool PeekMessageA(Message* message, Window window, uint32_t filterMin, uint32_t filterMax,
                  uint32_t removeFlags) {
  MSG msg;
  if (!::PeekMessageA(&msg, AsHwnd(window), filterMin, filterMax, removeFlags)) return false;
  *message = Message{AsWindow(msg.hwnd), msg.message, msg.wParam, msg.lParam,
                     static_cast<uint32_t>(msg.time), msg.pt.x, msg.pt.y};
  return true;
}

bool TranslateMessage(const Message* message) {
  MSG msg = AsMsg(*message);
  return ::TranslateMessage(&msg) != FALSE;
}

LResult DispatchMessageA(const Message* message) {
  MSG msg = AsMsg(*message);
  return ::DispatchMessageA(&msg);
}

Icon LoadIconA(ModuleInstance instance, const char* name) {
  return reinterpret_cast<Icon>(::LoadIconA(AsInstance(instance), name));
}

uint32_t SetClassLongA(Window window, int index, LParam value) {
  return static_cast<uint32_t>(::SetClassLongPtrA(AsHwnd(window), index, value));
}

bool GetWindowRect(Window window, Rect* rect) {
  RECT r;
  if (!::GetWindowRect(AsHwnd(window), &r)) return false;
  *rect = Rect{r.left, r.top, r.right, r.bottom};
  return true;
}

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

bool SetWindowPos(Window window, Window insertAfter, int x, int y, int cx, int cy, uint32_t flags) {
  return ::SetWindowPos(AsHwnd(window), AsHwnd(insertAfter), x, y, cx, cy, flags) != FALSE;
}

}  // namespace sfx
