#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx {
namespace {

std::string Str(const Text& t) { return std::string(t.c_str(), static_cast<size_t>(t.size())); }

TEST(TextTest, StartsEmptyAndNulTerminated) {
  Text t;
  EXPECT_TRUE(t.empty());
  EXPECT_STREQ(t.c_str(), "");
  EXPECT_EQ(t.data()[0], '\0');
}

TEST(TextTest, GrowsAcrossManyAppendsAndKeepsEveryByte) {
  Text t;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    t.Append(c);
    expected += c;
  }
  EXPECT_EQ(Str(t), expected);
  EXPECT_EQ(t.c_str()[t.size()], '\0');
}

TEST(TextTest, AppendsAndAssignsFromItself) {
  Text t("0123456789abcde");  // 15 bytes: a doubling must move the block
  t.Append(t);
  EXPECT_EQ(Str(t), "0123456789abcde0123456789abcde");
  t.Append(t.c_str() + 10, 5);
  EXPECT_EQ(Str(t), "0123456789abcde0123456789abcdeabcde");
  t.Assign(t.c_str() + 30, 5);
  EXPECT_EQ(Str(t), "abcde");
}

TEST(TextTest, CopiesAndMovesOwnTheirBytes) {
  Text a("path");
  Text b = a;
  b.Append("/x");
  EXPECT_EQ(Str(a), "path");
  EXPECT_EQ(Str(b), "path/x");
  Text c = static_cast<Text&&>(b);
  EXPECT_EQ(Str(c), "path/x");
  EXPECT_TRUE(b.empty());
  a = c;
  const Text& same = a;
  a = same;
  EXPECT_EQ(Str(a), "path/x");
}

TEST(TextTest, CountedBytesMayHoldNuls) {
  const char bytes[] = {'a', '\0', 'b'};
  Text t(bytes, 3);
  EXPECT_EQ(t.size(), 3);
  t.Resize(1);
  EXPECT_TRUE(t.Equals("a"));
  t.Resize(5);  // never grows
  EXPECT_EQ(t.size(), 1);
  t.Clear();
  EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace sfx
