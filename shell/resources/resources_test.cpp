/*
 * Checks the program's dialog tables and icon as the rest of the program sees them, through
 * FindDialogTemplate, ProgramDialogs and ProgramIcon. A table of expected dialogs is compared with
 * what the lookup returns, so a changed id, caption, control order or tab stop fails here.
 * Separate tests cover the name matching, the default button and the limits on the icon's pixels.
 * The tests only read these tables, so they can run in any order.
 */
#include "platform/resource_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace sfx {
namespace {

// Repeated here because resources.cpp keeps its style bits in an unnamed namespace.
constexpr uint32_t WsTabStop = 0x00010000u;
constexpr uint32_t WsSysMenu = 0x00080000u;

struct ExpectedControl {
  int id;
  ControlClass controlClass;
  std::string text;
  bool tabStop;
};

struct ExpectedDialog {
  const char* askedAs;  // the name the program looks the dialog up by
  const char* name;
  const char* caption;
  // Compared with the WsSysMenu bit: set in MAINDIALOG's style 0x90CA0844, clear in PASSWD's
  // 0x90C008C4.
  bool closeBox;
  std::vector<ExpectedControl> controls;  // in tab order
};

const ExpectedDialog Dialogs[] = {
    {"MainDialog",
     "MAINDIALOG",
     "Installazione Ebook",
     true,
     {
         {301, ControlClass::ListBox, "", true},
         {701, ControlClass::Edit, "", true},
         {101, ControlClass::Edit, "C:\\QJ", false},
         {100, ControlClass::Static, "&Path di installazione:", false},
         {132, ControlClass::Static, ".", false},
         {1, ControlClass::Button, "&Installa", true},
         {2, ControlClass::Button, "E&sci", true},
         {130, ControlClass::Static, "Installando si accetta ", false},
         {131, ControlClass::Static, "la seguente licenza:", false},
         {601, ControlClass::Edit, "", true},
     }},
    {"FileExist",
     "FILEEXIST",
     "Conferma sovrascrittura di...",
     true,
     {
         {1, ControlClass::Button, "&S\xC3\xAC", true},
         {2, ControlClass::Button, "&No", true},
         {101, ControlClass::Edit, "", false},
         {401, ControlClass::Button, "S\xC3\xAC a &tutti", true},
     }},
    {"PASSWD",
     "PASSWD",
     "Inserisci Password...",
     false,
     {
         {101, ControlClass::Edit, "", true},
         {1, ControlClass::Button, "&Ok", true},
     }},
};

TEST(ResourcesTest, EveryDialogHasItsControlsInTabOrder) {
  ASSERT_EQ(ProgramDialogCount, 3);
  for (const auto& expected : Dialogs) {
    SCOPED_TRACE(expected.name);
    const DialogTemplate* dialog = FindDialogTemplate(expected.askedAs);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->name, expected.name);
    EXPECT_STREQ(dialog->caption, expected.caption);
    EXPECT_EQ((dialog->style & WsSysMenu) != 0, expected.closeBox);
    EXPECT_STREQ(dialog->fontName, "MS Sans Serif");
    EXPECT_EQ(dialog->fontPointSize, 8);
    // Must stop the test on a mismatch: the loop runs to the dialog's own count and would index
    // past the end of expected.controls.
    ASSERT_EQ(dialog->controlCount, static_cast<int>(expected.controls.size()));
    for (int i = 0; i < dialog->controlCount; ++i) {
      const ControlTemplate& control = dialog->controls[i];
      const ExpectedControl& want = expected.controls[static_cast<size_t>(i)];
      SCOPED_TRACE(want.id);
      EXPECT_EQ(control.id, want.id);
      EXPECT_EQ(control.controlClass, want.controlClass);
      EXPECT_EQ(std::string(control.text), want.text);
      EXPECT_EQ((control.style & WsTabStop) != 0, want.tabStop);
      EXPECT_GT(control.cx, 0);
      EXPECT_GT(control.cy, 0);
    }
  }
}

// "MainDialo" and "MainDialogs" are one character short and one too long, so a prefix match would
// fail here. "MAINICON" is a resource name too, but of the icon, which the dialog lookup does not
// search.
TEST(ResourcesTest, DialogsMatchTheirNamesIgnoringAsciiCase) {
  const struct {
    const char* asked;
    const char* found;  // null: no such dialog
  } cases[] = {
      {"MainDialog", "MAINDIALOG"}, {"maindialog", "MAINDIALOG"}, {"MAINDIALOG", "MAINDIALOG"},
      {"PASSWD", "PASSWD"},         {"passwd", "PASSWD"},         {"FileExist", "FILEEXIST"},
      {"fILEeXIST", "FILEEXIST"},   {"MainDialo", nullptr},       {"MainDialogs", nullptr},
      {"", nullptr},                {"MAINICON", nullptr},
  };
  for (const auto& c : cases) {
    const DialogTemplate* dialog = FindDialogTemplate(c.asked);
    if (c.found) {
      ASSERT_NE(dialog, nullptr) << c.asked;
      EXPECT_STREQ(dialog->name, c.found) << c.asked;
    } else {
      EXPECT_EQ(dialog, nullptr) << c.asked;
    }
  }
  EXPECT_EQ(FindDialogTemplate(nullptr), nullptr);
}

TEST(ResourcesTest, TheOnlyDefaultButtonIsYesInFileExist) {
  std::set<std::string> defaults;
  for (int d = 0; d < ProgramDialogCount; ++d) {
    const DialogTemplate& dialog = *ProgramDialogs[d];
    for (int i = 0; i < dialog.controlCount; ++i) {
      const ControlTemplate& control = dialog.controls[i];
      // The low four bits are a button kind, not separate flags. The check box style 0x50010003
      // gives 3 and is passed over although its lowest bit is set; 0x50010001 gives 1 and counts.
      if (control.controlClass == ControlClass::Button && (control.style & 0xF) == 1) {
        // The dialog name is part of the key because control id 1 occurs in all three dialogs.
        defaults.insert(std::string(dialog.name) + "/" + std::to_string(control.id));
      }
    }
  }
  EXPECT_EQ(defaults, std::set<std::string>{"FILEEXIST/1"});
}

TEST(ResourcesTest, IconIsA16ColourPictureWithTransparentCorners) {
  const IconImage& icon = ProgramIcon;
  EXPECT_STREQ(icon.name, "MAINICON");
  EXPECT_EQ(icon.language, 1040);
  std::set<int> used;
  int opaque = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      EXPECT_LT(icon.pixels[y][x], 16);
      EXPECT_LE(icon.transparent[y][x], 1);
      // Transparent pixels also store a colour index, so counting them would credit the picture
      // with colours nobody sees.
      if (!icon.transparent[y][x]) {
        ++opaque;
        used.insert(icon.pixels[y][x]);
      }
    }
  }
  // The bound is 341 pixels; the box alone covers 26 columns by 16 rows, 416.
  EXPECT_GT(opaque, 32 * 32 / 3);
  EXPECT_GE(used.size(), 4u);
  for (int corner : {0, 31}) {
    EXPECT_EQ(icon.transparent[0][corner], 1);
    EXPECT_EQ(icon.transparent[31][corner], 1);
  }
  // Palette entries are 0xRRGGBB, so the top byte must stay zero.
  for (int i = 0; i < 16; ++i) EXPECT_LE(icon.palette[i], 0xFFFFFFu);
}

}  // namespace
}  // namespace sfx
