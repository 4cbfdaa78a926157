// The built stub: its padded image, and installers made from it run through a pipe in plain
// mode, as a script would run them.
#include <gtest/gtest.h>

#include <string>

#include "sfx_config.h"
#include "sfx_package.h"
#include "tests/support/installer_harness.h"

namespace sfxtest {
namespace {

const fs::path Stub = SFX_STUB;

const std::string Marker = sfx::package::StubMarker;

TEST(Stub, IsPaddedToTheImageSizeEndsWithTheMarkerAndHoldsNoLocalHeaderSignature) {
  const std::string stub = ReadBytes(Stub);
  EXPECT_EQ(stub.size(), static_cast<size_t>(SFX_STUB_IMAGE_SIZE));
  EXPECT_EQ(stub.substr(stub.size() - Marker.size()), Marker);
  EXPECT_EQ(stub.find(std::string("PK\x03\x04", 4)), std::string::npos);
}

TEST(PadStub, PadsWithZerosThenTheMarkerAndRejectsOversizedStubsAndLocalHeaderSignatures) {
  const struct {
    const char* what;
    std::string stub;
    bool accepted;
  } cases[] = {
      {"small stub", std::string(100, 'x'), true},
      {"stub filling the image up to the marker", std::string(4096 - 16, 'x'), true},
      {"signature across byte boundaries only", std::string("\x05\x04\xb0\x30\x40", 5), true},
      {"stub reaching into the marker's place", std::string(4096 - 15, 'x'), false},
      {"stub larger than the image", std::string(4097, 'x'), false},
      {"stub holding the signature", "abc" + std::string("PK\x03\x04", 4) + "def", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder work;
    const fs::path stub = work / "stub";
    WriteBytes(stub, c.stub);
    const int status = Shell(std::string(SFX_CMAKE) + " -DSTUB=" + Quoted(stub) +
                             " -DIMAGE_SIZE=4096 -P " + Quoted(SFX_PAD_STUB) + " >/dev/null 2>&1");
    EXPECT_EQ(status == 0, c.accepted);
    if (c.accepted) {
      std::string padded = c.stub;
      padded.resize(4096 - Marker.size(), '\0');
      EXPECT_EQ(ReadBytes(stub), padded + Marker);
    } else {
      EXPECT_FALSE(fs::exists(stub));
    }
  }
}

class StubInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp);
    fs::create_directories(cwd);
    WriteTree(source, {{"!!license.txt", "d\r\nLicenza di prova\r\nseconda riga\r\n"},
                       {"bin/tool.bin", std::string(40000, '\x7f') + "fine"},
                       {"leggimi.txt", "ciao\n"}});
    MakeZip(Tool::InfoZip, source, zip);
    WriteImage(installer, zip, ReadBytes(Stub));
    fs::permissions(installer, fs::perms::owner_all);
  }

  RunOutput Run(const std::string& keys, int* status) { return RunProgram(installer, keys, cwd, temp, status); }

  TempFolder work;
  fs::path source = work / "source";
  fs::path zip = work / "archive.zip";
  fs::path installer = work / "installer";
  fs::path temp = work / "tmp";
  fs::path cwd = work / "cwd";
  fs::path dest = work / "dest";
};

TEST_F(StubInstallerTest, InstallsThroughAPipeAndShowsTheLicence) {
  int status = -1;
  const RunOutput output = Run("\x15" + dest.string() + "\n", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output.lines.front(), "== Installazione Ebook ==") << output.Joined();
  EXPECT_TRUE(output.Has("Licenza di prova")) << output.Joined();
  EXPECT_TRUE(output.Has("seconda riga")) << output.Joined();
  EXPECT_FALSE(output.Has("d")) << output.Joined();
  EXPECT_TRUE(output.Has("File: " + (dest / "bin" / "tool.bin").string())) << output.Joined();
  const fs::path reference = work / "reference";
  Unzip(zip, reference);
  EXPECT_EQ(ReadTree(dest), ReadTree(reference));
}

TEST_F(StubInstallerTest, EndOfInputLeavesWithoutInstalling) {
  int status = -1;
  const RunOutput output = Run("", &status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(output.Has("== Installazione Ebook ==")) << output.Joined();
  EXPECT_TRUE(fs::is_empty(cwd));
}

TEST_F(StubInstallerTest, StubWithoutArchiveReportsTheSizeAndEndsWithStatusThree) {
  const fs::path bare = work / "bare";
  fs::copy_file(Stub, bare);
  fs::permissions(bare, fs::perms::owner_all);
  int status = -1;
  const RunOutput output = RunProgram(bare, "\n", cwd, temp, &status);
  EXPECT_EQ(status, 3);
  EXPECT_TRUE(output.Has("[Errore] Errore nella dimensione del file. Ripetere il download.")) << output.Joined();
  EXPECT_TRUE(fs::is_empty(cwd));
}

}  // namespace
}  // namespace sfxtest
