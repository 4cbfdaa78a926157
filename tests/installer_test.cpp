// The installer run in-process on images built at test time, driven with plain-mode keys, its
// extracted tree compared with what Info-ZIP unzip extracts from the same archive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "archive/outcome.h"
#include "archive/state.h"
#include "platform/posix/test_hooks.h"
#include "tests/support/installer_harness.h"

namespace sfxtest {
namespace {

// Texts as they stand on lines of the captured output. A dialog's caption is set between "==",
// while a message box line starts with '[', which is what HasMessageBox looks for.
constexpr char MainCaption[] = "== Installazione Ebook ==";
constexpr char PasswordCaption[] = "== Inserisci Password... ==";
constexpr char OverwriteCaption[] = "== Conferma sovrascrittura di... ==";
constexpr char CrcMessage[] = "[Errore] Errore CRC";
// Sent ahead of a typed folder to empty the field, which otherwise starts with a default folder.
constexpr char ClearField[] = "\x15";
constexpr char Escape[] = "\x1b";

// Deterministic bytes: `random` ones do not compress, the others do.
std::string Bytes(size_t count, uint32_t seed, bool random) {
  std::string bytes(count, '\0');
  uint32_t state = seed;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    // The top byte of the generator's state is used because the low bits of such a generator
    // repeat after short periods. The text has exactly 40 characters with its newline, so `i % 40`
    // never picks its closing NUL.
    bytes[i] = random ? static_cast<char>(state >> 24) : "Lorem ipsum dolor sit amet, consectetur\n"[i % 40];
  }
  return bytes;
}

// A launched program that records its arguments in "marker" in its current folder.
const std::string MarkerScript = "#!/bin/sh\nprintf '%s' \"$*\" > marker\n";

// Covers an empty file, data beyond 64 KB that does not compress, text that does, nested folders,
// and a name of 306 characters (100 + 1 + 100 + 1 + 100 + 4) that is longer than 255 as a whole
// although each of its parts is short enough.
FileList SampleFiles() {
  return {
      {"readme.txt", "Leggimi\r\n"},
      {"empty.txt", ""},
      {"bin/tool.exe", Bytes(3000, 1, true)},
      {"bin/data/x.dat", Bytes(70000, 2, true)},
      {"docs/manuale.txt", Bytes(50000, 3, false)},
      {"docs/vuota/.keep", "k"},
      {std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f') + ".txt", "lungo"},
  };
}

// True when a line begins with '['. Tests of successful installs use it to rule out any error box,
// whatever its wording.
bool HasMessageBox(const RunOutput& output) {
  for (const std::string& line : output.lines) {
    if (!line.empty() && line[0] == '[') return true;
  }
  return false;
}

// Folders alone do not count, and a root that does not exist gives false, so a run that made
// folders but wrote no file still passes as having installed nothing.
bool HasRegularFile(const fs::path& root) {
  if (!fs::exists(root)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) return true;
  }
  return false;
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made here, not in Pack, because some tests put folders into the source before packing or
    // write the archive without Pack.
    fs::create_directories(source);
    fs::create_directories(temp);
  }

  // Packs `files` with `tool` and writes the image.
  void Pack(const FileList& files, Tool tool, const std::string& password = "") {
    // The order matters: the tree is written first, the archive is made from it, and the image is
    // built around the archive. The archive stays on disk, where ExpectSameAsUnzip reads it again.
    WriteTree(source, files);
    MakeZip(tool, source, zip, password);
    WriteImage(image, zip);
  }

  // Types the install folder `dest`, presses Enter, then the keys for later dialogs.
  RunOutput Install(const std::string& laterKeys = "") {
    // Reads `dest` at the time of the call, so a test may point it elsewhere first. Keys for later
    // dialogs must follow the newline that accepts the folder, in the order in which the dialogs
    // appear.
    return RunInstaller(image, ClearField + dest.string() + "\n" + laterKeys, temp);
  }

  // Call it after Install: it extracts the same archive into `reference` and compares the two
  // trees by name and content. It does not empty `reference`, so a test that loops has to remove
  // that folder between rounds.
  void ExpectSameAsUnzip(const std::string& password = "") {
    Unzip(zip, reference, password);
    EXPECT_EQ(ReadTree(dest), ReadTree(reference));
  }

  // Declared first because the paths below are built from it, and members are initialised in
  // declaration order.
  TempFolder work;
  fs::path source = work / "source";
  fs::path zip = work / "archive.zip";
  fs::path image = work / "installer";
  fs::path temp = work / "tmp";
  fs::path dest = work / "dest";
  fs::path reference = work / "reference";
};

TEST_F(InstallerTest, InstallsWhatEveryToolPacksAsUnzipExtractsIt) {
  const Tool tools[] = {Tool::InfoZip,  Tool::InfoZipNoExtra, Tool::InfoZipStored,
                        Tool::SevenZip, Tool::PythonDeflated, Tool::PythonStored};
  for (Tool tool : tools) {
    SCOPED_TRACE(ToolName(tool));
    // Source, both extracted trees and the archive are removed before each round, so that nothing
    // left by the previous tool can hide a missing file or turn up as an extra one.
    fs::remove_all(source);
    fs::remove_all(dest);
    fs::remove_all(reference);
    fs::remove(zip);
    Pack(SampleFiles(), tool);
    const RunOutput output = Install();
    EXPECT_TRUE(output.Has(MainCaption)) << output.Joined();
    EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
    // The progress line shows the full path of the file being written, install folder included.
    EXPECT_TRUE(output.Has("File: " + (dest / "bin" / "data" / "x.dat").string())) << output.Joined();
    ExpectSameAsUnzip();
  }
}

