// The resource script that make_resources writes, compiled by the MinGW resource compiler,
// holds exactly the program's resource tables: every dialog with its styles, position, font,
// caption and controls in order, and MAINICON with its language and every pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/resource_types.h"

namespace {

// One entry of a compiled .res file.
struct ResEntry {
  uint32_t type = 0;   // numeric type; 0 when the type is a name
  std::string name;    // the name, or "#<number>"
  uint16_t language = 0;
  std::vector<uint8_t> data;
};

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
    uint32_t low = U16();
    return low | uint32_t(U16()) << 16;
  }
  int16_t S16() { return int16_t(U16()); }
  void Align4() { at_ = (at_ + 3) & ~size_t(3); }
  // A name-or-ordinal field: 0xFFFF then a number, or NUL-terminated UTF-16 text.
  std::string NameOrOrdinal() {
    uint16_t first = U16();
    if (first == 0xFFFF) return "#" + std::to_string(U16());
    return Utf16Text(first);
  }
  std::string Text() { return Utf16Text(U16()); }

 private:
  uint16_t Fail() {
    ok_ = false;
    at_ = bytes_.size();
    return 0;
  }
  // UTF-16 up to the NUL, as UTF-8 (the program's texts hold no surrogate pairs).
  std::string Utf16Text(uint16_t unit) {
    std::string out;
    for (; ok_ && unit != 0; unit = U16()) {
      if (unit < 0x80) {
        out += char(unit);
      } else if (unit < 0x800) {
        out += char(0xC0 | unit >> 6);
        out += char(0x80 | (unit & 0x3F));
      } else {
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

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<ResEntry> ParseRes(const std::vector<uint8_t>& bytes) {
  std::vector<ResEntry> entries;
  size_t at = 0;
  while (at + 32 <= bytes.size()) {
    Reader r(bytes, at);
    uint32_t dataSize = r.U32();
    uint32_t headerSize = r.U32();
    ResEntry e;
    std::string type = r.NameOrOrdinal();
    e.type = type[0] == '#' ? uint32_t(std::stoul(type.substr(1))) : 0;
    e.name = r.NameOrOrdinal();
    r.Align4();
    r.U32();  // data version
    r.U16();  // memory flags
    e.language = r.U16();
    EXPECT_TRUE(r.Ok());
    size_t data = at + headerSize;
    if (data + dataSize > bytes.size()) {
      ADD_FAILURE() << "resource entry overruns the file";
      break;
    }
    e.data.assign(bytes.begin() + data, bytes.begin() + data + dataSize);
    if (dataSize > 0 || e.type != 0) entries.push_back(e);
    at = (data + dataSize + 3) & ~size_t(3);
  }
  return entries;
}

constexpr uint32_t RtIcon = 3, RtDialog = 5, RtGroupIcon = 14;

const ResEntry* Find(const std::vector<ResEntry>& entries, uint32_t type, const std::string& name) {
  for (const ResEntry& e : entries) {
    if (e.type == type && e.name == name) return &e;
  }
  return nullptr;
}

// Windows finds a dialog control's class by name without regard to case, or by the atom the
// resource compiler may write instead.
bool SameClass(const std::string& found, sfx::ControlClass expected) {
  static const char* const names[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX"};
  static const char* const atoms[] = {"#128", "#129", "#130", "#131"};
  int i = int(expected);
  if (found == atoms[i]) return true;
  std::string upper;
  for (char c : found) upper += char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper == names[i];
}

class ResourceScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string windres = SFX_WINDRES;
    if (windres.empty()) return;
    const std::string dir = std::string(SFX_BINARY_DIR) + "/make_resources_test";
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    const std::string rc = dir + "/sfxkit.rc", res = dir + "/sfxkit.res";
    ASSERT_EQ(std::system(("'" + std::string(SFX_MAKE_RESOURCES) + "' '" + rc + "' '" + dir +
                           "/mainicon.ico'").c_str()), 0);
    ASSERT_EQ(std::system(("'" + windres + "' -O res '" + rc + "' '" + res + "'").c_str()), 0);
    entries_ = new std::vector<ResEntry>(ParseRes(ReadAll(res)));
  }
  static void TearDownTestSuite() {
    delete entries_;
    entries_ = nullptr;
  }
  void SetUp() override {
    if (!entries_) GTEST_SKIP() << "no MinGW resource compiler (x86_64-w64-mingw32-windres)";
  }
  static std::vector<ResEntry>* entries_;
};

std::vector<ResEntry>* ResourceScript::entries_ = nullptr;

TEST(ResourceTables, NameTheThreeDialogsAndTheIcon) {
  ASSERT_EQ(sfx::ProgramDialogCount, 3);
  for (const char* name : {"MainDialog", "PASSWD", "FileExist"}) {
    EXPECT_NE(sfx::FindDialogTemplate(name), nullptr) << name;
  }
  EXPECT_STREQ(sfx::ProgramIcon.name, "MAINICON");
}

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
  EXPECT_EQ(g.U16(), 32 | 32 << 8);
  EXPECT_EQ(g.U16(), 16);  // colours
  EXPECT_EQ(g.U16(), 1);   // planes
  EXPECT_EQ(g.U16(), 4);   // bits per pixel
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
    uint32_t rgb = uint32_t(palette[4 * i + 2]) << 16 | palette[4 * i + 1] << 8 | palette[4 * i];
    EXPECT_EQ(rgb, icon.palette[i]) << "palette entry " << i;
  }
  const uint8_t* colours = palette + 64;
  const uint8_t* mask = colours + 32 * 16;
  for (int row = 0; row < 32; ++row) {
    const int stored = 31 - row;  // bottom row first
    for (int x = 0; x < 32; ++x) {
      uint8_t pair = colours[stored * 16 + x / 2];
      EXPECT_EQ(x % 2 == 0 ? pair >> 4 : pair & 0x0F, icon.pixels[row][x] & 0x0F)
          << "pixel " << x << "," << row;
      bool transparent = mask[stored * 4 + x / 8] & (0x80 >> (x % 8));
      EXPECT_EQ(transparent, icon.transparent[row][x] != 0) << "mask " << x << "," << row;
    }
  }
}

}  // namespace
