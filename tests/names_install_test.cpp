// Entry names and symbolic links as the POSIX installer creates them, run in-process on archives
// made at test time by Python's zipfile and Info-ZIP zip, compared with what bsdtar and unzip
// extract from the same archives.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/outcome.h"
#include "tests/support/installer_harness.h"

namespace sfxtest {
namespace {

// Control-U, the customary key for erasing a line. Install sends it ahead of the destination path
// so that the path replaces what the field holds rather than being added to it.
constexpr char ClearField[] = "\x15";
// Expected word for word whenever an entry's name or link target is refused; the tests pair it
// with exit status 2.
constexpr char UnsafeName[] = "[Errore] Errore di filename in archivio.";

// Every file, folder and link below `root`, links as "<link>" and their target (never followed).
std::map<std::string, std::string> ReadTreeWithLinks(const fs::path& root) {
  // Keyed by path relative to the root, so trees in different folders compare equal with ==, and a
  // missing or extra entry fails as surely as wrong content.
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).string();
    // Must be asked before is_directory, which follows links: a link to a folder would pass for a
    // folder, and a dangling one would reach ReadBytes.
    if (it->is_symlink()) {
      tree[name] = "<link>" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[name] = "<folder>";
    } else {
      tree[name] = ReadBytes(it->path());
    }
  }
  return tree;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, because a signed byte from 0x80 up would give a negative index into digits. 0x82
  // becomes "82".
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// One entry written by Python's zipfile with its name's bytes as given and no UTF-8 flag.
struct RawEntry {
  // Raw bytes as stored in the archive, in whatever encoding the case needs. For a symbolic link,
  // data holds the target.
  std::string name;
  std::string data;
  int madeBy;             // 0 MS-DOS, 3 Unix
  // File type and permissions together: 0100644 is a regular file, 040755 a folder, 0120777 a
  // symbolic link.
  unsigned mode = 0100644;
};

// Names and data travel through the Python script as hex, so line breaks, escapes and invalid
// UTF-8 need no quoting. Overriding _encodeFilenameFlags stops zipfile from re-encoding the name
// or setting the UTF-8 flag. The mode goes in the upper 16 bits of external_attr, where Unix
// attributes live: 0100644 is written as 33188 << 16.
void MakeRawZip(const std::vector<RawEntry>& entries, const fs::path& zip) {
  std::string script =
      "import zipfile\n"
      "class Raw(zipfile.ZipInfo):\n"
      "    def _encodeFilenameFlags(self):\n"
      "        return self.raw, self.flag_bits\n"
      "z = zipfile.ZipFile(" + std::string("'") + zip.string() + "', 'w', zipfile.ZIP_DEFLATED)\n";
  for (const RawEntry& e : entries) {
    // The name given to the constructor only keeps zipfile from seeing duplicates.
    script += "i = Raw('" + Hex(e.name) + "'); i.raw = bytes.fromhex('" + Hex(e.name) + "'); i.create_system = " +
              std::to_string(e.madeBy) + "; i.external_attr = " + std::to_string(e.mode) +
              " << 16; i.compress_type = zipfile.ZIP_DEFLATED\n"
              "z.writestr(i, bytes.fromhex('" + Hex(e.data) + "'))\n";
  }
  script += "z.close()\n";
  const fs::path file = zip.string() + ".py";
  WriteBytes(file, script);
  // A fatal assertion leaves only this helper; the calling test carries on after it.
  ASSERT_EQ(Shell("python3 " + Quoted(file)), 0);
  fs::remove(file);
}

// Each test builds an archive at zip, calls Install, then checks the output, the exit status and
// the tree under dest. The paths are siblings inside work, so "../" from dest lands in work, where
// a test can see it. work is declared first because the other members are initialised from it.
class NamesInstallTest : public ::testing::Test {
 protected:
  // Only temp is made beforehand; dest is left for the installer or for a test that needs it to
  // exist.
  void SetUp() override { fs::create_directories(temp); }

  // Packs the current archive into a fresh image, then types the destination and Enter. laterKeys
  // answers any question that follows, such as the one about overwriting.
  RunOutput Install(const std::string& laterKeys = "") {
    WriteImage(image, zip);
    return RunInstaller(image, ClearField + dest.string() + "\n" + laterKeys, temp);
  }