TEST_F(InstallerTest, CreatesFolderEntriesIncludingEmptyOnes) {
  // The nested folder is created before packing and holds no file, so it reaches the archive only
  // as a folder entry. The installer must create it from that entry alone.
  fs::create_directories(source / "vuota" / "annidata");
  Pack({{"a.txt", "a"}}, Tool::InfoZip);
  const RunOutput output = Install();
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  EXPECT_TRUE(fs::is_directory(dest / "vuota" / "annidata"));
  ExpectSameAsUnzip();
}

TEST_F(InstallerTest, EscapeLeavesWithoutInstalling) {
  Pack(SampleFiles(), Tool::InfoZip);
  const RunOutput output = RunInstaller(image, Escape, temp);
  // The caption proves that the run got as far as the main dialog before Escape ended it, so the
  // missing folder is not the result of an early failure.
  EXPECT_TRUE(output.Has(MainCaption));
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(InstallerTest, NamesWithBackslashesInstallIntoFolders) {
  // The archive is written directly to control the spelling of its names: one uses '\' and the
  // other '/', and both files must end up below the same "dir".
  MakePythonZip({{"dir\\sub\\a.txt", "uno"}, {"dir/b.txt", "due"}}, zip, true);
  WriteImage(image, zip);
  const RunOutput output = Install();
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  EXPECT_EQ(ReadBytes(dest / "dir" / "sub" / "a.txt"), "uno");
  EXPECT_EQ(ReadBytes(dest / "dir" / "b.txt"), "due");
}

TEST_F(InstallerTest, RunsRepeatedlyInOneProcessWithFreshState) {
  // The licence names a program that the archive does not contain; the install must still finish
  // without a message box.
  Pack({{"!!license.txt", "a=zantx.exe\nTesto\n"}, {"a.txt", "a"}}, Tool::InfoZip);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    // Removing the folder makes each round a first install, so an overwrite question would mean
    // that something was carried over from the round before.
    fs::remove_all(dest);
    const RunOutput output = Install();
    EXPECT_TRUE(output.Has("Testo")) << output.Joined();
    EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
    EXPECT_EQ(output.Count(OverwriteCaption), 0);
    EXPECT_EQ(ReadBytes(dest / "a.txt"), "a");
  }
}

// ---------------------------------------------------------------------------------------------
// Licence

