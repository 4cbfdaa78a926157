// Typed text never outlives its edit field in freed memory: every block the program frees while
// a password is typed, edited, read, replaced and its dialog closed is scanned for the
// password's first characters. free() is replaced for this one test program (the C library's
// own free does the work), so this test has an executable of its own. A password given with
// --password-file is followed through the whole run the same way, and the stack the run used
// is scanned after it returns.
#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <cstring>
#include <string>

#include "platform/posix/frontend.h"
#include "platform/posix/options.h"
#include "platform/posix/system_hooks.h"
#include "platform/posix/test_hooks.h"
#include "platform/posix/window_model.h"
#include "tests/support/installer_harness.h"

#if defined(__SANITIZE_ADDRESS__)
#define SFX_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SFX_SANITIZED_HEAP 1
#endif
#endif

namespace {

// The first four characters of the password: every buffer that held typed text from the
// fourth key on holds them. Each test has its own, so that none finds what another left.
const char* marker = "Qz7#";
bool scanning = false;
int blocksWithMarker = 0;

}  // namespace

#ifndef SFX_SANITIZED_HEAP
extern "C" void __libc_free(void* block);

extern "C" void free(void* block) {
  if (block && scanning &&
      memmem(block, malloc_usable_size(block), marker, std::strlen(marker)) != nullptr) {
    ++blocksWithMarker;
  }
  __libc_free(block);
}
#endif

namespace sfx {
namespace {

constexpr uint32_t Child = 0x50000000u;  // WS_CHILD | WS_VISIBLE
const ControlTemplate passwordControls[] = {
    {101, ControlClass::Edit, "", 5, 2, 146, 12, Child | WsBorder | WsTabStop | EsPassword, 0},
    {1, ControlClass::Button, "&Ok", 52, 22, 54, 11, Child | WsTabStop, 0},
};
const DialogTemplate passwordDialog = {"PASSWORD", "Password...", 6, 15, 157, 41, 0x90C008C4u, 0,
                                       "MS Sans Serif", 8, passwordControls, 2};
const DialogTemplate* PasswordTemplate(const char*) { return &passwordDialog; }

char readBack[80];

// On Ok: reads the field, then replaces its text, as a program that is done with it would.
intptr_t PasswordProc(Window dialog, uint32_t message, WParam wParam, LParam) {
  if (message == WmInitDialog) SendMessageA(GetDlgItem(dialog, 101), EmLimitText, 79, 0);
  if (message == WmCommand && (wParam & 0xFFFF) == IdOk) {
    GetDlgItemTextA(dialog, 101, readBack, sizeof readBack);
    SendMessageA(GetDlgItem(dialog, 101), WmSetText, 0, reinterpret_cast<LParam>(""));
    EndDialog(dialog, 1);
  }
  return 0;
}

void Discard(void*, const char*, size_t) {}

TEST(PasswordWipe, NoFreedBufferHoldsTheTypedPassword) {
#ifdef SFX_SANITIZED_HEAP
  GTEST_SKIP() << "the sanitizer owns free() in this build";
#else
  // Typed, partly erased and typed again, then Enter; the script is a static array so that no
  // block of the test's own holds the password.
  static const char script[] = "Qz7#Kp9w\x08\x08XY\n";
  testhooks::ResetWindowModel();
  SetDialogTemplateLookup(PasswordTemplate);
  scanning = true;
  blocksWithMarker = 0;
  testhooks::UsePlainFrontEnd(script, sizeof script - 1, Discard, nullptr);
  DialogBoxParamA(ModuleInstance(0), "PASSWORD", nullptr, PasswordProc, 0);
  SetFrontEnd(nullptr);
  scanning = false;
  SetDialogTemplateLookup(nullptr);
  EXPECT_STREQ(readBack, "Qz7#KpXY");
  explicit_bzero(readBack, sizeof readBack);
  EXPECT_EQ(blocksWithMarker, 0);
#endif
}

// Whether the stack below the caller's frame holds the marker: the frames of calls that have
// returned stay there until other calls overwrite them. The empty assembly statement makes the
// compiler take the array as written, so reading it is reading what the stack holds.
constexpr size_t ScannedStack = 256 * 1024;

__attribute__((noinline)) bool StackBelowHoldsMarker() {
  char below[ScannedStack];
  asm volatile("" : : "r"(below) : "memory");
  return memmem(below, sizeof below, marker, std::strlen(marker)) != nullptr;
}

// Clears the same stretch, so that only what the run leaves there is found.
__attribute__((noinline)) void ClearStackBelow() {
  char below[ScannedStack];
  explicit_bzero(below, sizeof below);
}

TEST(PasswordWipe, APasswordFileLeavesNoCopyInFreedMemoryOrOnTheStack) {
#ifdef SFX_SANITIZED_HEAP
  GTEST_SKIP() << "the sanitizer owns free() and the stack in this build";
#else
  sfxtest::TempFolder work;
  sfxtest::WriteTree(work / "source", {{"segreto.txt", "contenuto cifrato\n"}});
  marker = "Vb4%";
  const std::string password = std::string(marker) + "Kp9wXY";
  sfxtest::MakeZip(sfxtest::Tool::InfoZip, work / "source", work / "archive.zip", password);
  sfxtest::WriteImage(work / "installer", work / "archive.zip");
  sfxtest::WriteBytes(work / "password.txt", password + "\n");
  const std::string image = (work / "installer").string();
  const std::string passwordFile = (work / "password.txt").string();
  testhooks::SetModuleFileName(image.c_str());
  char program[] = "installer", check[] = "--check", quiet[] = "--quiet", option[] = "--password-file";
  char* argv[] = {program, check, quiet, option, const_cast<char*>(passwordFile.c_str()), nullptr};
  ClearStackBelow();
  scanning = true;
  blocksWithMarker = 0;
  const int status = RunWithOptions(5, argv);
  scanning = false;
  testhooks::SetModuleFileName(nullptr);
  EXPECT_EQ(status, 0) << "the password unlocks the entry";
  EXPECT_EQ(blocksWithMarker, 0);
  EXPECT_FALSE(StackBelowHoldsMarker());
#endif
}

}  // namespace
}  // namespace sfx
