// The password buffers: every block that held a password goes back to the allocator wiped.
//
// This program is linked with --wrap=free, so every free() of our own code (the Text type is
// inline, so its releases are ours) passes through ScanningFree, which looks for the watched
// passwords in the block before it is released.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/state.h"

extern "C" void __real_free(void* block);

namespace {

std::vector<std::string> watched;
int blocksHoldingAPassword = 0;

int PasswordsIn(const void* block) {
  int found = 0;
  const size_t size = malloc_usable_size(const_cast<void*>(block));
  for (const std::string& password : watched) {
    if (memmem(block, size, password.data(), password.size())) ++found;
  }
  return found;
}

}  // namespace

extern "C" void __wrap_free(void* block) {
  if (block) blocksHoldingAPassword += PasswordsIn(block);
  __real_free(block);
}

namespace sfx {
namespace {

void Type(const char* password) {
  std::strcpy(PasswordEntry, password);
  PasswordLength = static_cast<int32_t>(std::strlen(password));
}

bool AllZero(const void* bytes, size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

TEST(Passwords, ReplacedAndWipedPasswordsNeverReachTheAllocatorInTheClear) {
  // Short, then long enough to move the text to a larger block, then short again in place.
  const char* typed[] = {"corta", "una-password-molto-piu-lunga-di-un-blocco", "ab", "ultima-password"};
  ResetInstallerState();
  watched.assign(std::begin(typed), std::end(typed));
  blocksHoldingAPassword = 0;
  for (const char* password : typed) {
    SCOPED_TRACE(password);
    Type(password);
    TakeTypedPassword();
    EXPECT_STREQ(Password.c_str(), password);
    EXPECT_TRUE(AllZero(PasswordEntry, PasswordEntrySize));
    EXPECT_EQ(PasswordLength, 0);
  }
  WipePasswords();
  EXPECT_TRUE(Password.empty());
  EXPECT_EQ(PasswordsIn(Password.data()), 0);
  EXPECT_EQ(blocksHoldingAPassword, 0);
  watched.clear();
}

}  // namespace
}  // namespace sfx
