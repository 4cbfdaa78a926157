/*
 * Checks the helpers that work on plain values, so no installer is built here: the text of the
 * licence entry, the reading of the epoch value and the packing of a time into DOS fields.
 */
#include "tools/mksfx/pack.h"

#include <gtest/gtest.h>

#include "tools/mksfx/error.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {
namespace {

TEST(LicenceEntryText, PutsTheLaunchDirectiveFirstEndingInCrLf) {
  // An empty command still writes its line, "a=" and CR LF, while nullopt writes none.
  const struct {
    std::optional<std::string> licence, run;
    std::string text;
  } cases[] = {
      {std::string("Terms\n"), std::nullopt, "Terms\n"},
      {std::string("Terms\n"), std::string("setup.sh --init"), "a=setup.sh --init\r\nTerms\n"},
      {std::nullopt, std::string("setup.sh"), "a=setup.sh\r\n"},
      {std::string(""), std::string(""), "a=\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(LicenceEntryText(c.licence, c.run), c.text);
}

TEST(LicenceEntryText, RefusesCommandsThatWouldBreakTheLine) {
  // The NUL case gives its length, 3, since the literal alone would end at the NUL and leave just
  // "a".
  for (const std::string& bad :
       {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
    EXPECT_THROW(LicenceEntryText(std::nullopt, bad), Error);
  }
}

TEST(ParseSourceDateEpoch, TakesDecimalSecondsOnly) {
  EXPECT_EQ(ParseSourceDateEpoch(nullptr), std::nullopt);
  EXPECT_EQ(ParseSourceDateEpoch(""), std::nullopt);
  EXPECT_EQ(ParseSourceDateEpoch("0"), std::time_t(0));
  EXPECT_EQ(ParseSourceDateEpoch("1700000000"), std::time_t(1700000000));
  // The last value has 13 digits, one more than the parser takes.
  for (const char* bad : {"-1", "12a", " 5", "1.5", "9999999999999"}) {
    EXPECT_THROW(ParseSourceDateEpoch(bad), Error) << bad;
  }
}

TEST(ToDosTime, PacksUtcTimesAndClampsToTheDosRange) {
  // Years count from 1980 and seconds in twos: 2023 gives 43, and 20 seconds give 10.
  const struct {
    std::time_t t;
    uint16_t time, date;
  } cases[] = {
      // 2023-11-14 22:13:20 UTC
      {1700000000, (22 << 11) | (13 << 5) | 10, ((2023 - 1980) << 9) | (11 << 5) | 14},
      // 1980-01-01 00:00:01 rounds down to even seconds
      {315532801, 0, (1 << 5) | 1},
      // before 1980
      {0, DosEpoch.Time, DosEpoch.Date},
  };
  for (const auto& c : cases) {
    DosTime d = ToDosTime(c.t, true);
    EXPECT_EQ(d.Time, c.time) << c.t;
    EXPECT_EQ(d.Date, c.date) << c.t;
  }
}

}  // namespace
}  // namespace sfx::mksfx
