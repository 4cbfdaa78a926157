/*
 * Runs ReadLicenceDirective over a table of small licence files and checks three results for each:
 * whether a command is set, which command, and what text is shown. No file or window is involved,
 * as the parser works on a buffer in memory.
 */
#include "archive/licence.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx {
namespace {

struct DirectiveCase {
  const char* what;
  // A std::string built with an explicit length, where needed, so that a NUL inside the data
  // survives.
  std::string data;
  bool setsCommand;
  const char* command;
  std::string shown;
};

TEST(ReadLicenceDirective, HidesDirectiveLinesAndTakesTheCommandFromAnALine) {
  const DirectiveCase cases[] = {
      {"a line with CR LF", "a=setup.exe\r\nTesto", true, "setup.exe", "Testo"},
      {"a line with bare LF drops the last letter", "a=setup.exe\nTesto", true, "setup.ex", "Testo"},
      {"a line of three characters", "a=\r\nTesto", true, "", "Testo"},
      {"a line of two characters", "a=\nTesto", true, "", "Testo"},
      {"a line with arguments", "a setup.exe /INIT data.bin\r\nX", true, "setup.exe /INIT data.bin", "X"},
      {"a line without end", "a=setup.exe", true, "setup.ex", ""},
      {"a line ended by NUL", std::string("a=setup.exe\0rest", 16), true, "setup.ex", "rest"},
      {"d line", "d whatever\nTesto", false, "", "Testo"},
      {"p line", "p\nTesto", false, "", "Testo"},
      {"r line", "r\r\nTesto\r\n", false, "", "Testo\r\n"},
      {"upper-case A is text", "A=setup.exe\nTesto", false, "", "A=setup.exe\nTesto"},
      {"plain licence", "LICENZA\nuso", false, "", "LICENZA\nuso"},
      {"leading LF is shown", "\nLICENZA", false, "", "\nLICENZA"},
      {"empty file", "", false, "", ""},
      {"NUL ending a text line shows as LF", std::string("LICENZA\0uso", 11), false, "", "LICENZA\nuso"},
      {"a later NUL ends the text", std::string("LICENZA\nuso\0nascosto", 20), false, "", "LICENZA\nuso"},
      {"NUL after a directive ends the text", std::string("d\nuso\0nascosto", 14), false, "", "uso"},
  };
  for (const DirectiveCase& c : cases) {
    // The parser may write an LF into its input and returns a pointer into it, so each case gets
    // its own copy, which must outlive the checks.
    std::string buffer = c.data;
    // Supplies the NUL the parser requires at data[count]; the count passed below leaves it out.
    buffer.push_back('\0');
    const LicenceView view = ReadLicenceDirective(&buffer[0], static_cast<int32_t>(c.data.size()));
    EXPECT_EQ(view.SetsCommand, c.setsCommand) << c.what;
    EXPECT_STREQ(view.Command.c_str(), c.command) << c.what;
    // Building the string stops at the first NUL, just as the shown text does.
    EXPECT_EQ(std::string(view.ShownText), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace sfx
