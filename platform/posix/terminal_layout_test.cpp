// The terminal's layout in cells, without a terminal.
#include "platform/posix/terminal_layout.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace sfx {
namespace {

// The place is in pixels and the size in dialog units, as DialogCells expects. The other fields
// keep their initial values, so a test that needs controls adds them itself.
WindowObject Dialog(int left, int top, int cx, int cy) {
  WindowObject dialog{};
  dialog.isDialog = true;
  dialog.left = left;
  dialog.top = top;
  dialog.cx = cx;
  dialog.cy = cy;
  return dialog;
}

// Each expected origin is half the terminal's growth plus the rounded pixel place, then moved in
// if needed. Grown: (100 - 80) / 2 + 14 = 24 and (35 - 25) / 2 + 5 = 10. Moved in: -10 + 30 = 20,
// but 20 + 52 passes column 60, which leaves 8. Its top is -2 + 9 = 7, since -5 / 2 truncates to
// -2, and 15 rows on a 20-row terminal bring it to 5.
TEST(TerminalLayout, DialogsKeepTheirPlaceOnTheCentredVirtualScreenAndStayOnTheTerminal) {
  struct Case {
    const char* what;
    TerminalSize terminal;
    int left, top;  // pixels on the virtual screen
    Cells expected;
  };
  // A 200 by 100 unit dialog is 50 by 13 client cells: a 52 by 15 window.
  const Case cases[] = {
      {"same size", {80, 25, 80, 25}, 8 * 14, 16 * 5, {14, 5, 52, 15}},
      {"grown terminal", {100, 35, 80, 25}, 8 * 14, 16 * 5, {24, 10, 52, 15}},
      {"half a cell rounds", {80, 25, 80, 25}, 8 * 14 + 4, 16 * 5 + 8, {15, 6, 52, 15}},
      {"shrunk: keeps its place on the centred screen", {60, 20, 80, 25}, 8 * 14, 16 * 5,
       {4, 3, 52, 15}},
      {"shrunk: moved in", {60, 20, 80, 25}, 8 * 30, 16 * 9, {8, 5, 52, 15}},
      {"too small: at the corner", {40, 10, 80, 25}, 8 * 14, 16 * 5, {0, 0, 52, 15}},
  };
  for (const Case& c : cases) {
    // The size is the same for every row, so only the place and the terminal vary.
    WindowObject dialog = Dialog(c.left, c.top, 200, 100);
    const Cells cells = DialogCells(&dialog, c.terminal);
    EXPECT_EQ(cells.left, c.expected.left) << c.what;
    EXPECT_EQ(cells.top, c.expected.top) << c.what;
    EXPECT_EQ(cells.width, c.expected.width) << c.what;
    EXPECT_EQ(cells.height, c.expected.height) << c.what;
  }
}

TEST(TerminalLayout, ControlsRoundTheirPlaceAndKeepTheTextAreaTheModelScrolls) {
  WindowObject control{};
  control.x = 6;    // 1.5 cells: rounds to 2
  control.y = 3;    // 0.375 rows: rounds to 0
  // 62.5 cells: a width that rounded instead of truncating would be one more than the text area
  // allows.
  control.cx = 250;
  control.cy = 68;
  control.style = WsBorder | WsVScroll;
  const Cells cells = ControlCells(&control);
  int columns, rows;
  // The expected size comes from the model's own function instead of fixed numbers, so the test
  // fails when either side changes its rule alone.
  ControlTextArea(&control, &columns, &rows);
  EXPECT_EQ(cells.left, 2);
  EXPECT_EQ(cells.top, 0);
  EXPECT_EQ(cells.width, columns + 3);  // two side lines and the scroll column
  EXPECT_EQ(cells.height, rows);
}

// Height is the line count plus 4: two frame rows, the blank line and the button. In the narrow
// row the text wraps at 24 - 4 = 20; its first line is "parole che vanno a ", 19 cells with the
// space kept at the break, so the box is 19 + 4 = 23 wide.
TEST(TerminalLayout, MessageBoxWrapsToTheTerminalAndFitsItsCaptionAndButton) {
  struct Case {
    const char* what;
    int terminalColumns;
    const char* caption;
    const char* text;
    int width, height, textColumns;
  };
  // The table keeps a pointer into this string, so it has to live as long as the table. Its 70
  // characters wrap into 60 and 10.
  static const std::string longText(70, 'a');
  const Case cases[] = {
      {"short text: the button sets the width", 80, "E", "ok", OkCells + 4, 5, 60},
      {"caption wider than the text", 80, "Errore grave", "x", 12 + 2 + 4, 5, 60},
      {"two lines", 80, "E", "uno\ndue", OkCells + 4, 6, 60},
      {"long text wraps at 60", 80, "E", longText.c_str(), 64, 6, 60},
      {"narrow terminal wraps sooner", 24, "E", "parole che vanno a capo", 23, 6, 20},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    const MessageLayout layout =
        LayOutMessage(c.caption, text.c_str(), TerminalSize{c.terminalColumns, 25, 80, 25}, true);
    EXPECT_EQ(layout.textColumns, c.textColumns) << c.what;
    EXPECT_EQ(layout.box.width, c.width) << c.what;
    EXPECT_EQ(layout.box.height, c.height) << c.what;
    // The box is centred on the real terminal; the virtual 80 by 25 passed in every row plays no
    // part.
    EXPECT_EQ(layout.box.left, (c.terminalColumns - c.width) / 2) << c.what;
  }
}

// The five wide characters take 10 cells, one more than the 9 available, so the first goes and the
// view starts at its 3-byte end. As a password the same text takes 5 cells and stays at 0.
TEST(TerminalLayout, AFocusedSingleLineEditScrollsToKeepItsCaretInView) {
  struct Case {
    const char* text;
    uint32_t caret;
    bool focused;
    bool password;
    uint32_t first;
  };
  // Wide characters take two cells in a UTF-8 locale, as at a terminal.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // Ten cells: the caret needs one, so nine cells of text before it show.
  const Case cases[] = {
      {"short", 5, true, false, 0},
      {"abcdefghijklmnop", 16, true, false, 7},
      {"abcdefghijklmnop", 16, false, false, 0},
      {"abcdefghijklmnop", 3, true, false, 0},
      {"\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5", 15, true, false, 3},
      {"\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5", 15, true, true, 0},
  };
  for (const Case& c : cases) {
    WindowObject edit{};
    edit.text = const_cast<char*>(c.text);
    edit.textLength = static_cast<uint32_t>(std::strlen(c.text));
    edit.caret = c.caret;
    edit.style = c.password ? EsPassword : 0;
    EXPECT_EQ(FirstVisibleByte(&edit, 10, c.focused, true), c.first) << c.text;
  }
  // The locale belongs to the whole process, so it goes back to the startup default for the tests
  // that follow.
  std::setlocale(LC_CTYPE, "C");
}

// An entry's index in the table is the value ControlAt must return. The hidden button (3) and the
// second label (5) lie over button 2 and come after it, so counting either one would change the
// answer at row 3, column 1.
TEST(TerminalLayout, ClickFindsTheControlDrawnThereButNeverAStatic) {
  constexpr uint32_t Shown = WsVisible;
  WindowObject dialog = Dialog(0, 0, 200, 100);  // window at (0, 0), client from (1, 1)
  WindowObject controls[6] = {};
  const struct {
    ControlClass kind;
    uint32_t style;
    int x, y, cx, cy;
  } layout[] = {
      {ControlClass::Static, Shown, 0, 0, 40, 8},    // row 1, columns 1 to 10
      {ControlClass::Edit, Shown, 40, 0, 40, 8},     // row 1, columns 11 to 20
      {ControlClass::Button, Shown, 0, 16, 40, 16},  // rows 3 and 4, columns 1 to 10
      {ControlClass::Button, 0, 0, 16, 40, 16},      // hidden, over the button
      {ControlClass::ListBox, Shown, 0, 1000, 40, 40},  // below the client area
      {ControlClass::Static, Shown, 0, 16, 80, 8},   // a label over the button
  };
  // Row and column follow from the units: y 16 is 2 cells, plus 1 for the frame is row 3, and a
  // height of 16 units covers rows 3 and 4.
  for (int i = 0; i < 6; ++i) {
    controls[i].dialog = &dialog;
    controls[i].controlClass = layout[i].kind;
    controls[i].style = layout[i].style;
    controls[i].x = layout[i].x;
    controls[i].y = layout[i].y;
    controls[i].cx = layout[i].cx;
    controls[i].cy = layout[i].cy;
  }
  dialog.controls = controls;
  dialog.controlCount = 6;
  // Equal real and virtual sizes leave the dialog unshifted. Its 13 client rows are 1 to 13, which
  // makes row 14 the frame.
  const TerminalSize terminal = {80, 25, 80, 25};
  const struct {
    int row, column, expected;
  } cases[] = {
      {1, 5, -1},   // the label
      {1, 11, 1},   {1, 20, 1}, {1, 21, -1},
      {3, 1, 2},    {4, 10, 2}, {3, 15, -1},  // the label over the button takes nothing
      {0, 5, -1},   // the frame
      {5, 1, -1},   {13, 1, -1}, {14, 1, -1},  // below every control; the frame
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ControlAt(&dialog, terminal, c.row, c.column), c.expected)
        << c.row << "," << c.column;
  }
}

