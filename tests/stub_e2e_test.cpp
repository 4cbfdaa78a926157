// The built stub: its padded image, and installers made from it run through a pipe in plain
// mode, as a script would run them.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "sfx_config.h"
#include "sfx_package.h"
#include "tests/support/installer_harness.h"

namespace sfxtest {
namespace {

const fs::path Stub = SFX_STUB;

const std::string Marker = sfx::package::StubMarker;

// The size check and the marker check belong together: the marker has to occupy the last bytes of
// the full image. A stub shorter than the marker would make the unsigned subtraction wrap, and
// substr would throw.
TEST(Stub, IsPaddedToTheImageSizeEndsWithTheMarkerAndHoldsNoLocalHeaderSignature) {
  const std::string stub = ReadBytes(Stub);
  EXPECT_EQ(stub.size(), static_cast<size_t>(SFX_STUB_IMAGE_SIZE));
  EXPECT_EQ(stub.substr(stub.size() - Marker.size()), Marker);
  EXPECT_EQ(stub.find(std::string("PK\x03\x04", 4)), std::string::npos);
}

// Runs the padding script on files made here, with an image size of 4096 so that the limit can be
// hit exactly. The marker takes 16 bytes, so a stub of 4080 bytes fits with no padding at all,
// while one of 4081 must be refused.
TEST(PadStub, PadsWithZerosThenTheMarkerAndRejectsOversizedStubsAndLocalHeaderSignatures) {
  // The row with bytes 05 04 b0 30 40 guards against a search in hex text that ignores byte
  // limits: written out they read 0504b03040, which contains 504b0304 from the second digit on,
  // although no four bytes of the stub are the signature.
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
    // CMake wants the -D definitions before -P, or the script does not see them. Only the exit
    // status matters here, so all output is dropped.
    const int status = Shell(std::string(SFX_CMAKE) + " -DSTUB=" + Quoted(stub) +
                             " -DIMAGE_SIZE=4096 -P " + Quoted(SFX_PAD_STUB) + " >/dev/null 2>&1");
    EXPECT_EQ(status == 0, c.accepted);
    if (c.accepted) {
      // For the 100-byte stub this gives 100 bytes of x, 3980 zeros and the 16-byte marker, 4096
      // in all.
      std::string padded = c.stub;
      padded.resize(4096 - Marker.size(), '\0');
      EXPECT_EQ(ReadBytes(stub), padded + Marker);
    } else {
      // Refusing is not enough: the rejected file must be gone as well, so that no later step can
      // take it for a finished image.
      EXPECT_FALSE(fs::exists(stub));
    }
  }
}

// Gives each test a fresh installer made of the real stub and an Info-ZIP archive, run as a
// separate process.
class StubInstallerTest : public ::testing::Test {
 protected:
  // The temporary and current folders must exist before a run, because the child changes into cwd
  // before it executes anything. The install folder is left out on purpose of this set-up: the
  // installer has to make it.
  void SetUp() override {
    fs::create_directories(temp);
    fs::create_directories(cwd);
    WriteTree(source, {{"!!license.txt", "d\r\nLicenza di prova\r\nseconda riga\r\n"},
                       {"bin/tool.bin", std::string(40000, '\x7f') + "fine"},
                       {"leggimi.txt", "ciao\n"}});
    MakeZip(Tool::InfoZip, source, zip);
    WriteImage(installer, zip, ReadBytes(Stub));
    // WriteImage creates a plain data file, and execl would fail on it without the execute
    // permission.
    fs::permissions(installer, fs::perms::owner_all);
  }

  RunOutput Run(const std::string& keys, int* status) { return RunProgram(installer, keys, cwd, temp, status); }

