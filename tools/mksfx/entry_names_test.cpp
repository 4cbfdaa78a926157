/*
 * Table tests for the three name functions: each row is a path or name with either the accepted
 * outcome or a fragment of the expected message. Refusals are caught as Error and matched by
 * substring, so the wording around the fragment may change freely. Each table row runs under a
 * SCOPED_TRACE that shows which input failed.
 */
#include "tools/mksfx/entry_names.h"

#include <gtest/gtest.h>

#include "tools/mksfx/error.h"

namespace sfx::mksfx {
namespace {

// A row sets either `prefix` or `message`; the other stays null.
struct PrefixCase {
  const char* input;
  const char* prefix;  // null: refused
  const char* message;
};

TEST(EntryPrefixFor, NormalisesRelativePathsAndRefusesEscapes) {
  const PrefixCase cases[] = {
      {"docs", "docs", nullptr},
      {"docs/", "docs", nullptr},
      {"./docs//guide.txt", "docs/guide.txt", nullptr},
      {".", "", nullptr},
      {"./", "", nullptr},
      {"a/./b", "a/b", nullptr},
      {"/etc/passwd", nullptr, "is absolute"},
      {"../x", nullptr, "'..' component"},
      {"a/../../x", nullptr, "'..' component"},
      {"a/..", nullptr, "'..' component"},
      {"C:/x", nullptr, "drive prefix"},
      {"c:", nullptr, "drive prefix"},
      {"a\\b", nullptr, "backslash"},
      {"", nullptr, "empty input path"},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.input);
    // Tests the pointer, not the text: the row for "." has the prefix "", which is not null, and
    // so expects acceptance with an empty result.
    if (c.prefix) {
      EXPECT_EQ(EntryPrefixFor(c.input), c.prefix);
    } else {
      try {
        EntryPrefixFor(c.input);
        // Reached only when nothing was thrown. It records the failure without leaving the loop,
        // so the later rows still run.
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
  }
}

TEST(CheckEntryName, AcceptsOnlyNamesTheInstallerCanPlace) {
  // The longest accepted name; one more byte must be refused. The "at most 258" row also pins the
  // limit's value.
  const std::string longest(MaxNameLength, 'n');
  // `name` is a std::string because one row holds a NUL byte: built with length 3, "a\0b" arrives
  // whole, where a plain C string would end after "a".
  const struct {
    std::string name;
    const char* message;  // null: accepted
  } cases[] = {
      {"a", nullptr},
      {"dir/file.txt", nullptr},
      {"dir/", nullptr},
      {"caf\xc3\xa9.txt", nullptr},
      {"a:b", nullptr},
      {longest, nullptr},
      {longest + "n", "at most 258"},
      {"", "empty entry name"},
      {"/abs", "is absolute"},
      {"a/../b", "'..' component"},
      {"..", "'..' component"},
      {"d:/x", "drive prefix"},
      {"a\\b", "backslash"},
      {"a//b", "empty or '.' component"},
      {"./a", "empty or '.' component"},
      {std::string("a\0b", 3), "NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.message) {
      EXPECT_NO_THROW(CheckEntryName(c.name, "test"));
      continue;
    }
    try {
      CheckEntryName(c.name, "test");
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(ZipMemberName, ReadsBackslashesAsFolderSeparators) {
  EXPECT_EQ(ZipMemberName("a\\b\\c.txt"), "a/b/c.txt");
  // The trailing slash must survive, since it marks a folder entry.
  EXPECT_EQ(ZipMemberName("a/b/"), "a/b/");
}

}  // namespace
}  // namespace sfx::mksfx
