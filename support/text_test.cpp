/*
 * Checks the owned byte string and the small helpers declared beside it. The string tests aim at
 * growth, self-reference, ownership after copies and moves, and counted bytes that contain NULs;
 * the helper tests aim at the ends of their ranges.
 */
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
  // Capacity starts at 16 and doubles up to 8192 on the way, so the contents move several times.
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
  // Growing to 35 bytes exceeds the capacity of 32, so the source lies in the block being
  // replaced, which must outlive the copy.
  t.Append(t.c_str() + 10, 5);
  EXPECT_EQ(Str(t), "0123456789abcde0123456789abcdeabcde");
  // Here the block stays, and the bytes move to the front within it.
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
  // `same` is `a` itself, so this self-assignment must keep the bytes.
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

TEST(MinIntTest, GivesTheSmallerSignedValue) {
  EXPECT_EQ(MinInt(5, 5), 5);
  EXPECT_EQ(MinInt(-1, 32768), -1);
  EXPECT_EQ(MinInt(32768, -1), -1);
  EXPECT_EQ(MinInt(INT32_MIN, INT32_MAX), INT32_MIN);
}

TEST(LowerCaseAsciiTest, LowersOnlyTheAsciiCapitals) {
  EXPECT_EQ(Str(LowerCaseAscii("!!LICENSE.TXT")), "!!license.txt");
  EXPECT_EQ(Str(LowerCaseAscii("@AZ[`az{")), "@az[`az{");
  // The byte 0xC8 is negative where char is signed; either way it lies outside 'A'..'Z'.
  const char accented[] = {'\xC8', 'A', '\0'};
  EXPECT_EQ(Str(LowerCaseAscii(accented)), std::string("\xC8") + "a");
  EXPECT_EQ(Str(LowerCaseAscii("")), "");
}

TEST(TextLengthTest, CountsBytesBeforeTheFirstNul) {
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLength("abc"), 3);
  const char embedded[] = {'a', 'b', '\0', 'c', '\0'};
  EXPECT_EQ(TextLength(embedded), 2);
  // Longer than a 16-bit length could express.
  const std::string large(70000, 'x');
  EXPECT_EQ(TextLength(large.c_str()), 70000);
}

TEST(TextFromCountedTest, CutsAtTheCountOrTheFirstNul) {
  const char withNul[] = {'a', 'b', '\0', 'c'};
  EXPECT_EQ(Str(TextFromCounted(withNul, 4)), "ab");
  const char plain[] = {'x', 'y', 'z'};
  EXPECT_EQ(Str(TextFromCounted(plain, 3)), "xyz");
  EXPECT_EQ(Str(TextFromCounted(plain, 2)), "xy");
  EXPECT_EQ(Str(TextFromCounted(plain, 0)), "");
  // The largest count a uint16_t holds.
  const std::string longest(65535, 'q');
  EXPECT_EQ(TextFromCounted(longest.data(), 65535).size(), 65535);
}

}  // namespace
}  // namespace sfx
