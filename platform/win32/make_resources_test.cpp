// The resource script that make_resources writes, compiled by the MinGW resource compiler,
// holds exactly the program's resource tables: every dialog with its styles, position, font,
// caption and controls in order, MAINICON with its language and every pixel, the application
// manifest and the version information. The Windows stub, when it has been built, carries
// every one of those resources byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/resource_types.h"
#include "resources/control_ids.h"

namespace {

// One entry of a compiled .res file.
struct ResEntry {
  uint32_t type = 0;   // numeric type; 0 when the type is a name
  std::string name;    // the name, or "#<number>"
  uint16_t language = 0;
  std::vector<uint8_t> data;
};

// A little-endian cursor over a byte vector it borrows, so the vector must outlive it. Failure is
// sticky, which lets a caller read a whole structure and test Ok() once at the end.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& bytes, size_t at) : bytes_(bytes), at_(at) {}
  bool Ok() const { return ok_; }
  size_t At() const { return at_; }
  uint16_t U16() {
    if (at_ + 2 > bytes_.size()) return Fail();
    uint16_t v = uint16_t(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  uint32_t U32() {
    // The low half is read in its own statement because the operands of | have no fixed order of
    // evaluation.
    uint32_t low = U16();
    return low | uint32_t(U16()) << 16;
  }
  int16_t S16() { return int16_t(U16()); }
  // Rounds the position up to a multiple of four, counted from the start of the vector and not
  // from where this Reader began: 6 becomes 8, and 8 stays 8.
  void Align4() { at_ = (at_ + 3) & ~size_t(3); }
  void Skip(size_t count) {
    at_ += count;
    // Landing exactly on the end is allowed; only a position beyond it fails.
    if (at_ > bytes_.size()) Fail();
  }
  // A name-or-ordinal field: 0xFFFF then a number, or NUL-terminated UTF-16 text.
  std::string NameOrOrdinal() {
    uint16_t first = U16();
    // Ordinal 128 comes back as "#128", while an empty field, a single zero word, comes back as
    // "".
    if (first == 0xFFFF) return "#" + std::to_string(U16());
    return Utf16Text(first);
  }
  std::string Text() { return Utf16Text(U16()); }

 private:
  // Moving to the end makes later U16 calls fail too, and the 0 returned acts as the NUL that
  // stops Utf16Text on truncated input.
  uint16_t Fail() {
    ok_ = false;
    at_ = bytes_.size();
    return 0;
  }
  // UTF-16 up to the NUL, as UTF-8 (the program's texts hold no surrogate pairs).
  std::string Utf16Text(uint16_t unit) {
    std::string out;
    // The first unit is passed in because NameOrOrdinal has already consumed it while looking for
    // 0xFFFF.
    for (; ok_ && unit != 0; unit = U16()) {
      if (unit < 0x80) {
        out += char(unit);
      } else if (unit < 0x800) {
        // Two bytes carry 5 + 6 bits: U+00A9 becomes C2 A9.
        out += char(0xC0 | unit >> 6);
        out += char(0x80 | (unit & 0x3F));
      } else {
        // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
        out += char(0xE0 | unit >> 12);
        out += char(0x80 | ((unit >> 6) & 0x3F));
        out += char(0x80 | (unit & 0x3F));
      }
    }
    return out;
  }
  const std::vector<uint8_t>& bytes_;
  size_t at_;
  bool ok_ = true;
};

// A file that cannot be opened gives an empty vector, not an error, so the callers notice it
// through missing entries.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Walks the entries of a .res file, where a header with two variable-length fields precedes the
// data and the next entry starts on a multiple of four.
std::vector<ResEntry> ParseRes(const std::vector<uint8_t>& bytes) {
  std::vector<ResEntry> entries;
  size_t at = 0;
  // The smallest header is 32 bytes: two sizes (8), type and name as ordinals (4 each) and 16
  // bytes of fixed fields. A shorter tail ends the walk.
  while (at + 32 <= bytes.size()) {
    Reader r(bytes, at);
    uint32_t dataSize = r.U32();
    uint32_t headerSize = r.U32();
    ResEntry e;
    std::string type = r.NameOrOrdinal();
    e.type = type[0] == '#' ? uint32_t(std::stoul(type.substr(1))) : 0;
    e.name = r.NameOrOrdinal();
    // Type and name vary in length, so the fixed fields begin at the next multiple of four.
    r.Align4();
    r.U32();  // data version
    r.U16();  // memory flags
    e.language = r.U16();
    EXPECT_TRUE(r.Ok());
    // The data is located by the stored header size, not by the reader's position, because the
    // last header fields are left unread.
    size_t data = at + headerSize;
    // Both sizes come from the file, so they are checked before the copy; entries already
    // collected are still returned.
    if (data + dataSize > bytes.size()) {
      ADD_FAILURE() << "resource entry overruns the file";
      break;
    }
    e.data.assign(bytes.begin() + data, bytes.begin() + data + dataSize);
    // Leaves out the empty entry that opens a 32-bit .res file, which has type 0 and no data.
    if (dataSize > 0 || e.type != 0) entries.push_back(e);
    // Data ending at 77 puts the next entry at 80; data ending at 776 is followed directly.
    at = (data + dataSize + 3) & ~size_t(3);
  }
  return entries;
}

// The resources of a PE image: the three-level directory of its .rsrc section (type, name,
// language), each leaf pointing at its data by relative virtual address.
std::vector<ResEntry> ParsePeResources(const std::vector<uint8_t>& image) {
  std::vector<ResEntry> entries;
  // The word at 0x3C holds the file position of the PE signature.
  Reader header(image, 0x3C);
  const uint32_t pe = header.U32();
  // The section count follows the 4-byte signature and the 2-byte machine field.
  Reader coff(image, pe + 6);
  const uint16_t sectionCount = coff.U16();
  Reader optional(image, pe + 20);
  // The section table starts after the signature (4), the COFF header (20) and the optional
  // header, whose size is the field at pe + 20.
  const size_t sections = pe + 24 + optional.U16();
  uint32_t base = 0, virtualAddress = 0;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const size_t at = sections + 40 * size_t(i);
    if (at + 40 > image.size()) break;
    if (std::string(reinterpret_cast<const char*>(&image[at]), 5) == ".rsrc") {
      // Offset 12 of a section header holds the virtual address, then the raw size and the file
      // position of the raw data.
      Reader s(image, at + 12);
      virtualAddress = s.U32();
      s.U32();  // raw size
      base = s.U32();
    }
  }
  // Zero can stand for "not found" because file position 0 belongs to the image's headers.
  if (base == 0) {
    ADD_FAILURE() << "the image has no .rsrc section";
    return entries;
  }
  // A directory's entries: the id or name, and the offset of a subdirectory (high bit set) or
  // of a data entry, both from the start of the section.
  auto children = [&](uint32_t directory) {
    std::vector<std::pair<std::string, uint32_t>> found;
    // The 12 bytes skipped precede two counts, of named entries and of numbered ones; the two
    // kinds follow each other in one array.
    Reader d(image, base + directory + 12);
    const int count = d.U16() + d.U16();
    for (int k = 0; k < count && d.Ok(); ++k) {
      const uint32_t nameField = d.U32(), target = d.U32();
      std::string key;
      if (nameField & 0x80000000u) {
        Reader n(image, base + (nameField & 0x7FFFFFFFu));
        const uint16_t length = n.U16();
        // A directory name has a length in front and no NUL. Each unit is narrowed to one char,
        // which is exact for ASCII names such as MAINICON.
        for (uint16_t c = 0; c < length; ++c) key += char(n.U16());
      } else {
        // The same "#<number>" form that NameOrOrdinal gives, so Find works alike on entries from
        // the stub and from the .res file.
        key = "#" + std::to_string(nameField);
      }
      found.emplace_back(key, target);
    }
    return found;
  };
  // The root directory is at offset 0 of the section; the masks remove the high bit that marks a
  // subdirectory, leaving its offset.
  for (const auto& [type, names] : children(0)) {
    for (const auto& [name, languages] : children(names & 0x7FFFFFFFu)) {
      for (const auto& [language, leaf] : children(languages & 0x7FFFFFFFu)) {
        Reader data(image, base + leaf);
        const uint32_t rva = data.U32(), size = data.U32();
        // Turns a virtual address into a file position: with the section at 0x5000 in memory and
        // 0x2000 in the file, address 0x5100 is found at 0x2100.
        const size_t at = size_t(rva) - virtualAddress + base;
        if (!data.Ok() || at + size > image.size()) {
          ADD_FAILURE() << "resource data outside the image";
          continue;
        }
        ResEntry e;
        e.type = type[0] == '#' ? uint32_t(std::stoul(type.substr(1))) : 0;
        e.name = name;
        // The language level is expected to hold numbers, so "#1033" becomes 1033.
        e.language = uint16_t(std::stoul(language.substr(1)));
        e.data.assign(image.begin() + long(at), image.begin() + long(at + size));
        entries.push_back(e);
      }
    }
  }
  return entries;
}

// A node of a VERSIONINFO resource: its key, its value (text, or bytes) and its children.
struct VersionNode {
  std::string key;
  std::string text;            // type 1
  std::vector<uint8_t> bytes;  // type 0
  std::vector<VersionNode> children;
};

// Reads one node and, by recursion, its children. Nodes start on multiples of four within `data`,
// which is why the whole resource is passed along with an offset instead of a slice.
VersionNode ParseVersionNode(const std::vector<uint8_t>& data, size_t at) {
  VersionNode node;
  Reader r(data, at);
  const size_t end = at + r.U16();
  const uint16_t valueLength = r.U16();
  const uint16_t type = r.U16();
  node.key = r.Text();
  r.Align4();
  if (type == 1) {
    // The length counts UTF-16 units with the NUL; the text is read as Text() reads it.
    Reader text(data, r.At());
    node.text = text.Text();
    r.Skip(2 * size_t(valueLength));
  } else {
    // A value running past the data is clipped here, and the Skip that follows records the
    // failure.
    node.bytes.assign(data.begin() + long(r.At()),
                      data.begin() + long(std::min(data.size(), r.At() + valueLength)));
    r.Skip(valueLength);
  }
  r.Align4();
  EXPECT_TRUE(r.Ok()) << node.key;
  // Children fill the rest of this node's stated length, so a sibling behind `end` is not taken
  // for a child. Six bytes are the three words that open a node.
  for (size_t child = r.At(); r.Ok() && child + 6 <= end && child < data.size();) {
    node.children.push_back(ParseVersionNode(data, child));
    // A child at 40 with length 30 ends at 70, so the next one starts at 72.
    child = (child + Reader(data, child).U16() + 3) & ~size_t(3);
  }
  return node;
}

// Searches direct children only and matches case exactly. The result points into `node`, which
// must outlive it.
const VersionNode* Child(const VersionNode& node, const std::string& key) {
  for (const VersionNode& c : node.children) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

// An icon takes two resources: the group (14) carries the name and refers by number to the image
// (3).
constexpr uint32_t RtIcon = 3, RtDialog = 5, RtGroupIcon = 14, RtVersion = 16, RtManifest = 24;

// Ignores the language and returns the first match, so the tests compare the language separately.
// The pointer is good while the vector stays unchanged.
const ResEntry* Find(const std::vector<ResEntry>& entries, uint32_t type, const std::string& name) {
  for (const ResEntry& e : entries) {
    if (e.type == type && e.name == name) return &e;
  }
  return nullptr;
}

// Windows finds a dialog control's class by name without regard to case, or by the atom the
// resource compiler may write instead.
bool SameClass(const std::string& found, sfx::ControlClass expected) {
  // Both arrays are indexed by the value of sfx::ControlClass, so their order must follow the enum
  // and a new class needs an entry in each.
  static const char* const names[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX"};
  static const char* const atoms[] = {"#128", "#129", "#130", "#131"};
  int i = int(expected);
  if (found == atoms[i]) return true;
  std::string upper;
  for (char c : found) upper += char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper == names[i];
}

// Runs the generator and the resource compiler once per process and shares the parsed entries
// among the tests, which only read them.
class ResourceScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string windres = SFX_WINDRES;
    // Without a compiler entries_ stays null, which SetUp turns into a skip.
    if (windres.empty()) return;
    // A folder of this process's own: ctest runs the tests of this suite in parallel processes.
    std::string pattern = std::string(SFX_BINARY_DIR) + "/make_resources_test-XXXXXX";
    // mkdtemp replaces the X's in place, hence the writable buffer. dir_ is set only after it
    // succeeds, so the teardown removes just a folder that was made here.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const std::string& dir = dir_;
    const std::string rc = dir + "/sfxkit.rc", res = dir + "/sfxkit.res";
    ASSERT_EQ(std::system(("'" + std::string(SFX_MAKE_RESOURCES) + "' '" + dir + "' " +
                           SFX_PROJECT_VERSION).c_str()), 0);
    ASSERT_EQ(std::system(("'" + windres + "' -O res '" + rc + "' '" + res + "'").c_str()), 0);
    entries_ = new std::vector<ResEntry>(ParseRes(ReadAll(res)));
  }
  static void TearDownTestSuite() {
    delete entries_;
    entries_ = nullptr;
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    dir_.clear();
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies may dereference entries_
    // unchecked.
    if (!entries_) GTEST_SKIP() << "no MinGW resource compiler (x86_64-w64-mingw32-windres)";
  }
  static std::vector<ResEntry>* entries_;
  static std::string dir_;
};

std::vector<ResEntry>* ResourceScript::entries_ = nullptr;
std::string ResourceScript::dir_;

TEST(ResourceTables, NameTheThreeDialogsAndTheIcon) {
  ASSERT_EQ(sfx::ProgramDialogCount, 3);
  for (const char* name : {"MainDialog", "PASSWD", "FileExist"}) {
    EXPECT_NE(sfx::FindDialogTemplate(name), nullptr) << name;
  }
  EXPECT_STREQ(sfx::ProgramIcon.name, "MAINICON");
}

// Reads the extended dialog template strictly in sequence: a field that is not compared must still
// be read, or the following ones would be taken from the wrong place.
TEST_F(ResourceScript, CarriesEveryDialogFieldForField) {
  for (int i = 0; i < sfx::ProgramDialogCount; ++i) {
    const sfx::DialogTemplate& d = *sfx::ProgramDialogs[i];
    SCOPED_TRACE(d.name);
    const ResEntry* e = Find(*entries_, RtDialog, d.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->language, 0);
    Reader r(e->data, 0);
    EXPECT_EQ(r.U16(), 1);       // extended template, version 1
    EXPECT_EQ(r.U16(), 0xFFFF);  // its signature
    r.U32();                     // help id
    EXPECT_EQ(r.U32(), d.exStyle);
    EXPECT_EQ(r.U32(), d.style);
    // Fatal, because the loop below reads as many controls as the table has.
    ASSERT_EQ(r.U16(), d.controlCount);
    EXPECT_EQ(r.S16(), d.x);
    EXPECT_EQ(r.S16(), d.y);
    EXPECT_EQ(r.S16(), d.cx);
    EXPECT_EQ(r.S16(), d.cy);
    EXPECT_EQ(r.NameOrOrdinal(), "");  // no menu
    EXPECT_EQ(r.NameOrOrdinal(), "");  // the standard dialog class
    EXPECT_EQ(r.Text(), d.caption);
    EXPECT_EQ(r.U16(), d.fontPointSize);
    r.U16();  // weight
    r.U16();  // italic and character set
    EXPECT_EQ(r.Text(), d.fontName);
    for (int k = 0; k < d.controlCount; ++k) {
      const sfx::ControlTemplate& c = d.controls[k];
      SCOPED_TRACE(c.id);
      // Controls start on multiples of four from the start of the template, which is where this
      // reader began.
      r.Align4();
      r.U32();  // help id
      EXPECT_EQ(r.U32(), c.exStyle);
      EXPECT_EQ(r.U32(), c.style);
      EXPECT_EQ(r.S16(), c.x);
      EXPECT_EQ(r.S16(), c.y);
      EXPECT_EQ(r.S16(), c.cx);
      EXPECT_EQ(r.S16(), c.cy);
      EXPECT_EQ(r.U32(), uint32_t(c.id));
      std::string cls = r.NameOrOrdinal();
      EXPECT_TRUE(SameClass(cls, c.controlClass)) << cls;
      EXPECT_EQ(r.NameOrOrdinal(), c.text);
      EXPECT_EQ(r.U16(), 0);  // no creation data
    }
    EXPECT_TRUE(r.Ok());
    // Nothing may be left over after the last control.
    EXPECT_EQ(r.At(), e->data.size());
  }
}

TEST_F(ResourceScript, CarriesTheIconPixelForPixel) {
  const sfx::IconImage& icon = sfx::ProgramIcon;
  const ResEntry* group = Find(*entries_, RtGroupIcon, icon.name);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->language, icon.language);
  Reader g(group->data, 0);
  EXPECT_EQ(g.U16(), 0);
  EXPECT_EQ(g.U16(), 1);  // icons
  ASSERT_EQ(g.U16(), 1);  // one image
  // Width and height are single bytes, read here as one word: 0x2020.
  EXPECT_EQ(g.U16(), 32 | 32 << 8);
  // The colour count is one byte; the reserved byte read with it must be 0.
  EXPECT_EQ(g.U16(), 16);  // colours
  EXPECT_EQ(g.U16(), 1);   // planes
  EXPECT_EQ(g.U16(), 4);   // bits per pixel
  // 744 = 40 (header) + 64 (palette) + 512 (colours) + 128 (mask).
  EXPECT_EQ(g.U32(), 744u);
  const uint16_t imageId = g.U16();
  EXPECT_EQ(imageId, 1);