TEST_F(InstallerTest, LicenceDirectivesAreHiddenAndOnlyTheFirstLicenceIsShown) {
  const struct {
    const char* what;
    std::string licence;
    const char* shownFirst;  // the first line shown, or "" when none must be
    const char* hidden;      // a line that must not be shown, or ""
  } cases[] = {
      {"d directive", "d nascosta\r\nTesto della licenza\r\n", "Testo della licenza", "d nascosta"},
      {"p directive", "p nascosta\nTesto della licenza\n", "Testo della licenza", "p nascosta"},
      {"r directive", "r nascosta\nTesto della licenza\n", "Testo della licenza", "r nascosta"},
      {"a directive", "a=altro.exe\r\nTesto della licenza\r\n", "Testo della licenza", "a=altro.exe"},
      {"no directive", "LICENZA\nTesto della licenza\n", "LICENZA", ""},
      {"upper-case A is text", "A=setup.exe\nTesto\n", "A=setup.exe", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, so a temporary copy or an installed file from one licence
    // cannot satisfy the checks of the next.
    TempFolder run;
    const fs::path tmp = run / "tmp", out = run / "dest", z = run / "a.zip", img = run / "installer";
    fs::create_directories(tmp);
    // Both names count as licences although they differ in spelling, case and folder, so the order
    // in the archive decides: the first is shown and "SECONDA" must not appear.
    MakePythonZip({{"docs/!!Licenza.txt", c.licence}, {"sub/!!license.txt", "SECONDA\n"}, {"a.txt", "a"}}, z, true);
    WriteImage(img, z);
    const RunOutput output = RunInstaller(img, ClearField + out.string() + "\n", tmp);
    EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
    EXPECT_TRUE(output.Has(c.shownFirst)) << output.Joined();
    // An empty string means that this case has no line to hide, so there is nothing to look for.
    if (*c.hidden) {
      EXPECT_FALSE(output.Has(c.hidden)) << output.Joined();
    }
    EXPECT_FALSE(output.Has("SECONDA")) << output.Joined();
    // The temporary copy lives only as long as the run.
    EXPECT_FALSE(fs::exists(tmp / "docs" / "!!Licenza.txt"));
    EXPECT_FALSE(fs::exists(tmp / "sub"));
    // The licence is installed like every other entry.
    EXPECT_EQ(ReadBytes(out / "docs" / "!!Licenza.txt"), c.licence);
  }
}

TEST_F(InstallerTest, EncryptedLicenceIsListedButNotShown) {
  Pack({{"!!license.txt", "SEGRETA\n"}, {"a.txt", "a"}}, Tool::InfoZip, "pw");
  // The one password typed here serves the install. The licence text must appear neither in the
  // output nor as a file in the temporary folder, yet the licence is installed with the rest.
  const RunOutput output = Install("pw\n");
  EXPECT_FALSE(output.Has("SEGRETA")) << output.Joined();
  EXPECT_FALSE(fs::exists(temp / "!!license.txt"));
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  ExpectSameAsUnzip("pw");
}

// ---------------------------------------------------------------------------------------------
// Launch after the install

TEST_F(InstallerTest, StartsTheNamedOrFoundProgramInTheInstallFolder) {
  // Program names match without regard to case and are found in subfolders, yet the marker lies
  // directly in the install folder: that is the program's current folder, not the one it was found
  // in. A bare name is started with "/INIT", while a whole command line brings its own arguments.
  // In the third case only the first launcher writes a marker, so picking the second would be
  // noticed.
  const struct {
    const char* what;
    FileList files;
    const char* markerFolder;  // below the install folder
    const char* arguments;
  } cases[] = {
      {"licence names a program in a subfolder",
       {{"!!license.txt", "a=setup.exe\r\nLicenza\r\n"}, {"bin/SETUP.EXE", MarkerScript}},
       "",
       "/INIT"},
      {"licence gives a whole command line",
       {{"!!license.txt", "a setup.exe /INIT data.bin\r\nLicenza\r\n"}, {"setup.exe", MarkerScript}},
       "",
       "/INIT data.bin"},
      {"first launcher in archive order",
       {{"zantdemo.exe", MarkerScript}, {"zant2.exe", "#!/bin/sh\nexit 1\n"}},
       "",
       "/INIT"},
      {"launcher in a subfolder", {{"x/ZANT.EXE", MarkerScript}}, "", "/INIT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder run;
    // The space in "my books" makes the launch cope with an install path that would split into two
    // words if it were passed on unquoted.
    const fs::path tmp = run / "tmp", out = run / "my books", z = run / "a.zip", img = run / "installer";
    fs::create_directories(tmp);
    MakePythonZip(c.files, z, true);
    WriteImage(img, z);
    const RunOutput output = RunInstaller(img, ClearField + out.string() + "\n", tmp);
    EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
    const fs::path marker = out / c.markerFolder / "marker";
    // The program runs as a process of its own, so its marker may appear only after the installer
    // has returned.
    ASSERT_TRUE(WaitForFile(marker)) << output.Joined();
    EXPECT_EQ(ReadBytes(marker), c.arguments);
  }
}

TEST_F(InstallerTest, NeverStartsProgramsThatNoRuleNames) {
  // Each of these would leave a marker if it were started. The first resembles a launcher but is
  // not to be taken as one, the second lacks the ".exe" ending, and "setup.exe" has no licence
  // here to name it.
  const FileList files = {{"zantxreg.exe", MarkerScript}, {"zant.txt", MarkerScript}, {"b/setup.exe", MarkerScript}};
  MakePythonZip(files, zip, false);
  WriteImage(image, zip);
  const RunOutput output = Install();
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  // Shows that the files did arrive, so the missing markers are not the result of a failed
  // install.
  EXPECT_EQ(ReadBytes(dest / "zant.txt"), MarkerScript);
  EXPECT_FALSE(fs::exists(dest / "marker"));
  EXPECT_FALSE(fs::exists(dest / "b" / "marker"));
}

TEST_F(InstallerTest, StartsTheLauncherOfTheDefaultRelativeFolder) {
  MakePythonZip({{"zantdemo.exe", MarkerScript}}, zip, true);
  WriteImage(image, zip);
  const fs::path cwd = work / "cwd";
  fs::create_directories(cwd);
  // The current folder belongs to the whole process. It is restored right after the run and before
  // the checks, because a failing ASSERT returns from the test and would leave later tests in a
  // folder that is about to be removed.
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  // Enter alone accepts the default folder, which is relative, so "kvr" appears below the current
  // folder.
  const RunOutput output = RunInstaller(image, "\n", temp);
  fs::current_path(before);
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  ASSERT_TRUE(WaitForFile(cwd / "kvr" / "marker")) << output.Joined();
  EXPECT_EQ(ReadBytes(cwd / "kvr" / "marker"), "/INIT");
}

// ---------------------------------------------------------------------------------------------
// Existing files

TEST_F(InstallerTest, ExistingFilesFollowTheAnswersToTheOverwriteQuestion) {
  const struct {
    const char* what;
    const char* keys;  // one answer per question: Enter is Sì, Esc is No, 't' ticks "Sì a tutti"
    int questions;
    bool aWritten, bWritten;
  } cases[] = {
      {"Sì twice", "\n\n", 2, true, true},
      {"No twice", "\x1b\x1b", 2, false, false},
      {"Sì to all", "t\n", 1, true, true},
      {"No to all", "t\x1b", 1, false, false},
      {"Sì then No", "\n\x1b", 2, true, false},
      {"No then Sì", "\x1b\n", 2, false, true},
  };
  // "c.txt" has no older copy, so it raises no question and is written whatever the answers are;
  // two is therefore the highest number of questions.
  MakePythonZip({{"a.txt", "nuovo a"}, {"sub/b.txt", "nuovo b"}, {"c.txt", "nuovo c"}}, zip, true);
  WriteImage(image, zip);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest);
    // The old files are put back for each case, since the previous answers may have replaced them.
    WriteTree(dest, {{"a.txt", "vecchio a"}, {"sub/b.txt", "vecchio b"}});
    const RunOutput output = Install(c.keys);
    EXPECT_EQ(output.Count(OverwriteCaption), c.questions) << output.Joined();
    EXPECT_TRUE(output.Has("a.txt  esiste, sovrascrivo?")) << output.Joined();
    EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
    EXPECT_EQ(ReadBytes(dest / "a.txt"), c.aWritten ? "nuovo a" : "vecchio a");
    EXPECT_EQ(ReadBytes(dest / "sub" / "b.txt"), c.bWritten ? "nuovo b" : "vecchio b");
    EXPECT_EQ(ReadBytes(dest / "c.txt"), "nuovo c");
  }
}

