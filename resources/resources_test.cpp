/*
 * Checks the dialog templates and the icon as constant data, without opening a window. Each dialog
 * test reaches the templates either by name, through FindDialogTemplate, or by walking
 * ProgramDialogs up to ProgramDialogCount, and then reads style bits and identifiers from the
 * control tables. The icon test scans ProgramIcon pixel by pixel. The tests only read these
 * tables, so they can run in any order.
 */
#include "platform/platform.h"
#include "platform/resource_types.h"
#include "resources/control_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace sfx {
namespace {

// The controls the program addresses, each in the dialog and of the class the code takes it for:
// a pass that sends list-box messages to the entry list, or reads the folder field, would
// otherwise act on nothing (or on a control of another kind) in both stubs.
TEST(ResourcesTest, EveryControlTheProgramAddressesIsInItsDialogWithItsClass) {
  const struct {
    const char* dialog;
    int id;
    ControlClass controlClass;
    bool typedInto;  // the user types into it (an edit field without ES_READONLY)
  } cases[] = {
      {"MainDialog", FolderFieldId, ControlClass::Edit, true},
      {"MainDialog", EntryListId, ControlClass::ListBox, false},
      {"MainDialog", StatusLineId, ControlClass::Edit, false},
      {"MainDialog", LicenceTextId, ControlClass::Edit, false},
      {"MainDialog", IdOk, ControlClass::Button, false},
      {"MainDialog", IdCancel, ControlClass::Button, false},
      {"FileExist", QuestionId, ControlClass::Edit, false},
      {"FileExist", ForAllId, ControlClass::Button, false},
      {"FileExist", IdOk, ControlClass::Button, false},
      {"FileExist", IdCancel, ControlClass::Button, false},
      {"PASSWD", PasswordFieldId, ControlClass::Edit, true},
      {"PASSWD", IdOk, ControlClass::Button, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dialog) + "/" + std::to_string(c.id));
    const DialogTemplate* dialog = FindDialogTemplate(c.dialog);
    // Fatal, because the loop below dereferences the template.
    ASSERT_NE(dialog, nullptr);
    int found = 0;
    // Runs to the end even after a match, so that a duplicated identifier gives 2 and a missing
    // one 0; both fail the count below.
    for (int i = 0; i < dialog->controlCount; ++i) {
      const ControlTemplate& control = dialog->controls[i];
      if (control.id != c.id) continue;
      ++found;
      EXPECT_EQ(control.controlClass, c.controlClass);
      // The style is consulted for edit fields only, since the same bit means something else in
      // another class. The folder field (0x50800000) lacks 0x800 and gives true; the status line
      // (0x50810800) has it and gives false.
      EXPECT_EQ(control.controlClass == ControlClass::Edit && !(control.style & EsReadOnly), c.typedInto);
    }
    EXPECT_EQ(found, 1);
  }
}

TEST(ResourcesTest, OnlyThePasswordDialogLacksACloseBox) {
  for (int d = 0; d < ProgramDialogCount; ++d) {
    const DialogTemplate& dialog = *ProgramDialogs[d];
    // The std::string makes this a comparison of text; two bare char pointers would compare
    // addresses.
    EXPECT_EQ((dialog.style & WsSysMenu) != 0, dialog.name != std::string("PASSWD")) << dialog.name;
  }
}

// A name must match over its whole length: one letter less or more than "MainDialog" finds
// nothing, nor does the icon's name.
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
      // The button type is a number in the low bits, not a set of flags. The check box "Sì a
      // &tutti" has type 3, which shares bit 1 with the default button's type, so testing that bit
      // without the mask would count it too.
      if (control.controlClass == ControlClass::Button && (control.style & BsTypeMask) == BsDefPushButton) {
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
      // Transparent pixels also hold a palette index (Black), so counting them would add a colour
      // that is not seen.
      if (!icon.transparent[y][x]) {
        ++opaque;
        used.insert(icon.pixels[y][x]);
      }
    }
  }
  // More than 341 of the 1024 pixels: the box covers 26 x 16 = 416, and the arrow adds 126 above
  // it, 542 in all.
  EXPECT_GT(opaque, 32 * 32 / 3);
  EXPECT_GE(used.size(), 4u);
  for (int corner : {0, 31}) {
    EXPECT_EQ(icon.transparent[0][corner], 1);
    EXPECT_EQ(icon.transparent[31][corner], 1);
  }
  for (int i = 0; i < 16; ++i) EXPECT_LE(icon.palette[i], 0xFFFFFFu);
}

}  // namespace
}  // namespace sfx