  const ResEntry* image = Find(*entries_, RtIcon, "#" + std::to_string(imageId));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->language, icon.language);
  ASSERT_EQ(image->data.size(), 744u);
  Reader r(image->data, 0);
  EXPECT_EQ(r.U32(), 40u);
  EXPECT_EQ(r.U32(), 32u);
  EXPECT_EQ(r.U32(), 64u);  // colour and mask rows
  EXPECT_EQ(r.U16(), 1);
  EXPECT_EQ(r.U16(), 4);
  EXPECT_EQ(r.U32(), 0u);  // uncompressed
  const uint8_t* palette = image->data.data() + 40;
  for (int i = 0; i < 16; ++i) {
    // Palette entries are stored blue, green, red, unused; bytes 80 00 00 00 give 0x000080.
    uint32_t rgb = uint32_t(palette[4 * i + 2]) << 16 | palette[4 * i + 1] << 8 | palette[4 * i];
    EXPECT_EQ(rgb, icon.palette[i]) << "palette entry " << i;
  }
  const uint8_t* colours = palette + 64;
  // A colour row is 32 pixels of 4 bits, 16 bytes, and the mask follows the 32 rows.
  const uint8_t* mask = colours + 32 * 16;
  for (int row = 0; row < 32; ++row) {
    const int stored = 31 - row;  // bottom row first
    for (int x = 0; x < 32; ++x) {
      // Two pixels share a byte, the left one in the high half: x = 5 is the low half of byte 2.
      uint8_t pair = colours[stored * 16 + x / 2];
      EXPECT_EQ(x % 2 == 0 ? pair >> 4 : pair & 0x0F, icon.pixels[row][x] & 0x0F)
          << "pixel " << x << "," << row;
      // One bit per pixel, leftmost highest, 4 bytes a row: x = 10 is bit 0x20 of byte 1.
      bool transparent = mask[stored * 4 + x / 8] & (0x80 >> (x % 8));
      EXPECT_EQ(transparent, icon.transparent[row][x] != 0) << "mask " << x << "," << row;
    }
  }
}


