// CenterWindow against the POSIX window model, which stands for the window services here.
#include <gtest/gtest.h>

#include "platform/posix/window_model.h"
#include "support/center_window.h"

namespace sfx {
namespace {

DialogTemplate testDialog = {"CENTRED", "Centred", 7, 9, 0, 0, 0x90C80000u, 0, "MS Sans Serif", 8, nullptr, 0};
const DialogTemplate* TestTemplate(const char*) { return &testDialog; }

Rect before, after;

intptr_t CentringProcedure(Window dialog, uint32_t message, WParam, LParam) {
  if (message != WmInitDialog) return 0;
  GetWindowRect(dialog, &before);
  CenterWindow(dialog);
  GetWindowRect(dialog, &after);
  EndDialog(dialog, IdOk);
  return 1;
}

TEST(CenterWindowTest, CentresOnTheWholeScreenTruncatingTowardZero) {
  const struct {
    int screenWidth, screenHeight;
    int dialogUnitsAcross, dialogUnitsDown;
  } cases[] = {
      {640, 400, 100, 50},   // fits: an even margin
      {641, 401, 100, 50},   // an odd margin rounds down
      {100, 80, 100, 50},    // wider than the screen: half the excess off each side
      {101, 81, 300, 200},   // an odd excess rounds toward zero, not down
      {0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    ResetWindowModel();
    SetDialogTemplateLookup(TestTemplate);
    SetVirtualScreen(c.screenWidth, c.screenHeight);
    testDialog.cx = c.dialogUnitsAcross;
    testDialog.cy = c.dialogUnitsDown;
    ASSERT_EQ(DialogBoxParamA(ProgramInstance(), "CENTRED", nullptr, CentringProcedure, 0), IdOk);
    const int width = before.right - before.left;
    const int height = before.bottom - before.top;
    const int x = (c.screenWidth - width) / 2;
    const int y = (c.screenHeight - height) / 2;
    SCOPED_TRACE(testing::Message() << c.screenWidth << "x" << c.screenHeight << " window " << width << "x" << height);
    EXPECT_EQ(after.left, x);
    EXPECT_EQ(after.top, y);
    EXPECT_EQ(after.right - after.left, width);
    EXPECT_EQ(after.bottom - after.top, height);
    const int excessAcross = width - c.screenWidth;
    if (excessAcross > 0) {
      EXPECT_EQ(after.left, -(excessAcross / 2));
    }
  }
  SetDialogTemplateLookup(nullptr);
  ResetWindowModel();
}

}  // namespace
}  // namespace sfx
