// The install pass with entries decoded ahead on four threads against the same pass on one: for
// each case of a table the lines shown and the tree left behind, down to the last byte, are the
// same, and no file in progress is left.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "tests/support/installer_harness.h"

namespace sfxtest {
namespace {

// Byte 0x15, Ctrl-U, the usual line-erase key of a terminal. It goes ahead of the destination path
// in the typed keys, so the path doesn't land behind text already in the field.
constexpr char ClearField[] = "\x15";

// Words picked by a linear congruential generator whose unsigned arithmetic wraps, so a given seed
// yields the same text on every run. The loop may overshoot by up to 7 characters ("epsilon "
// added one short of `count`), which the resize trims. A `count` of 0 gives an empty string.
std::string Text(size_t count, uint32_t seed) {
  static const char* const words[] = {"alfa ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
  std::string text;
  uint32_t state = seed;
  while (text.size() < count) {
    state = state * 1103515245u + 12345u;
    // The choice uses the high bits because the low bits of such a generator repeat after very few
    // steps.
    text += words[(state >> 16) % 6];
  }
  text.resize(count);
  return text;
}

// Same generator as Text, but each byte is the top eight bits of the state, which leaves deflate
// next to nothing to squeeze.
std::string Noise(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  uint32_t state = seed;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Many entries in many folders, small and large, text and noise: more entries than the workers
// hold at once, and folders the pass makes as it goes.
FileList ManyFiles() {
  FileList files;
  for (int folder = 0; folder < 12; ++folder) {
    for (int file = 0; file < 9; ++file) {
      // `file` stays below 100, so no two entries share a seed: folder 5, file 3 gives 503.
      const uint32_t seed = static_cast<uint32_t>(folder * 100 + file);
      // Files 0, 3 and 6 of a folder are large, the others small. Seed 503 gives 70000 + 6539 =
      // 76539 bytes, seed 504 gives 50 + 3528 = 3578.
      const size_t size = (file % 3 == 0) ? 70000 + seed * 13 : 50 + seed * 7;
      files.push_back({"cartella" + std::to_string(folder) + "/sotto" + std::to_string(file % 2) + "/f" +
                           std::to_string(file) + ".dat",
                       file % 2 ? Noise(size, seed) : Text(size, seed)});
    }
  }
  // Follows the 12 * 9 = 108 files above, so it has index 108; the empty file after it has 109.
  // Cases below that name entries by index rely on this order.
  files.push_back({"grande.txt", Text(3 << 20, 7)});
  files.push_back({"vuoto.txt", ""});
  return files;
}

// `zip` with the first data byte of entry `index` inverted: that entry fails its check.
void CorruptEntry(const fs::path& zip, int index) {
  // The entry must hold data. With an empty one, the byte changed would belong to whatever follows
  // it in the archive.
  std::string bytes = ReadBytes(zip);
  const size_t header = LocalHeaderOffset(bytes, index);
  const auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) | static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  // A local header is 30 fixed bytes, with the name length at 26 and the extra field length at 28;
  // the data starts after both. XOR with a nonzero constant changes the byte whatever it was and
  // moves no offset.
  bytes[header + 30 + u16(header + 26) + u16(header + 28)] ^= 0x5A;
  WriteBytes(zip, bytes);
}

// Searching backwards from position 0 can only match at the start of the name, so this is a prefix
// test on each file name, at any depth.
bool HasFileInProgress(const fs::path& root) {
  // The directory iterator throws on a missing folder, and a pass may end without having made one.
  if (!fs::exists(root)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().rfind(".sfx-", 0) == 0) return true;
  }
  return false;
}

// Each case is packed once, then installed twice from the same image with the same keys. The
// one-thread run is the reference, so a case needs no expected output of its own.
TEST(ParallelInstall, EveryCaseEndsOnFourThreadsAsOnOne) {
  const struct {
    const char* what;
    // Called first, with `source` existing but empty; it must leave the archive at `zip`. `keys`
    // comes next, because refused passwords are worked out from the finished archive. `before`
    // runs ahead of each install, when the folder doesn't exist.
    std::function<void(const fs::path& source, const fs::path& zip)> pack;
    std::function<void(const fs::path& dest)> before;  // what the install folder holds first
    std::function<std::string(const fs::path& zip)> keys;  // after the install folder
  } cases[] = {
      {"many files in many folders",
       [](const fs::path& source, const fs::path& zip) {
         WriteTree(source, ManyFiles());
         MakeZip(Tool::InfoZip, source, zip);
       },
       [](const fs::path&) {}, [](const fs::path&) { return std::string(); }},
      {"stored entries",
       [](const fs::path& source, const fs::path& zip) {
         WriteTree(source, ManyFiles());
         MakeZip(Tool::InfoZipStored, source, zip);
       },
       [](const fs::path&) {}, [](const fs::path&) { return std::string(); }},
      {"entries that fail their check among sound ones",
       [](const fs::path&, const fs::path& zip) {
         MakePythonZip(ManyFiles(), zip, true);
         // In list order, 3 is cartella0/sotto1/f3.dat, 40 is cartella4/sotto0/f4.dat and 108 is
         // grande.txt: a large, a small and the biggest entry.
         CorruptEntry(zip, 3);
         CorruptEntry(zip, 40);
         CorruptEntry(zip, 108);
       },
       [](const fs::path&) {}, [](const fs::path&) { return std::string(); }},
      {"encrypted entries, the password typed once",
       [](const fs::path& source, const fs::path& zip) {
         WriteTree(source, ManyFiles());
         MakeZip(Tool::InfoZip, source, zip, "parola");
       },
       [](const fs::path&) {}, [](const fs::path&) { return std::string("parola\n"); }},
      {"encrypted entries, a wrong password then the right one",
       [](const fs::path& source, const fs::path& zip) {
         WriteTree(source, ManyFiles());
         MakeZip(Tool::InfoZip, source, zip, "parola");
       },
       [](const fs::path&) {}, [](const fs::path& zip) { return RefusedPasswords(ReadBytes(zip), 1) + "parola\n"; }},
      {"encrypted entries, three wrong passwords",
       [](const fs::path& source, const fs::path& zip) {
         WriteTree(source, ManyFiles());
         MakeZip(Tool::InfoZip, source, zip, "parola");
       },
       [](const fs::path&) {}, [](const fs::path& zip) { return RefusedPasswords(ReadBytes(zip), 3); }},
      {"existing files answered No, Yes, then No to all",
       [](const fs::path&, const fs::path& zip) { MakePythonZip(ManyFiles(), zip, true); },
       [](const fs::path& dest) {
         // The keys meet these files in archive order: Escape keeps f0, Enter replaces f2, then
         // "t" and Escape refuse f3 and everything after it, so the last two need no key.
         WriteTree(dest, {{"cartella0/sotto0/f0.dat", "vecchio"},
                          {"cartella0/sotto0/f2.dat", "vecchio"},
                          {"cartella5/sotto1/f3.dat", "vecchio"},
                          {"cartella9/sotto0/f4.dat", "vecchio"},
                          {"grande.txt", "vecchio"}});
       },
       [](const fs::path&) { return std::string("\x1b\nt\x1b"); }},
      {"the later entries under a password never given: the pass stops among folders made ahead",
       [](const fs::path& source, const fs::path& zip) {
         FileList first, later;
         // The comparison is by characters, not numbers: cartella10 and cartella11 sort before
         // cartella6. `first` gets folders 0 to 5, 10 and 11, 72 files; `later` gets folders 6 to
         // 9 and the two loose files, 38.
         for (auto& file : ManyFiles()) (file.first < "cartella6" ? first : later).push_back(file);
         WriteTree(source / "a", first);
         WriteTree(source / "b", later);
         MakeZip(Tool::InfoZip, source / "a", zip, "parola");
         MakeZip(Tool::InfoZip, source / "b", zip, "altra");
       },
       [](const fs::path&) {}, [](const fs::path&) { return std::string("parola\n"); }},
      {"more folder entries in a row than entries are held ahead, their folders there already",
       [](const fs::path&, const fs::path& zip) {
         FileList files;
         // The trailing slash makes each of these a folder entry without data.
         for (int i = 0; i < 150; ++i) files.push_back({"d" + std::to_string(i) + "/", ""});
         for (auto& file : ManyFiles()) files.push_back(file);
         MakePythonZip(files, zip, true);
       },
       [](const fs::path& dest) {
         for (int i = 0; i < 150; ++i) fs::create_directories(dest / ("d" + std::to_string(i)));
       },
       [](const fs::path&) { return std::string(); }},
      {"an entry written twice, the second asked about; names that differ in case; a file where a later entry makes a folder",
       [](const fs::path&, const fs::path& zip) {
         FileList files = ManyFiles();
         // Positions rise from one insertion to the next, so none shifts an earlier one.
         files.insert(files.begin() + 20, {"doppio.txt", "primo"});
         files.insert(files.begin() + 24, {"DOPPIO.TXT", "maiuscolo"});
         files.insert(files.begin() + 26, {"doppio.txt", "secondo"});
         // The file of this name from ManyFiles has moved from index 32 to 36, so this copy comes
         // first and the usual one is the repeat. The keys hold two answers, Enter for the second
         // doppio.txt and Escape for this name.
         files.insert(files.begin() + 30, {"cartella3/sotto1/f5.dat", "di nuovo"});
         files.push_back({"cartella3/sotto1/f5.dat/dentro.txt", "sotto un file"});
         MakePythonZip(files, zip, true);
       },
       [](const fs::path&) {}, [](const fs::path&) { return std::string("\n\x1b"); }},
      {"a folder that cannot be made stops the pass",
       [](const fs::path&, const fs::path& zip) { MakePythonZip(ManyFiles(), zip, true); },
       [](const fs::path& dest) { WriteTree(dest, {{"cartella4", "un file al posto della cartella"}}); },
       [](const fs::path&) { return std::string(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder work;
    const fs::path source = work / "source", zip = work / "archive.zip", image = work / "installer";
    const fs::path temp = work / "tmp", dest = work / "dest";
    fs::create_directories(source);
    fs::create_directories(temp);
    c.pack(source, zip);
    WriteImage(image, zip);
    const std::string keys = ClearField + dest.string() + "\n" + c.keys(zip);
    RunOutput outputs[2];
    std::map<std::string, std::string> trees[2];
    const unsigned threads[2] = {1, 4};
    for (int run = 0; run < 2; ++run) {
      // Without this the second run would find the first one's files and ask about overwriting
      // them, using up keys meant for other questions.
      fs::remove_all(dest);
      c.before(dest);
      outputs[run] = RunInstaller(image, keys, temp, threads[run]);
      trees[run] = ReadTree(dest);
      EXPECT_FALSE(HasFileInProgress(dest)) << threads[run] << " threads";
    }
    EXPECT_EQ(outputs[1].lines, outputs[0].lines) << outputs[1].Joined() << "\n---\n" << outputs[0].Joined();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both trees on failure, with
    // megabytes of file contents.
    EXPECT_TRUE(trees[1] == trees[0]);
  }
}

}  // namespace
}  // namespace sfxtest