// What Python's XML parser finds in a manifest: one "what=value" line per fact.
std::string ManifestFacts(const std::string& path) {
  // Comparing parsed facts makes the test indifferent to white space and attribute order. The
  // order of the prints is the order in which the caller must build its expected text.
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "v1 = '{urn:schemas-microsoft-com:asm.v1}'\n"
      "v3 = '{urn:schemas-microsoft-com:asm.v3}'\n"
      "c = '{urn:schemas-microsoft-com:compatibility.v1}'\n"
      "root = E.parse(sys.argv[1]).getroot()\n"
      "assert root.tag == v1 + 'assembly', root.tag\n"
      "me = root.find(v1 + 'assemblyIdentity')\n"
      "print('identity=%s %s' % (me.get('name'), me.get('version')))\n"
      "for d in root.iter(v1 + 'dependentAssembly'):\n"
      "  i = d.find(v1 + 'assemblyIdentity')\n"
      "  print('dependency=%s %s %s' % (i.get('name'), i.get('version'), i.get('publicKeyToken')))\n"
      "for r in root.iter(v3 + 'requestedExecutionLevel'):\n"
      "  print('level=%s uiAccess=%s' % (r.get('level'), r.get('uiAccess')))\n"
      "for s in root.iter(c + 'supportedOS'):\n"
      "  print('os=' + s.get('Id'))\n"
      "for s in root.iter(v3 + 'windowsSettings'):\n"
      "  for e in s:\n"
      "    print('%s=%s' % (e.tag, e.text))\n";
  const std::string scriptPath = path + ".py", factsPath = path + ".facts";
  // The temporary stream closes at the end of the statement, so the script is on disk before
  // Python starts.
  std::ofstream(scriptPath) << script;
  // A failed assertion on the root element ends here too, and the message returned makes the
  // caller's comparison fail.
  if (std::system(("python3 '" + scriptPath + "' '" + path + "' > '" + factsPath + "'").c_str()) != 0) {
    return "the manifest is not well-formed XML";
  }
  std::ifstream facts(factsPath);
  return {std::istreambuf_iterator<char>(facts), std::istreambuf_iterator<char>()};
}

