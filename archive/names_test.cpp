#include "archive/names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace sfx {
namespace {

std::string AsString(const Text& t) { return std::string(t.c_str(), static_cast<size_t>(t.size())); }

// Python's own code page 437 codec, as UTF-8.
std::string PythonCp437(const std::string& bytes) {
  std::string hex;
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  const std::string command =
      "python3 -c \"import sys; sys.stdout.buffer.write(bytes.fromhex('" + hex + "').decode('cp437').encode())\"";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pipe) {
    EXPECT_EQ(pclose(pipe), 0);
  }
  return out;
}

TEST(Cp437ToUtf8, EveryByteBecomesTheCharacterPythonsCodecGives) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(AsString(Cp437ToUtf8(all.data(), static_cast<int32_t>(all.size()))), PythonCp437(all));
}

TEST(IsValidUtf8, AcceptsWellFormedTextAndRefusesEveryMalformedSequence) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain.txt", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},           // three bytes
      {"\xF0\x9F\x98\x80", true},       // four bytes
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"caf\xE9", false},               // Latin-1 / code page 437 byte
      {"\xC3", false},                  // cut short
      {"\xE2\x82", false},
      {"\x80", false},                  // lone continuation
      {"\xC0\xAF", false},              // overlong '/'
      {"\xE0\x80\xAF", false},          // overlong '/'
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // five-byte form
      {"\xC3\x28", false},              // continuation missing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.valid) << c.bytes;
  }
}

TEST(IsSymbolicLinkEntry, NeedsAUnixMakerAndTheLinkFileType) {
  const struct {
    uint16_t madeBy;
    uint32_t attributes;
    bool link;
  } cases[] = {
      {0x031E, 0120777u << 16, true},
      {0x0314, 0120755u << 16, true},
      {0x0014, 0120777u << 16, false},  // made on MS-DOS: the high half means nothing
      {0x031E, 0100644u << 16, false},  // a regular file
      {0x031E, 0040755u << 16, false},  // a folder
      {0x031E, 0140755u << 16, false},  // a socket shares bits with a link
  };
  for (const auto& c : cases) {
    DirectoryEntry listed{};
    listed.VersionMadeBy = c.madeBy;
    listed.ExternalAttributes = c.attributes;
    EXPECT_EQ(IsSymbolicLinkEntry(listed), c.link) << std::hex << c.madeBy << " " << c.attributes;
  }
}

TEST(IsContainedLinkTarget, RefusesEveryTargetThatCouldLeaveTheInstallFolder) {
  const struct {
    std::string entry;  // the link's entry name
    std::string target;
    bool contained;
  } cases[] = {
      {"link", "file.txt", true},
      {"link", "docs/guide.txt", true},
      {"link", "./docs/", true},
      {"docs/link", "../readme.txt", true},
      {"a/b/link", "../../readme.txt", true},
      {"a/./b//link", "../../readme.txt", true},
      {"link", "../outside", false},
      {"docs/link", "../../outside", false},
      {"a/b/link", "../../../outside", false},
      {"link", "/etc/passwd", false},
      {"link", "", false},
      {"docs/link", "sub/../../..", false},      // up after going down: through whatever "sub" is
      {"docs/link", "sub/../file", false},
      {"link", std::string("a\0b", 3), false},
      {"link", std::string(MaxLinkTargetLength, 'a'), true},
      {"link", std::string(MaxLinkTargetLength + 1, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsContainedLinkTarget(FolderDepth(Text(c.entry.c_str())), c.target.data(),
                                    static_cast<int32_t>(c.target.size())),
              c.contained)
        << c.entry << " -> " << c.target;
  }
}

TEST(FitsWindows1252, FlagsOnlyCharactersTheCodePageLacks) {
  const struct {
    std::string text;
    bool fits;
  } cases[] = {
      {"Licenza d'uso\r\n", true},
      {"perch\xC3\xA9 cos\xC3\xAC", true},          // Latin-1 range
      {"\xE2\x82\xAC 10, \xE2\x80\x9Cvirgolette\xE2\x80\x9D", true},  // euro sign and quotes: 0x80, 0x93, 0x94
      {"\xC5\x93uvre \xC5\xB8", true},              // oe ligature, Y diaeresis
      {"\xD0\x9B\xD0\xB8\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB7\xD0\xB8\xD1\x8F", false},  // Cyrillic
      {"\xE6\x97\xA5\xE6\x9C\xAC", false},
      {"\xC2\x81", false},                          // a C1 control, undefined in 1252
      {"perch\xE9", true},                          // not UTF-8: already 1252 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(FitsWindows1252(c.text.data(), c.text.size()), c.fits) << c.text;
}

}  // namespace
}  // namespace sfx

namespace sfx {
namespace {

TEST(FitsWindowsPathLimit, CountsUtf16UnitsAndLeavesRoomForTheFileInProgress) {
  const std::string folder = "C:/" + std::string(200, 'k') + "/";
  const struct {
    std::string destination;
    bool fits;
  } cases[] = {
      {folder + std::string(55, 'n'), true},              // 259 units, 260 with its NUL
      {folder + std::string(56, 'n'), false},             // one more than MAX_PATH holds
      {folder + "a", true},                               // the file in progress is longer
      {"C:/" + std::string(238, 'k') + "/a", true},       // its name just fits beside
      {"C:/" + std::string(239, 'k') + "/a", false},      // ... and here no longer
      {folder + std::string(19, 'n') + "\xE6\x97\xA5", true},
      {folder + std::string(30, '\xF0'), false},         // four-byte leads count two units each
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitsWindowsPathLimit(Text(c.destination.c_str(), static_cast<int32_t>(c.destination.size()))), c.fits)
        << c.destination.size();
  }
}

TEST(Utf16Length, CountsOneUnitPerCharacterAndTwoBeyondTheBasicPlane) {
  EXPECT_EQ(Utf16Length(Text("abc")), 3);
  EXPECT_EQ(Utf16Length(Text("\xCE\x94\xCE\xBF")), 2);       // Greek
  EXPECT_EQ(Utf16Length(Text("\xE6\x97\xA5\xE6\x9C\xAC")), 2);  // Japanese
  EXPECT_EQ(Utf16Length(Text("\xF0\x9F\x98\x80")), 2);       // beyond the basic plane
}

}  // namespace
}  // namespace sfx