// The button's row is 5 + 6 - 2 = 9 and its six cells are columns 22 to 27; the checks take both
// ends and the cells just outside them.
TEST(TerminalLayout, MessageButtonIsTheOkLabelOnTheBoxsLastInnerRow) {
  MessageLayout layout = {{10, 5, 30, 6}, 26};
  int left = 10 + (30 - OkCells) / 2;
  EXPECT_TRUE(OnMessageButton(layout, 9, left));
  EXPECT_TRUE(OnMessageButton(layout, 9, left + OkCells - 1));
  EXPECT_FALSE(OnMessageButton(layout, 9, left - 1));
  EXPECT_FALSE(OnMessageButton(layout, 9, left + OkCells));
  EXPECT_FALSE(OnMessageButton(layout, 8, left));
}

// A width of 25 leaves 20 cells for the bar after the label. A width of 3 would leave -2, which
// becomes 0, while the percentage is still worked out.
TEST(TerminalLayout, ProgressBarFillsByBytesWritten) {
  const struct {
    uint32_t done, total;
    int width;
    ProgressBar expected;
  } cases[] = {
      {0, 100, 25, {0, 20, 0}},
      {50, 100, 25, {10, 20, 50}},
      {99, 100, 25, {19, 20, 99}},
      {100, 100, 25, {20, 20, 100}},
      {0, 0, 25, {20, 20, 100}},  // an empty file is done at once
      {3000000000u, 4000000000u, 25, {15, 20, 75}},  // sizes past 2 GiB do not overflow
      {1, 2, 3, {0, 0, 50}},      // no room for a bar: the percentage alone
  };
  for (const auto& c : cases) {
    ProgressBar bar = LayOutProgress(c.done, c.total, c.width);
    EXPECT_EQ(bar.filled, c.expected.filled) << c.done << "/" << c.total;
    EXPECT_EQ(bar.barCells, c.expected.barCells) << c.done << "/" << c.total;
    EXPECT_EQ(bar.percent, c.expected.percent) << c.done << "/" << c.total;
  }
}

}  // namespace
}  // namespace sfx