// "0.9.0" as the four numbers a manifest and VS_FIXEDFILEINFO carry.
std::vector<unsigned> ProjectVersion() {
  std::vector<unsigned> numbers;
  std::string text = SFX_PROJECT_VERSION;
  size_t at = 0;
  // For "0.9.0" the pieces start at 0, 2 and 4; the last dot is taken at 5, the end of the text,
  // so `at` becomes 6 and the loop stops.
  while (at <= text.size()) {
    size_t dot = text.find('.', at);
    if (dot == std::string::npos) dot = text.size();
    numbers.push_back(unsigned(std::stoul(text.substr(at, dot - at))));
    at = dot + 1;
  }
  // Pads with zeros: "0.9.0" becomes 0, 9, 0, 0.
  numbers.resize(4, 0);
  return numbers;
}

TEST_F(ResourceScript, CarriesTheManifestThatWindowsReadsAtStart) {
  const ResEntry* e = Find(*entries_, RtManifest, "#1");
  ASSERT_NE(e, nullptr);
  const std::string path = dir_ + "/read-back.manifest";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(e->data.data()),
                                              std::streamsize(e->data.size()));
  const sfx::ApplicationManifest& m = sfx::ProgramManifest;
  const std::vector<unsigned> v = ProjectVersion();
  // The lines must stand in the order in which the script of ManifestFacts prints them.
  std::string expected = std::string("identity=") + m.identityName + " " + std::to_string(v[0]) + "." +
                         std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]) + "\n" +
                         "dependency=Microsoft.Windows.Common-Controls " + m.commonControlsVersion +
                         " 6595b64144ccf1df\n" + "level=" + m.executionLevel + " uiAccess=false\n";
  for (int i = 0; i < m.systemCount; ++i) expected += std::string("os=") + m.systems[i].id + "\n";
  expected += std::string("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware=") + m.dpiAware + "\n" +
              "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness=" + m.dpiAwareness + "\n";
  EXPECT_EQ(ManifestFacts(path), expected);
}