TEST_F(InstallerTest, TemplatesLayoutLiftsTemplatesAndFlattensTheRest) {
  MakePythonZip({{"x/Templates/t.dot", "modello"}, {"docs/readme.txt", "leggimi"}, {"a.txt", "nuovo"}}, zip, true);
  WriteImage(image, zip);
  // The depth is needed because "Templates" is expected three levels above the install folder:
  // from "d" up to "a". The other entries lose their own folders, so "docs/readme.txt" lands
  // directly in "d".
  dest = work / "dest" / "a" / "b" / "c" / "d";
  WriteTree(dest, {{"a.txt", "vecchio"}});
  // A process-wide switch: it has to be reset as soon as the run is over, or the following tests
  // would install with this layout too.
  sfx::TemplatesLayout = true;
  const RunOutput output = Install();
  sfx::TemplatesLayout = false;
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  // The older "a.txt" is replaced without a question in this layout, unlike in the ordinary one.
  EXPECT_EQ(output.Count(OverwriteCaption), 0) << output.Joined();
  EXPECT_EQ(ReadBytes(work / "dest" / "a" / "Templates" / "t.dot"), "modello");
  EXPECT_EQ(ReadBytes(dest / "readme.txt"), "leggimi");
  EXPECT_EQ(ReadBytes(dest / "a.txt"), "nuovo");
  EXPECT_FALSE(fs::exists(dest / "docs"));
}

TEST_F(InstallerTest, OutputFilesThatCannotBeCreatedOrClosedAreReportedAndTheWalkGoesOn) {
  MakePythonZip({{"a.txt", "a"}, {"b.txt", "b"}}, zip, true);
  WriteImage(image, zip);
  // A folder that already bears the name "a.txt" makes opening the output file fail. The entry is
  // reported by path and again in the closing CRC message, while "b.txt" is still installed.
  fs::create_directories(dest / "a.txt");
  RunOutput output = Install("\n");
  EXPECT_TRUE(output.Has("[Impossibile aprire...] " + (dest / "a.txt").string())) << output.Joined();
  EXPECT_TRUE(output.Has(CrcMessage)) << output.Joined();
  EXPECT_EQ(ReadBytes(dest / "b.txt"), "b");

  fs::remove_all(dest);
  // From here on closing reports EIO. Both files must be named, which shows that the first failure
  // does not end the walk. The hook is taken out again right after the run, before any other test
  // closes a file.
  sfx::testhooks::SetCloseHook([](int) { errno = EIO; return -1; });
  output = Install();
  sfx::testhooks::SetCloseHook(nullptr);
  EXPECT_TRUE(output.Has("[Errore chiudendo...] " + (dest / "a.txt").string())) << output.Joined();
  EXPECT_TRUE(output.Has("[Errore chiudendo...] " + (dest / "b.txt").string())) << output.Joined();
}

// ---------------------------------------------------------------------------------------------
// Passwords

