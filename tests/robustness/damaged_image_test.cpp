// The installer on damaged and hostile images. Every case states the message lines the run must
// show and the files it must leave intact, damaged or absent; every run is also held to the rules
// of outcome.h (nothing outside the install and temporary folders, no damaged file without
// "Errore CRC").
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "sfx_config.h"
#include "tests/robustness/outcome.h"

namespace sfxtest {
namespace {

constexpr char PasswordCaption[] = "== Inserisci Password... ==";
const size_t ArchiveStart = static_cast<size_t>(sfx::config::ImageSize) + 8;

// Names and contents chosen so that a name read too far (huge NameLength) holds no separator.
const FileList Originals = {
    {"a.txt", "contenuto del primo file, niente barre qui dentro"},
    {"sub/b.txt", "secondo file"},
    {"c.txt", "terzo"},
};

std::string Content(const std::string& name) {
  for (const auto& [n, c] : Originals) {
    if (n == name) return c;
  }
  return "";
}

class DamagedImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakePythonZip(Originals, scene.Fixture("stored.zip"), false);
    MakePythonZip(Originals, scene.Fixture("deflated.zip"), true);
    stored = ReadBytes(scene.Fixture("stored.zip"));
    deflated = ReadBytes(scene.Fixture("deflated.zip"));
  }

  RunOutput InstallImage(const std::string& imageBytes, const std::string& laterKeys = "") {
    WriteBytes(image, imageBytes);
    return scene.Install(image, laterKeys);
  }

  Scene scene;
  fs::path image = scene.Fixture("installer");
  std::string stored;
  std::string deflated;
};

// Writes the image's stored size as `size`: a download cut short whose prefix was made to agree.
void AgreeingPrefix(const fs::path& image, uint64_t size) {
  std::string prefix(4, '\0');
  PutU32(prefix, 0, static_cast<uint32_t>(size));
  std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(ArchiveStart - 8));
  file.write(prefix.data(), 4);
}

// `locals` (local entries without descriptors, walked by their sizes) followed by a central
// directory that lists each of them as its header says, and the end record.
std::string WithCentralDirectory(const std::string& locals) {
  std::string directory;
  uint16_t count = 0;
  for (size_t at = 0; at + 30 <= locals.size() && GetU32(locals, at) == 0x04034B50u; ++count) {
    const size_t nameLength = GetU16(locals, at + 26);
    std::string header("PK\x01\x02", 4);
    header += std::string(2, '\x14') + locals.substr(at + 4, 26);  // made by, then the local fields
    PutU16(header, 30, 0);                                          // no extra field
    header += std::string(14, '\0');                                // comment, disk, attributes, offset
    PutU32(header, 42, static_cast<uint32_t>(at));
    directory += header + locals.substr(at + 30, nameLength);
    at += 30 + nameLength + GetU16(locals, at + 28) + GetU32(locals, at + 18);
  }
  std::string end("PK\x05\x06", 4);
  end += std::string(18, '\0');
  PutU16(end, 8, count);
  PutU16(end, 10, count);
  PutU32(end, 12, static_cast<uint32_t>(directory.size()));
  PutU32(end, 16, static_cast<uint32_t>(locals.size()));
  return locals + directory + end;
}

// What every archive whose local headers disagree with its central directory comes to: the
// message, and nothing installed.
const Outcome Refused = {{HeaderMessage}, {CrcMessage}, {}, {}, {"a.txt", "sub/b.txt", "c.txt"}};

// ---------------------------------------------------------------------------------------------
// Damaged headers, names and sizes

struct DamageCase {
  const char* what;
  bool deflatedBase;
  std::function<void(std::string& zip)> damage;
  Outcome outcome;
};