  TempFolder work;
  fs::path zip = work / "archive.zip";
  fs::path image = work / "installer";
  fs::path temp = work / "tmp";
  fs::path dest = work / "dest";
  fs::path reference = work / "reference";
};

TEST_F(NamesInstallTest, UnmarkedNamesInstallAsTheToolsThatReadThemRightExtractThem) {
  // In code page 437, 0x82 is é, 0x80 Ç and 0x81 ü, so the first name installs as "Café Çü.txt". A
  // lone 0x82 is not valid UTF-8, whereas C3 A9 already is é and must not be converted again.
  const struct {
    const char* what;
    std::vector<RawEntry> entries;
    std::string extract;  // the reference extraction, run inside the reference folder
  } cases[] = {
      // Names that are not UTF-8 are code page 437; bsdtar told so converts them.
      {"code page 437",
       {{"Caf\x82 \x80\x81.txt", "uno", 0}, {"d\x82j\x85/\xB0\xE0.txt", "due", 0}, {"plain.txt", "tre", 0}},
       "bsdtar --options hdrcharset=CP437 -xf "},
      // Names that are UTF-8 already stay as they are, as unzip keeps them.
      {"UTF-8 without the flag",
       {{"caf\xC3\xA9.txt", "uno", 3}, {"d\xC3\xA9j\xC3\xA0/\xE2\x96\x91.txt", "due", 3}},
       "unzip -qq -o "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Files left by the previous case would raise the overwrite question and show up in the
    // comparison.
    fs::remove_all(dest);
    fs::remove_all(reference);
    fs::create_directories(reference);
    MakeRawZip(c.entries, zip);
    const RunOutput output = Install();
    EXPECT_EQ(sfx::ExitStatusOfRun(), 0) << output.Joined();
    // The UTF-8 locale makes the reference tool write its converted names as UTF-8, the form the
    // installer is expected to produce.
    ASSERT_EQ(Shell("cd " + Quoted(reference) + " && LC_ALL=C.UTF-8 " + c.extract + Quoted(zip)), 0);
    EXPECT_EQ(ReadTreeWithLinks(dest), ReadTreeWithLinks(reference)) << output.Joined();
  }
}

TEST_F(NamesInstallTest, TheOverwriteQuestionAndStatusLineShowTheConvertedName) {
  MakeRawZip({{"Caf\x82.txt", "nuovo", 0}}, zip);
  fs::create_directories(dest);
  // The existing file bears the converted name, so the question appears only if conversion comes
  // before the check for existing files. The bare Enter passed to Install accepts the overwrite.
  WriteBytes(dest / "Caf\xC3\xA9.txt", "vecchio");
  const RunOutput output = Install("\n");
  EXPECT_TRUE(output.Has("Caf\xC3\xA9.txt  esiste, sovrascrivo?")) << output.Joined();
  EXPECT_TRUE(output.Has("File: " + (dest / "Caf\xC3\xA9.txt").string())) << output.Joined();
  EXPECT_EQ(ReadBytes(dest / "Caf\xC3\xA9.txt"), "nuovo");
}

TEST_F(NamesInstallTest, LinksInsideTheFolderAreMadeAsUnzipMakesThem) {
  const fs::path source = work / "source";
  WriteTree(source, {{"file.txt", "contenuto"}, {"docs/guide.txt", "guida"}});
  // Four kinds of target that stay inside: a sibling, a file one level up, a folder, and a name
  // that does not exist.
  fs::create_symlink("file.txt", source / "accanto");
  fs::create_symlink("../file.txt", source / "docs" / "su");
  fs::create_symlink("docs", source / "cartella");
  fs::create_symlink("manca.txt", source / "pendente");
  // -y stores links as links; without it zip would follow them and store what they point to.
  ASSERT_EQ(Shell("cd " + Quoted(source) + " && zip -qry " + Quoted(zip) + " ."), 0);
  const RunOutput output = Install();
  EXPECT_EQ(sfx::ExitStatusOfRun(), 0) << output.Joined();
  Unzip(zip, reference);
  EXPECT_EQ(ReadTreeWithLinks(dest), ReadTreeWithLinks(reference)) << output.Joined();
  EXPECT_EQ(fs::read_symlink(dest / "docs" / "su"), "../file.txt");
}

TEST_F(NamesInstallTest, LinksThatCouldLeaveTheFolderAreRefusedAndNothingIsMadeOutside) {
  const fs::path outside = work / "fuori.txt";
  WriteBytes(outside, "segreto");
  // Each target resolves to fuori.txt beside dest. The last does not begin with "..": from docs, x
  // goes down one level and three ".." climb to docs, dest and then work, so the whole path has to
  // be followed, not just its start.
  const struct {
    const char* link;
    std::string target;
  } cases[] = {
      {"esce", "../fuori.txt"},
      {"docs/esce", "../../fuori.txt"},
      {"assoluto", outside.string()},
      {"docs/giro", "x/../../../fuori.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    fs::remove_all(dest);
    const fs::path source = work / "source";
    fs::remove_all(source);
    WriteTree(source, {{"docs/guide.txt", "guida"}});
    fs::create_symlink(c.target, source / c.link);
    ASSERT_EQ(Shell("cd " + Quoted(source) + " && zip -qry " + Quoted(zip) + " ."), 0);
    const RunOutput output = Install();
    EXPECT_TRUE(output.Has(UnsafeName)) << output.Joined();
    EXPECT_EQ(sfx::ExitStatusOfRun(), 2);
    // is_symlink looks at the link itself, so it would notice one whatever its target.
    EXPECT_FALSE(fs::is_symlink(dest / c.link));
    EXPECT_EQ(ReadBytes(outside), "segreto");
    // The exact listing of work catches a stray file under any name, not just a changed fuori.txt.
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(work.path())) beside.insert(entry.path().filename().string());
    beside.erase("dest");  // made or not, depending on where zip put the link
    EXPECT_EQ(beside, (std::set<std::string>{"archive.zip", "fuori.txt", "installer", "source", "tmp"}));
  }
}

TEST_F(NamesInstallTest, NoLaterEntryIsWrittenThroughALinkTheArchiveMade) {
  // The link is acceptable by itself, since sub is inside dest; the third entry then uses it as a
  // folder. Order matters: the link must exist before the entry that goes through it.
  MakeRawZip({{"sub/", "", 3, 040755},
              {"link", "sub", 3, 0120777},
              {"link/file.txt", "attraverso", 3},
              {"altro.txt", "dopo", 3}},
             zip);
  const RunOutput output = Install();
  // Unlike an unsafe name, this fails as a file that cannot be opened: the run goes on to
  // altro.txt and still ends with status 2.
  EXPECT_TRUE(output.Has("[Impossibile aprire...] " + (dest / "link" / "file.txt").string())) << output.Joined();
  EXPECT_EQ(sfx::ExitStatusOfRun(), 2);
  EXPECT_EQ(fs::read_symlink(dest / "link"), "sub");
  EXPECT_TRUE(fs::is_empty(dest / "sub"));
  EXPECT_EQ(ReadBytes(dest / "altro.txt"), "dopo");
}

TEST_F(NamesInstallTest, HostileNamesAreRefusedOrInstalledAndShownWithTheirMarks) {
  std::string deep;
  // 1,000 times "d/" plus "fondo.txt" is 2,009 bytes, deep but still below the 4,096 of PATH_MAX.
  for (int i = 0; i < 1000; ++i) deep += "d/";
  deep += "fondo.txt";
  // PATH_MAX counts the closing null, so 4,096 characters are already one too many. In the shown
  // names each three-byte mark becomes a single "?". The last name is split into two literals
  // because "\x8B" followed by b would be read as one longer hex escape.
  const struct {
    const char* what;
    std::string name;
    bool installed;
    std::string shown;  // the name as the status line shows it, when installed
  } cases[] = {
      {"a line break", "riga\nnuova.txt", false, ""},
      {"an escape sequence", "titolo\x1B]0;x\x07.txt", false, ""},
      {"as long as PATH_MAX", std::string(4096, 'n'), false, ""},
      {"1,000 folders deep", deep, true, deep},
      {"a mark that reverses what follows", "report-\xE2\x80\xAEtxt.sh", true, "report-?txt.sh"},
      {"an invisible joiner", "a\xE2\x80\x8D\xE2\x80\x8B" "b.txt", true, "a??b.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest);
    // The hostile entry comes first, so dopo.txt shows whether the run went on after it.
    MakeRawZip({{c.name, "contenuto", 3}, {"dopo.txt", "dopo", 3}}, zip);
    const RunOutput output = Install();
    if (c.installed) {
      EXPECT_EQ(sfx::ExitStatusOfRun(), 0) << output.Joined().substr(0, 2000);
      // On disk the name keeps its marks; only the status line replaces them.
      EXPECT_EQ(ReadBytes(dest / c.name), "contenuto");
      EXPECT_TRUE(output.Has("File: " + (dest / c.shown).string())) << output.Joined().substr(0, 2000);
    } else {
      EXPECT_TRUE(output.Has(UnsafeName)) << output.Joined().substr(0, 2000);
      EXPECT_EQ(sfx::ExitStatusOfRun(), 2);
      EXPECT_FALSE(fs::exists(dest / "dopo.txt"));
      EXPECT_TRUE(!fs::exists(dest) || fs::is_empty(dest));
    }
  }
}

TEST_F(NamesInstallTest, ALinkTargetLongerThanAPathIsRefused) {
  // The entry's name is harmless; its data, read as the link's target, is what is too long.
  MakeRawZip({{"lungo", std::string(4096, 'a'), 3, 0120777}, {"dopo.txt", "x", 3}}, zip);
  const RunOutput output = Install();
  EXPECT_TRUE(output.Has(UnsafeName)) << output.Joined();
  EXPECT_EQ(sfx::ExitStatusOfRun(), 2);
  EXPECT_FALSE(fs::exists(dest / "lungo"));
  // Needed besides exists, which follows links and would also be false for a link whose target is
  // missing.
  EXPECT_FALSE(fs::is_symlink(dest / "lungo"));
}

}  // namespace
}  // namespace sfxtest