TEST_F(InstallerTest, EncryptedEntriesInstallWithTheRightPasswordAskedOnce) {
  // Keys typed into the password dialogs: an empty line, a refused wrong password ("?"), the
  // right one.
  const struct {
    Tool tool;
    const char* keys;
    // An empty line uses up a dialog just as a wrong password does: "\n?segreta\n" takes one for
    // the empty line, one for the refused password and one for the right one, three in all.
    int dialogs;
  } cases[] = {
      {Tool::InfoZip, "segreta\n", 1},
      {Tool::InfoZipStored, "segreta\n", 1},
      {Tool::InfoZip, "?segreta\n", 2},
      {Tool::InfoZipStored, "\n?segreta\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ToolName(c.tool)) + " " + c.keys);
    fs::remove_all(source);
    fs::remove_all(dest);
    fs::remove_all(reference);
    fs::remove(zip);
    Pack(SampleFiles(), c.tool, "segreta");
    std::string keys = c.keys;
    const size_t wrong = keys.find('?');
    // Traditional ZIP encryption checks a password against very few bits, so a wrong one picked at
    // random is sometimes accepted at first. The refused ones are therefore worked out from the
    // archive itself. The replacement brings its own Enter, so the rest of the keys goes to the
    // next dialog.
    if (wrong != std::string::npos) keys.replace(wrong, 1, RefusedPasswords(ReadBytes(zip), 1));
    const RunOutput output = Install(keys);
    EXPECT_EQ(output.Count(PasswordCaption), c.dialogs) << output.Joined();
    EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
    ExpectSameAsUnzip("segreta");
  }
}

// Drops the signature of every data descriptor, which the format leaves optional.
std::string WithUnsignedDescriptors(const std::string& zip) {
  // Reads a little-endian 16-bit value. The bytes go through uint8_t first, because a negative
  // char would spread its sign over the upper bits.
  auto u16 = [&](size_t i) {
    return static_cast<size_t>(static_cast<uint8_t>(zip[i]) | static_cast<uint8_t>(zip[i + 1]) << 8);
  };
  std::string out;
  std::map<size_t, size_t> moved;  // old header offset -> new one
  size_t at = 0;
  // 30 bytes is the fixed part of a local header. The loop ends at the first record with another
  // signature, which in these archives is the central directory.
  while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\x03\x04", 4) == 0) {
    const size_t header = at;
    moved[header] = out.size();
    // End of the entry's data: the fixed header, the name length at 26, the extra length at 28 and
    // the 32-bit packed size at 18, read in two halves. A 5-byte name, no extra field and 26
    // packed bytes give 30 + 5 + 0 + 26 = 61. This needs the size in the local header even when a
    // descriptor follows.
    const size_t dataEnd = at + 30 + u16(at + 26) + u16(at + 28) + (u16(at + 18) | u16(at + 20) << 16);
    out += zip.substr(at, dataEnd - at);
    at = dataEnd;
    // Bit 3 of the flags announces a descriptor. With its signature it takes 16 bytes; the last 12
    // (CRC and two sizes) are copied and all 16 are stepped over, so whatever follows moves
    // forward by 4 more bytes.
    if ((u16(header + 6) & 8) && zip.compare(at, 4, "PK\x07\x08", 4) == 0) {
      out += zip.substr(at + 4, 12);
      at += 16;
    }
  }
  // The central directory follows; its offsets move with the headers.
  std::string rest = zip.substr(at);
  const uint32_t directory = static_cast<uint32_t>(out.size());
  size_t p = 0;
  auto r16 = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(rest[i]) | static_cast<uint8_t>(rest[i + 1]) << 8); };
  while (p + 46 <= rest.size() && rest.compare(p, 4, "PK\x01\x02", 4) == 0) {
    // Each directory entry holds the offset of its local header at 42. With one signature dropped
    // before it, the second header lies 4 bytes earlier, so the value is looked up in `moved`. An
    // entry is 46 bytes plus its name, extra field and comment.
    const size_t old = r16(p + 42) | r16(p + 44) << 16;
    PutU32(rest, p + 42, static_cast<uint32_t>(moved[old]));
    p += 46 + r16(p + 28) + r16(p + 30) + r16(p + 32);
  }
  // The end record holds the start of the directory at 16, which is now the length of the
  // shortened entries. The directory's own size is unchanged, since only values inside it were
  // replaced.
  if (rest.compare(p, 4, "PK\x05\x06", 4) == 0) PutU32(rest, p + 16, directory);
  return out + rest;
}

TEST_F(InstallerTest, DataDescriptorsWithAndWithoutSignatureAreSteppedOver) {
  const Tool tools[] = {Tool::InfoZip, Tool::InfoZipStored};
  for (Tool tool : tools) {
    for (bool unsigned_ : {false, true}) {
      SCOPED_TRACE(std::string(ToolName(tool)) + (unsigned_ ? " unsigned" : " signed"));
      fs::remove_all(source);
      fs::remove_all(dest);
      fs::remove_all(reference);
      fs::remove(zip);
      WriteTree(source, SampleFiles());
      // Encrypted on purpose: Info-ZIP writes a data descriptor behind an encrypted entry, stored
      // or deflated.
      MakeZip(tool, source, zip, "segreta");
      const std::string bytes = ReadBytes(zip);
      // Only the image receives the changed bytes. The archive on disk stays as the tool wrote it,
      // so both variants are held to the tree that unzip extracts from the unchanged one.
      WriteBytes(image, ImageBytes(unsigned_ ? WithUnsignedDescriptors(bytes) : bytes));
      const RunOutput output = Install("segreta\n");
      EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
      ExpectSameAsUnzip("segreta");
    }
  }
}