  // Must stay the first member: the paths below are initialised from it in order of declaration,
  // and its destructor removes the whole tree after the test.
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
  // The control character goes ahead of the path so that the typed text replaces whatever the
  // folder field offers. The newline is the Enter that accepts it.
  const RunOutput output = Run("\x15" + dest.string() + "\n", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output.lines.front(), "== Installazione Ebook ==") << output.Joined();
  EXPECT_TRUE(output.Has("Licenza di prova")) << output.Joined();
  EXPECT_TRUE(output.Has("seconda riga")) << output.Joined();
  // "d" is the first line of the licence file and must not be shown as text. Has compares whole
  // lines, so the letter inside other lines does no harm.
  EXPECT_FALSE(output.Has("d")) << output.Joined();
  EXPECT_TRUE(output.Has("File: " + (dest / "bin" / "tool.bin").string())) << output.Joined();
  const fs::path reference = work / "reference";
  // unzip supplies the expected tree, so the comparison covers folders, contents and the licence
  // file, and also catches extra files left in the install folder.
  Unzip(zip, reference);
  EXPECT_EQ(ReadTree(dest), ReadTree(reference));
}

// With no keys the pipe is closed at once, so the first dialog already meets the end of input.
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

// ---------------------------------------------------------------------------------------------
// What is started after the install

// Records its arguments in "marker" in its current folder.
const std::string MarkerScript = "#!/bin/sh\nprintf '%s' \"$*\" > marker\n";
// An array rather than a pointer, so that sizeof Launcher - 1 gives the length of the name, 12.
constexpr char Launcher[] = "zantdemo.exe";

// Files below `root` whose owner may execute them, as "<label>/<relative path>".
void CollectExecutables(const fs::path& root, const std::string& label, std::vector<std::string>* found) {
  // Some cases end without an install folder, and the directory iterator would throw on a missing
  // one.
  if (!fs::is_directory(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
      found->push_back(label + "/" + fs::relative(entry.path(), root).string());
    }
  }
}

// One row of the launch table: how to set the scene, what to type, and what must be found
// afterwards.
struct LaunchCase {
  const char* what;
  // Makes the archive and may prepare the install and working folders.
  std::function<void(const fs::path& zip, const fs::path& dest, const fs::path& cwd)> prepare;
  // Called after prepare, because refused passwords are worked out from the bytes of the finished
  // archive.
  std::function<std::string(const fs::path& zip)> keys;  // after the folder and Enter
  bool leave;                                             // Esc in the main window instead
  const char* marker;           // what the started program wrote ("" when nothing started)
  std::vector<std::string> executables;  // files below dest and cwd that end up executable
  int status;
};

// Whether a program ran is seen from the marker file it writes. The file must be in dest, which
// also proves that the program started with the install folder as its current folder.
TEST(StubLaunch, StartsOnlyWhatThisRunWroteAndVerifiedInAPrivateFolder) {
  const auto none = [](const fs::path&) { return std::string(); };
  // The returned function captures the list by value, as the last row passes a temporary. Entries
  // are stored, not deflated, so file bytes can be altered in place.
  const auto python = [](const FileList& files) {
    return [files](const fs::path& zip, const fs::path&, const fs::path&) { MakePythonZip(files, zip, false); };
  };
  // The launcher comes second, so its local header has index 1 in the row that damages it.
  const FileList launcherFiles = {{"a.txt", "a"}, {Launcher, MarkerScript}};
  // In the last row sh takes the word after its -c script as $0, so the marker reads "ciao",
  // without the exclamation mark of the licence line.
  const LaunchCase cases[] = {
      {"normal install", python(launcherFiles), none, false, "/INIT", {"dest/zantdemo.exe"}, 0},
      {"left with Esc", python(launcherFiles), none, true, "", {}, 1},
      {"overwrite of the launcher declined",
       [&](const fs::path& zip, const fs::path& dest, const fs::path&) {
         // The old launcher would write "vecchio", so an empty marker shows that neither version
         // ran. It is created without execute permission and must not gain it.
         MakePythonZip(launcherFiles, zip, false);
         WriteTree(dest, {{Launcher, "#!/bin/sh\nprintf vecchio > marker\n"}});
       },
       [](const fs::path&) { return std::string("\x1b"); }, false, "", {}, 5},
      {"launcher fails its CRC",
       [&](const fs::path& zip, const fs::path&, const fs::path&) {
         MakePythonZip(launcherFiles, zip, false);
         std::string bytes = ReadBytes(zip);
         // Skips the 30-byte header, the 12-byte name and 3 bytes of content, then flips the
         // lowest bit: "#!/bin/sh" becomes "#!/cin/sh". Size and recorded CRC stay as they were,
         // so only the CRC check can notice.
         bytes[LocalHeaderOffset(bytes, 1) + 30 + sizeof Launcher - 1 + 3] ^= 1;
         WriteBytes(zip, bytes);
       },
       none, false, "", {}, 2},
      {"three wrong passwords",
       [&](const fs::path& zip, const fs::path&, const fs::path&) {
         // Python's zipfile cannot write encrypted entries, hence Info-ZIP for this row.
         TempFolder source;
         WriteTree(source.path(), launcherFiles);
         MakeZip(Tool::InfoZip, source.path(), zip, "segreta");
       },
       [](const fs::path& zip) { return RefusedPasswords(ReadBytes(zip), 3); }, false, "", {}, 2},
      {"install folder cannot be made or entered, a same-named program in the working folder",
       [](const fs::path& zip, const fs::path& dest, const fs::path& cwd) {
         MakePythonZip({{"!!license.txt", "a=setup.sh\r\nLicenza\r\n"}, {"setup.sh", MarkerScript}}, zip, false);
         // A regular file in place of the parent makes it impossible to create dest. The parent is
         // still empty here, so a plain remove is enough.
         fs::remove(dest.parent_path());
         WriteBytes(dest.parent_path(), "not a folder");
         WriteBytes(cwd / "setup.sh", MarkerScript);
       },
       none, false, "", {}, 2},
      {"install folder owned by another user",
       [&](const fs::path& zip, const fs::path& dest, const fs::path&) {
         MakePythonZip(launcherFiles, zip, false);
         fs::create_directories(dest);
         const passwd* nobody = getpwnam("nobody");
         ASSERT_NE(nobody, nullptr);
         // Giving a folder to another user needs root. Root can also write into it regardless of
         // its owner, so the ownership itself has to stop the launch.
         ASSERT_EQ(chown(dest.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       },
       none, false, "", {}, 5},
      {"install folder others may write to",
       [&](const fs::path& zip, const fs::path& dest, const fs::path&) {
         MakePythonZip(launcherFiles, zip, false);
         fs::create_directories(dest);
         // Set explicitly, since the umask would normally take the write permission for others
         // from a newly created folder.
         fs::permissions(dest, fs::perms::all);
       },
       none, false, "", {}, 5},
      {"licence names a system program with arguments",
       python({{"!!license.txt", "a=/bin/sh -c \"printf %s $0 > marker\" ciao!\nLicenza\n"}, {"a.txt", "a"}}),
       none, false, "ciao", {}, 0},
  };
  const fs::path stub = Stub;
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder work;
    // dest sits one level deeper than the other folders so that a row can spoil its parent without
    // touching them.
    const fs::path zip = work / "archive.zip", installer = work / "installer", temp = work / "tmp",
                   cwd = work / "cwd", dest = work / "parent" / "dest";
    fs::create_directories(temp);
    fs::create_directories(cwd);
    fs::create_directories(dest.parent_path());
    // Has to come before WriteImage, which reads the archive that this call makes.
    c.prepare(zip, dest, cwd);
    WriteImage(installer, zip, ReadBytes(stub));
    fs::permissions(installer, fs::perms::owner_all);
    const std::string keys = c.leave ? std::string("\x1b") : "\x15" + dest.string() + "\n" + c.keys(zip);
    int status = -1;
    // The started program inherits the output pipe, so the run is over only when it has ended.
    const RunOutput output = RunProgram(installer, keys, cwd, temp, &status);
    EXPECT_EQ(status, c.status) << output.Joined();
    std::string marker;
    if (fs::exists(dest / "marker")) marker = ReadBytes(dest / "marker");
    EXPECT_FALSE(fs::exists(cwd / "marker"));
    EXPECT_EQ(marker, c.marker) << output.Joined();
    std::vector<std::string> executables;
    CollectExecutables(dest, "dest", &executables);
    CollectExecutables(cwd, "cwd", &executables);
    EXPECT_EQ(executables, c.executables);
  }
}

// Accepts two behaviours, refusing the whole path or refusing the extra character while it is
// typed, and rules out a silent cut after the text was accepted.
TEST(StubFolderField, ATypedFolderLongerThanTheFieldIsNeverCutToAnotherFolder) {
  TempFolder work;
  const fs::path zip = work / "archive.zip", installer = work / "installer", temp = work / "tmp",
                 cwd = work / "cwd";
  fs::create_directories(temp);
  fs::create_directories(cwd);
  MakePythonZip({{"a.txt", "a"}}, zip, true);
  WriteImage(installer, zip, ReadBytes(Stub));
  fs::permissions(installer, fs::perms::owner_all);
  // 256 bytes whose last folder is "abc": cut to 255 bytes it would be another folder, "ab".
  std::string typed = (work / "").string();
  // Fills up with x so that the total is 256: a prefix of 26 bytes gets 226 of them, then the 4
  // bytes "/abc". The prefix must therefore stay below 252 bytes.
  typed += std::string(256 - typed.size() - 4, 'x') + "/abc";
  ASSERT_EQ(typed.size(), 256u);
  int status = -1;
  const RunOutput output = RunProgram(installer, "\x15" + typed + "\n", cwd, temp, &status);
  const fs::path limited = typed.substr(0, 255);
  EXPECT_FALSE(fs::exists(typed));
  EXPECT_FALSE(fs::exists(fs::path(typed).parent_path() / "a.txt"));
  // The error line with the complete text tells the two behaviours apart.
  if (output.Has("[Errore nel cambio directory] " + typed)) {
    // The core refuses the whole text.
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(fs::exists(limited));
  } else {
    // The field refused the 256th byte as it was typed; the folder is the text it shows.
    EXPECT_EQ(status, 0) << output.Joined();
    EXPECT_EQ(ReadBytes(limited / "a.txt"), "a") << output.Joined();
  }
}

}  // namespace
}  // namespace sfxtest