TEST_F(DamagedImageTest, DamagedEntriesEndWithTheirMessageAndNeverPassForInstalled) {
  const size_t h1 = LocalHeaderOffset(stored, 1);
  const size_t h2 = LocalHeaderOffset(stored, 2);
  const uint32_t size0 = GetU32(stored, 18);
  const uint32_t size1 = GetU32(stored, h1 + 18);
  const uint32_t entry2 = static_cast<uint32_t>(DataOffset(stored, 2) + Content("c.txt").size() - h2);
  // The second entry's size that puts the next header exactly at the largest signed position.
  const uint32_t toLimit = static_cast<uint32_t>(0x7FFFFFFFu - (ArchiveStart + DataOffset(stored, 1)));
  const auto setSize1 = [h1](uint32_t size) { return [h1, size](std::string& z) { PutU32(z, h1 + 18, size); }; };

  const DamageCase cases[] = {
      {"stored size one byte too large", false, [&](std::string& z) { PutU32(z, 18, size0 + 1); },
       Refused},
      {"stored size one byte too small", false, [&](std::string& z) { PutU32(z, 18, size0 - 1); },
       Refused},
      {"stored size 0 with the data left in place", false, [](std::string& z) { PutU32(z, 18, 0); },
       Refused},
      {"second header signature changed", false, [h1](std::string& z) { z[h1 + 3] = 5; },
       Refused},
      {"second header signature 00 00 00 50", false, [h1](std::string& z) { PutU32(z, h1, 0x50000000u); },
       {{}, {CrcMessage, HeaderMessage}, Originals, {}, {}}},
      {"NUL inside the third name", false, [&](std::string& z) { z[NameOffset(z, 2) + 1] = '\0'; },
       Refused},
      {"NUL first in the second name", false, [&](std::string& z) { z[NameOffset(z, 1)] = '\0'; },
       Refused},
      {"NameLength 65535 on the first entry", false, [](std::string& z) { PutU16(z, 26, 0xFFFF); },
       Refused},
      {"NameLength 65535 on the last entry", false, [h2](std::string& z) { PutU16(z, h2 + 26, 0xFFFF); },
       Refused},
      {"CompressedSize past the end of the file", false, setSize1(1000000),
       Refused},
      {"CompressedSize reaching the largest position", false, setSize1(toLimit),
       Refused},
      {"CompressedSize 0x7FFFFFFF", false, setSize1(0x7FFFFFFFu),
       Refused},
      {"CompressedSize 0x80000000", false, setSize1(0x80000000u),
       Refused},
      {"CompressedSize 0xFFFFFFFF", false, setSize1(0xFFFFFFFFu),
       Refused},
      {"deflated CompressedSize 0xFFFFFFF0", true, [&](std::string& z) { PutU32(z, LocalHeaderOffset(z, 1) + 18, 0xFFFFFFF0u); },
       Refused},
      {"second entry's size swallowing the third entry", false, setSize1(size1 + entry2),
       Refused},
      {"unknown method on the second entry", false, [h1](std::string& z) { PutU16(z, h1 + 8, 12); },
       Refused},
      {"deflate stream cut short by its size", true, [](std::string& z) { PutU32(z, 18, GetU32(z, 18) / 2); },
       Refused},
      {"deflate stream with a changed byte", true, [](std::string& z) { z[DataOffset(z, 0) + 3] ^= 0x5A; },
       {{CrcMessage}, {}, {Originals[1], Originals[2]}, {"a.txt"}, {}}},
      {"wrong CRC in a header", true, [](std::string& z) { z[14] ^= 1; },
       Refused},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = c.deflatedBase ? deflated : stored;
    c.damage(zip);
    const RunOutput output = InstallImage(ImageBytes(zip));
    scene.Verify(output, c.outcome, Originals);
  }
}

TEST_F(DamagedImageTest, HeaderInsideAnotherEntrysDataIsWalkedAsAnEntry) {
  // "outer.bin" holds a whole local entry as its data; its size is made 0, so the walk finds the
  // inner header where outer.bin's data begins.
  const std::string inner = LocalEntryBytes({"inner.txt", "dentro", 0, 0, Crc32Of("dentro"), 6});
  std::string outer = LocalEntryBytes({"outer.bin", inner, 0, 0, Crc32Of(inner), static_cast<uint32_t>(inner.size())});
  PutU32(outer, 18, 0);
  const std::string last = LocalEntryBytes({"c.txt", "terzo", 0, 0, Crc32Of("terzo"), 5});
  const FileList originals = {{"outer.bin", inner}, {"inner.txt", "dentro"}, {"c.txt", "terzo"}};
  const RunOutput output = InstallImage(ImageBytes(WithCentralDirectory(outer + last)));
  scene.Verify(output, {{CrcMessage}, {}, {originals[1], originals[2]}, {"outer.bin"}, {}}, originals);
}