// Pins the table itself to literal values and needs no resource compiler; the fixture's manifest
// test only shows that the compiled manifest agrees with the table.
TEST(ResourceTables, DeclareThemedControlsNoElevationAndVistaToWindows11) {
  const sfx::ApplicationManifest& m = sfx::ProgramManifest;
  EXPECT_STREQ(m.executionLevel, "asInvoker");
  EXPECT_STREQ(m.commonControlsVersion, "6.0.0.0");
  EXPECT_STREQ(m.dpiAwareness, "PerMonitorV2, System");
  std::vector<std::string> ids;
  for (int i = 0; i < m.systemCount; ++i) ids.push_back(m.systems[i].id);
  // Microsoft's identifiers of Vista, 7, 8, 8.1 and 10 (which 11 shares).
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                     "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                     "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}));
}

TEST_F(ResourceScript, CarriesTheVersionInformationOfTheProject) {
  const sfx::VersionInformation& info = sfx::ProgramVersionInformation;
  const ResEntry* e = Find(*entries_, RtVersion, "#1");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->language, info.language);
  const VersionNode root = ParseVersionNode(e->data, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  ASSERT_EQ(root.bytes.size(), 52u);  // VS_FIXEDFILEINFO
  Reader fixed(root.bytes, 0);
  EXPECT_EQ(fixed.U32(), 0xFEEF04BDu);
  fixed.U32();  // structure version
  const std::vector<unsigned> v = ProjectVersion();
  for (const char* which : {"file", "product"}) {
    SCOPED_TRACE(which);
    // Each version is two words of 16-bit halves: 0.9.0 gives 9, then 0.
    EXPECT_EQ(fixed.U32(), v[0] << 16 | v[1]);
    EXPECT_EQ(fixed.U32(), v[2] << 16 | v[3]);
  }
  fixed.U32();                        // flags mask
  EXPECT_EQ(fixed.U32(), 0u);         // no flags: not a debug, pre-release or patched build
  EXPECT_EQ(fixed.U32(), 0x40004u);   // Windows NT, Win32 API
  EXPECT_EQ(fixed.U32(), 1u);         // an application

  char block[16];
  // The string table's key is the language in four hex digits followed by code page 04B0 (UTF-16):
  // language 1033 gives "040904B0".
  std::snprintf(block, sizeof block, "%04X04B0", info.language);
  const VersionNode* strings = Child(root, "StringFileInfo");
  ASSERT_NE(strings, nullptr);
  const VersionNode* table = Child(*strings, block);
  ASSERT_NE(table, nullptr);
  const std::pair<const char*, std::string> expected[] = {
      {"ProductName", info.productName},       {"FileDescription", info.fileDescription},
      {"LegalCopyright", info.copyright},      {"FileVersion", SFX_PROJECT_VERSION},
      {"ProductVersion", SFX_PROJECT_VERSION},
  };
  for (const auto& [key, text] : expected) {
    const VersionNode* value = Child(*table, key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(value->text, text) << key;
  }
  const VersionNode* variables = Child(root, "VarFileInfo");
  ASSERT_NE(variables, nullptr);
  const VersionNode* translation = Child(*variables, "Translation");
  ASSERT_NE(translation, nullptr);
  // Two little-endian words, language and code page, matching the string table's key: language
  // 0x0409 gives 09 04 B0 04.
  EXPECT_EQ(translation->bytes, (std::vector<uint8_t>{uint8_t(info.language), uint8_t(info.language >> 8),
                                                      0xB0, 0x04}));
}

TEST_F(ResourceScript, IsWhatTheWindowsStubCarries) {
  std::ifstream probe(SFX_WIN32_STUB);
  if (!probe) GTEST_SKIP() << "no Windows stub at " << SFX_WIN32_STUB;
  const std::vector<ResEntry> carried = ParsePeResources(ReadAll(SFX_WIN32_STUB));
  // With equal counts, finding each wanted entry below also shows that the stub carries no others,
  // as long as type and name are unique.
  ASSERT_EQ(carried.size(), entries_->size());
  for (const ResEntry& want : *entries_) {
    SCOPED_TRACE(std::to_string(want.type) + " " + want.name);
    const ResEntry* got = Find(carried, want.type, want.name);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->language, want.language);
    EXPECT_TRUE(got->data == want.data);
  }
}

// The accepted cases have two to four numbers, up to 65535, the most that fits the 16-bit halves
// of the version resource.
TEST(MakeResources, RefusesAMalformedVersion) {
  const struct {
    const char* version;
    int status;  // what make_resources must end with
  } cases[] = {
      {"0.9.0", 0},     {"1.2", 0},     {"65535.0.0.65535", 0},
      {"1", 1},         {"", 1},        {"1.2.3.4.5", 1}, {"1.x", 1},
      {"70000.0", 1},   {"1..2", 1},    {"1.2.", 1},      {"-1.0", 1},
  };
  const std::string dir = std::string(SFX_BINARY_DIR) + "/make_resources_versions";
  // The folder name is fixed, so whatever an earlier run left is cleared first.
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  for (const auto& c : cases) {
    // The quotes let the empty version arrive as an argument of its own.
    const int status = std::system(("'" + std::string(SFX_MAKE_RESOURCES) + "' '" + dir + "' '" +
                                    c.version + "' 2>/dev/null").c_str());
    // std::system returns a wait status, not the exit code; an abnormal end becomes -1, which
    // matches neither expected value.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << '"' << c.version << '"';
  }
}

}  // namespace