TEST_F(InstallerTest, ThreeWrongPasswordsStopTheInstallSilently) {
  Pack(SampleFiles(), Tool::InfoZip, "segreta");
  // The right password waits behind the three refused ones: if a fourth dialog opened, it would be
  // accepted and files would appear.
  const RunOutput output = Install(RefusedPasswords(ReadBytes(zip), 3) + "segreta\n");
  EXPECT_EQ(output.Count(PasswordCaption), 3) << output.Joined();
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  // Looks for files, not for the folder itself, which may have been created before the password
  // was asked for.
  EXPECT_FALSE(HasRegularFile(dest));
  for (const std::string& line : output.lines) EXPECT_EQ(line.find("segreta"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Damaged and refused archives

struct DamageCase {
  const char* what;
  std::function<std::string(const std::string& zip)> damage;  // archive bytes to image bytes
  std::vector<std::string> lines;                             // lines that must appear
  std::vector<std::string> absent;                            // lines that must not
  FileList installed;                                         // files that must hold this
  std::vector<std::string> missing;                           // files that must not exist
};

// Two stored entries, "a.txt" then "b.txt", whose data starts at header + 30 + 5.
std::string TwoStoredEntries(const fs::path& folder) {
  // Stored without compression, so a changed data byte shows up as a wrong CRC and not as a stream
  // that cannot be unpacked.
  const fs::path z = folder / "two.zip";
  MakePythonZip({{"a.txt", "contenuto di a"}, {"b.txt", "contenuto di b"}}, z, false);
  return ReadBytes(z);
}

TEST_F(InstallerTest, DamagedArchivesAreReportedAndNothingIsWrittenOutsideTheFolder) {
  const std::string two = TwoStoredEntries(work.path());
  const size_t second = LocalHeaderOffset(two, 1);
  const std::string sizeMessage = "[Errore] Errore nella dimensione del file. Ripetere il download.";
  const std::string nameMessage = "[Errore] Errore di filename in archivio.";
  // Byte 35 is the first data byte of "a.txt" (30 + 5), so changing it spoils one CRC and leaves
  // the other file good. The size field lies 8 bytes before the archive in the image; one case
  // raises it to the image length plus one, another shortens the image instead. The last two cut
  // the archive before the image is built, so the size agrees and the failure comes from the
  // headers; then even the intact "a.txt" must not be installed.
  const DamageCase cases[] = {
      {"corrupted first entry, good second",
       [](std::string z) { z[35] ^= 1; return ImageBytes(z); },
       {CrcMessage, "Errore CRC"}, {}, {{"b.txt", "contenuto di b"}}, {}},
      {"good first entry, corrupted second",
       [second](std::string z) { z[second + 35] ^= 1; return ImageBytes(z); },
       {CrcMessage, "Errore CRC"}, {}, {{"a.txt", "contenuto di a"}}, {}},
      {"unknown method",
       [](std::string z) { PutU16(z, 8, 12); return ImageBytes(z); },
       {"[Errore] Impossibile leggere header"}, {CrcMessage}, {}, {"a.txt", "b.txt"}},
      {"stored size too large",
       [](std::string z) { std::string i = ImageBytes(z); PutU32(i, i.size() - z.size() - 8, static_cast<uint32_t>(i.size() + 1)); return i; },
       {sizeMessage}, {"[Errore] Impossibile leggere header"}, {}, {"a.txt", "b.txt"}},
      {"download cut short",
       [](std::string z) { std::string i = ImageBytes(z); return i.substr(0, i.size() - 30); },
       {sizeMessage}, {}, {}, {"a.txt", "b.txt"}},
      {"name starting with NUL",
       [](std::string z) { z[30] = '\0'; return ImageBytes(z); },
       {"[Errore] Impossibile leggere header"}, {CrcMessage}, {}, {"a.txt", "b.txt"}},
      {"no archive at the offset",
       [](std::string z) { z[0] = 'X'; return ImageBytes(z); },
       {"[Errore] Impossibile leggere header"}, {CrcMessage}, {}, {"a.txt", "b.txt"}},
      {"header signature 00 00 00 50",
       [](std::string z) { PutU32(z, 0, 0x50000000u); return ImageBytes(z); },
       {}, {CrcMessage}, {{"a.txt", "contenuto di a"}, {"b.txt", "contenuto di b"}}, {}},
      {"archive cut inside the second header",
       [second](std::string z) { return ImageBytes(z.substr(0, second + 20)); },
       {"[Errore] Impossibile leggere header"}, {CrcMessage, sizeMessage}, {}, {"a.txt", "b.txt"}},
      {"archive cut inside the last entry's data",
       [second](std::string z) { return ImageBytes(z.substr(0, second + 30 + 5 + 4)); },
       {"[Errore] Impossibile leggere header"}, {CrcMessage, sizeMessage}, {}, {"a.txt", "b.txt"}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest);
    // Each case starts again from the undamaged `two`: the functions take their argument by value
    // and change only their copy.
    WriteBytes(image, c.damage(two));
    const RunOutput output = Install();
    for (const std::string& line : c.lines) EXPECT_TRUE(output.Has(line)) << line << "\n" << output.Joined();
    for (const std::string& line : c.absent) EXPECT_FALSE(output.Has(line)) << line << "\n" << output.Joined();
    for (const auto& [name, content] : c.installed) EXPECT_EQ(ReadBytes(dest / name), content) << name;
    for (const std::string& name : c.missing) EXPECT_FALSE(fs::exists(dest / name)) << name;
  }
}

TEST_F(InstallerTest, EntriesOfRefusedMethodsLeaveNothingBehindAndAskForNoPassword) {
  // This collection lies beside the source folder and may be absent; its cases are then skipped
  // with a printed note and do not fail.
  const fs::path corpus = fs::path(SFX_SOURCE_DIR) / ".." / "shared" / "zip-corpus" / "libzip";
  const struct {
    const char* what;
    std::string make;    // shell command run in the source folder, writing $ZIP; "" for a corpus file
    const char* corpusFile;
    std::vector<std::string> before;  // entries ahead of the refused one, installed whole
  } cases[] = {
      {"bzip2 by 7z", "7z a -tzip -mm=BZip2 \"$ZIP\" . >/dev/null", "", {}},
      {"LZMA by 7z", "7z a -tzip -mm=LZMA \"$ZIP\" . >/dev/null", "", {}},
      {"AES-256 by 7z", "7z a -tzip -psegreta -mem=AES256 \"$ZIP\" . >/dev/null", "", {}},
      {"zstd from libzip's tests", "", "testfile-zstd.zip", {}},
      {"bzip2 from libzip's tests", "", "testbzip2.zip", {}},
      {"AES-128 from libzip's tests", "", "encrypt-aes128.zip", {"plain"}},
  };
  // The larger file is repetitive text, which gives the packers something to compress.
  WriteTree(source, {{"a.txt", Bytes(5000, 4, false)}, {"sub/b.txt", "b"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest);
    fs::remove(zip);
    if (*c.corpusFile) {
      if (!fs::exists(corpus / c.corpusFile)) {
        std::printf("skipped: %s is not there\n", (corpus / c.corpusFile).c_str());
        continue;
      }
      fs::copy_file(corpus / c.corpusFile, zip);
    } else {
      // ZIP is set in the same shell that runs the command, so "$ZIP" expands to the quoted
      // archive path while "." means the source folder.
      ASSERT_EQ(Shell("cd " + Quoted(source) + " && ZIP=" + Quoted(zip) + "; " + c.make), 0);
    }
    WriteImage(image, zip);
    // A password is supplied although none may be asked for: the method has to be refused before
    // the question, even for the encrypted archives.
    const RunOutput output = Install("segreta\n");
    EXPECT_TRUE(output.Has("[Errore] Tipo di compressione sconosciuto")) << output.Joined();
    EXPECT_EQ(output.Count(PasswordCaption), 0) << output.Joined();
    std::vector<std::string> left;
    for (const auto& [name, content] : ReadTree(dest)) left.push_back(name);
    // Exactly the entries ahead of the refused one may remain, so neither a partly written file
    // nor an entry behind it is allowed.
    EXPECT_EQ(left, c.before) << output.Joined();
    EXPECT_EQ(sfx::ExitStatusOfRun(), static_cast<int>(sfx::ExitStatus::InstallFailed));
  }
}

TEST_F(InstallerTest, APasswordStopStillReportsTheEntriesThatFailedBeforeIt) {
  const struct {
    const char* what;
    bool damageFirst;
  } cases[] = {
      {"the entry before the stop fails its CRC", true},
      {"the entry before the stop is verified", false},
  };
  WriteTree(source, {{"a.txt", "contenuto di a"}, {"b.txt", "contenuto di b"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest);
    fs::remove(zip);
    // a.txt stored in the clear, then b.txt encrypted, both by Info-ZIP into one archive.
    ASSERT_EQ(Shell("cd " + Quoted(source) + " && zip -q -0 -X " + Quoted(zip) + " a.txt && zip -q -0 -X -P segreta " +
                    Quoted(zip) + " b.txt"),
              0);
    std::string bytes = ReadBytes(zip);
    // With a 5-byte name and no extra field ("-X"), the data starts at 35, so this flips a bit in
    // the third byte of the stored text. "b.txt" is untouched and still stops the install through
    // its password.
    if (c.damageFirst) bytes[LocalHeaderOffset(bytes, 0) + 30 + 5 + 2] ^= 1;
    WriteBytes(image, ImageBytes(bytes));
    const RunOutput output = Install(RefusedPasswords(bytes, 3));
    EXPECT_EQ(output.Count(PasswordCaption), 3) << output.Joined();
    // Stopping at the password has no message of its own, so the CRC box must appear exactly when
    // the earlier entry was damaged. The exit status is a failure in both cases, since "b.txt" was
    // not installed.
    EXPECT_EQ(output.Has(CrcMessage), c.damageFirst) << output.Joined();
    EXPECT_FALSE(fs::exists(dest / "b.txt"));
    EXPECT_EQ(sfx::ExitStatusOfRun(), static_cast<int>(sfx::ExitStatus::InstallFailed));
  }
}

TEST_F(InstallerTest, EachEntryClearsOnlyItsOwnItemAmongEqualNames) {
  const struct {
    const char* what;
    FileList files;
    // -1 means that no entry is damaged. Position decides, not name: with "a.txt" damaged at 0 and
    // a good "a.txt" at 1, the good one must not wipe out the failure of the first.
    int corrupted;  // index of the entry whose data is damaged
  } cases[] = {
      {"same name twice, second damaged", {{"a.txt", "uno"}, {"a.txt", "due"}}, 1},
      {"same name twice, first damaged", {{"a.txt", "uno"}, {"a.txt", "due"}}, 0},
      {"names differing in case, first damaged", {{"a.txt", "uno"}, {"A.txt", "due"}}, 0},
      {"names differing in case, second damaged", {{"A.txt", "uno"}, {"a.txt", "due"}}, 1},
      {"spellings of two names interleaved, none damaged",
       {{"a.txt", "1"}, {"B.txt", "2"}, {"A.txt", "3"}, {"b.TXT", "4"}, {"a.TXT", "5"}, {"0", "6"}}, -1},
      {"spellings of two names interleaved, a middle one damaged",
       {{"a.txt", "1"}, {"B.txt", "2"}, {"A.txt", "3"}, {"b.TXT", "4"}, {"a.TXT", "5"}, {"0", "6"}}, 2},
      {"spellings of two names interleaved, the last one damaged",
       {{"a.txt", "1"}, {"B.txt", "2"}, {"A.txt", "3"}, {"b.TXT", "4"}, {"a.TXT", "5"}, {"0", "6"}}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest);
    MakePythonZip(c.files, zip, false);
    std::string bytes = ReadBytes(zip);
    // The offset assumes a 5-character name. The entry "0" has a shorter one, but no case damages
    // it.
    if (c.corrupted >= 0) bytes[LocalHeaderOffset(bytes, c.corrupted) + 30 + 5] ^= 1;
    WriteBytes(image, ImageBytes(bytes));
    // Enter answers the overwrite question that a second entry of the same name raises about the
    // file just written.
    const RunOutput output = Install("\n");
    EXPECT_EQ(output.Has(CrcMessage), c.corrupted >= 0) << output.Joined();
    EXPECT_EQ(sfx::ExitStatusOfRun(),
              static_cast<int>(c.corrupted >= 0 ? sfx::ExitStatus::InstallFailed : sfx::ExitStatus::Installed));
  }
}

TEST_F(InstallerTest, NamesThatWouldLeaveTheInstallFolderAreRefused) {
  // Covers climbing out at the start or from inside a path, rooted names with either separator,
  // and a drive prefix. "sub/.." would only lead back to the install folder itself and is refused
  // as well.
  const char* names[] = {"../evasa.txt", "a/../../evasa.txt", "..\\evasa.txt", "/tmp/evasa-sfxkit.txt",
                         "\\evasa.txt", "c:evasa.txt", "sub/.."};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    fs::remove_all(dest);
    // A harmless entry comes first, so the refusal has to come from looking beyond the start of
    // the archive.
    MakePythonZip({{"prima.txt", "1"}, {name, "fuori"}}, zip, true);
    WriteImage(image, zip);
    const RunOutput output = Install();
    EXPECT_TRUE(output.Has("[Errore] Errore di filename in archivio.")) << output.Joined();
    // `work` is the parent of the install folder, so this is where "../evasa.txt" and
    // "a/../../evasa.txt" would both land if they were followed.
    EXPECT_FALSE(fs::exists(work / "evasa.txt"));
    EXPECT_FALSE(fs::exists("/tmp/evasa-sfxkit.txt"));
    EXPECT_FALSE(fs::exists(work / "c:evasa.txt"));
    EXPECT_FALSE(fs::exists(dest / "c:evasa.txt"));
    EXPECT_FALSE(output.Has(CrcMessage)) << output.Joined();
  }
}

TEST_F(InstallerTest, EntriesWithoutSizesInTheirHeaderInstallWithTheCentralDirectorysSizes) {
  // The last argument leaves the sizes out of the local headers, so the length of an entry's data
  // can be learned only from the central directory.
  MakePythonZip({{"a.txt", "contenuto"}, {"b.txt", "altro"}}, zip, true, true);
  WriteImage(image, zip);
  const RunOutput output = Install();
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  ExpectSameAsUnzip();
}

TEST_F(InstallerTest, MissingExecutableIsReportedWithItsPath) {
  const fs::path missing = work / "assente.exe";
  const RunOutput output = RunInstaller(missing, "\n", temp);
  // Compares the whole output: the message with the path is the only line, and no dialog may open
  // first.
  EXPECT_EQ(output.lines, std::vector<std::string>{"[Impossibile aprire...] " + missing.string()});
}

TEST_F(InstallerTest, FolderThatCannotBeCreatedStopsTheInstall) {
  Pack({{"a.txt", "a"}, {"b.txt", "b"}}, Tool::InfoZip);
  // A regular file stands where a parent folder would be needed, so "file/sub" cannot be created.
  WriteBytes(work / "file", "not a folder");
  dest = work / "file" / "sub";
  const RunOutput output = Install();
  EXPECT_TRUE(output.Has("[Errore nel cambio directory] " + dest.string())) << output.Joined();
  // Two entries need the folder, but its failure is reported once. The CRC message follows because
  // neither entry was installed.
  EXPECT_EQ(output.Count("[Errore nel cambio directory] " + dest.string()), 1) << output.Joined();
  EXPECT_TRUE(output.Has(CrcMessage)) << output.Joined();
}

TEST_F(InstallerTest, EmptyFolderFieldInstallsIntoTheCurrentFolder) {
  Pack({{"a.txt", "a"}, {"sub/b.txt", "b"}}, Tool::InfoZip);
  const fs::path cwd = work / "cwd";
  fs::create_directories(cwd);
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  // ClearField empties the default and Enter accepts the empty field. The std::string is needed
  // because two character arrays cannot be joined with '+'.
  const RunOutput output = RunInstaller(image, std::string(ClearField) + "\n", temp);
  fs::current_path(before);
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  // The progress line names the file by its absolute path even though no folder was typed.
  EXPECT_TRUE(output.Has("File: " + (cwd / "sub" / "b.txt").string())) << output.Joined();
  EXPECT_EQ(ReadBytes(cwd / "a.txt"), "a");
  EXPECT_EQ(ReadBytes(cwd / "sub" / "b.txt"), "b");
}

TEST_F(InstallerTest, EmptyFolderFieldInADeepCurrentFolderStillInstallsThere) {
  MakePythonZip({{"a.txt", "a"}, {"zantdemo.exe", MarkerScript}}, zip, true);
  WriteImage(image, zip);
  // Over 300 characters in total, split into three folders because one name of that length would
  // exceed the usual limit of 255 bytes. Both the extraction and the launch have to work from such
  // a current folder.
  const fs::path cwd = work / std::string(100, 'x') / std::string(100, 'y') / std::string(100, 'z');
  fs::create_directories(cwd);
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  const RunOutput output = RunInstaller(image, std::string(ClearField) + "\n", temp);
  fs::current_path(before);
  EXPECT_FALSE(HasMessageBox(output)) << output.Joined();
  EXPECT_EQ(ReadBytes(cwd / "a.txt"), "a");
  ASSERT_TRUE(WaitForFile(cwd / "marker")) << output.Joined();
  EXPECT_EQ(ReadBytes(cwd / "marker"), "/INIT");
}

}  // namespace
}  // namespace sfxtest