TEST_F(DamagedImageTest, ExpandingStreamStopsAtItsDeclaredSizeAndFails) {
  // 32 MiB of zeros from about 32 KiB of input; the header claims 100 bytes, and no more are
  // written whatever the CRC says.
  const std::string plain(32u << 20, '\0');
  const std::string stream = RawDeflate(plain);
  ASSERT_LT(stream.size(), 64u << 10);
  struct {
    const char* what;
    uint32_t crc;
  } const cases[] = {{"true CRC", Crc32Of(plain)}, {"CRC of a short file", Crc32Of("corto")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string entry = LocalEntryBytes({"bomba.bin", stream, 8, 0, c.crc, 100});
    const RunOutput output = InstallImage(ImageBytes(WithCentralDirectory(entry)));
    const FileList originals = {{"bomba.bin", plain}};
    scene.Verify(output, {{CrcMessage}, {}, {}, {"bomba.bin"}, {}}, originals);
  }
}

TEST_F(DamagedImageTest, WrongPasswordPassingTheCheckByteInstallsNothingAsVerified) {
  const fs::path source = scene.Fixture("source");
  std::string text;
  for (int i = 0; i < 100; ++i) text += "contenuto cifrato ";
  const FileList originals = {{"a.txt", text}};
  WriteTree(source, originals);
  const fs::path zipPath = scene.Fixture("encrypted.zip");
  for (const char* level : {"-0", "-9"}) {
    SCOPED_TRACE(level);
    fs::remove(zipPath);
    ASSERT_EQ(Shell("cd " + Quoted(source) + " && zip -q -X " + level + " -P segreta " + Quoted(zipPath) + " a.txt"), 0);
    const std::string zip = ReadBytes(zipPath);
    ASSERT_EQ(GetU16(zip, 8), level[1] == '0' ? 0 : 8);
    // The first password other than the right one that the one-byte check lets through.
    std::string wrong;
    for (int i = 0; wrong.empty(); ++i) {
      const std::string candidate = "prova" + std::to_string(i);
      if (PassesPasswordCheck(zip, candidate)) wrong = candidate;
    }
    const RunOutput output = InstallImage(ImageBytes(zip), wrong + "\n");
    EXPECT_EQ(output.Count(PasswordCaption), 1) << output.Joined();
    scene.Verify(output, {{CrcMessage}, {}, {}, {"a.txt"}, {}}, originals);
  }
}

// ---------------------------------------------------------------------------------------------
// Truncated images

struct CutCase {
  const char* what;
  std::function<size_t(const std::string& zip)> cut;  // bytes of the archive kept
  Outcome outcome;
};

TEST_F(DamagedImageTest, ArchiveCutWithAnAgreeingPrefixEndsAsTheBytesLeftAllow) {
  const CutCase cases[] = {
      {"nothing after the prefix", [](const std::string&) { return size_t{0}; },
       Refused},
      {"inside the first header", [](const std::string&) { return size_t{20}; },
       Refused},
      {"before the first name", [](const std::string&) { return size_t{30}; },
       Refused},
      {"inside the first name", [](const std::string&) { return size_t{33}; },
       Refused},
      {"where the first data begins", [](const std::string& z) { return DataOffset(z, 0); },
       Refused},
      {"inside the first data", [](const std::string& z) { return DataOffset(z, 0) + 5; },
       Refused},
      {"inside the second header", [](const std::string& z) { return LocalHeaderOffset(z, 1) + 10; },
       Refused},
      {"inside the second data", [](const std::string& z) { return DataOffset(z, 1) + 3; },
       Refused},
      {"inside the central directory", [](const std::string& z) { return LocalHeaderOffset(z, 3) + 10; },
       Refused},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = ImageBytes(stored).substr(0, ArchiveStart + c.cut(stored));
    WriteBytes(image, bytes);
    AgreeingPrefix(image, bytes.size());
    scene.Verify(scene.Install(image), c.outcome, Originals);
  }
}

TEST_F(DamagedImageTest, DownloadCutAnywhereShowsTheSizeMessageAndWritesNothing) {
  const size_t full = ArchiveStart + stored.size();
  const size_t cuts[] = {0, 100, ArchiveStart - 8, ArchiveStart - 6, ArchiveStart, ArchiveStart + 20,
                         ArchiveStart + DataOffset(stored, 1) + 3, full - 1};
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const RunOutput output = InstallImage(ImageBytes(stored).substr(0, cut));
    scene.Verify(output, {{SizeMessage}, {HeaderMessage, CrcMessage}, {}, {}, {"a.txt"}}, Originals);
    EXPECT_FALSE(fs::exists(scene.Dest())) << output.Joined();
  }
}

TEST_F(DamagedImageTest, ArchiveCutAtEveryOffsetNeverPassesADamagedFileForInstalled) {
  for (const std::string* zip : {&stored, &deflated}) {
    WriteBytes(image, ImageBytes(*zip));
    // Cutting from the end backwards lets one image file serve every length.
    for (size_t kept = LocalHeaderOffset(*zip, 3) + 1; kept-- > 0;) {
      SCOPED_TRACE(kept);
      ASSERT_EQ(truncate(image.c_str(), static_cast<off_t>(ArchiveStart + kept)), 0);
      AgreeingPrefix(image, ArchiveStart + kept);
      scene.Verify(scene.Install(image), {}, Originals);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace sfxtest
