/*
 * Turns the model's dialog units and pixels into character cells by integer arithmetic, and tests
 * clicks against the same rectangles. DialogCells places a window on the terminal, ControlCells
 * places a control inside its client area, and ControlAt adds the two to find what lies under a
 * cell. Text widths pass through TextCells, which message boxes and edit scrolling share. Nothing
 * here keeps state, but NeededSize reads the open dialogs and message box from the model.
 */
#include "platform/posix/terminal_layout.h"

#include <cstring>
#include <cwchar>

#include "platform/posix/text_layout.h"

namespace sfx {

namespace {

// Adding half a cell before dividing rounds to the nearest cell: at 4 units per cell, 6 units give
// (6 + 2) / 4 = 2.
int AcrossToCells(int units) { return (units + UnitsPerCellX / 2) / UnitsPerCellX; }
int DownToCells(int units) { return (units + UnitsPerCellY / 2) / UnitsPerCellY; }
int AtLeastOne(int cells) { return cells > 1 ? cells : 1; }

bool IsMasked(const WindowObject* edit) { return (edit->style & EsPassword) != 0; }

}  // namespace

int ClientColumns(const WindowObject* dialog) { return AcrossToCells(dialog->cx); }
int ClientRows(const WindowObject* dialog) { return DownToCells(dialog->cy); }

Cells ControlCells(const WindowObject* control) {
  // The place rounds but the size truncates: 250 units across give 62 cells, not 63. A control
  // thinner than a cell still gets one.
  return Cells{AcrossToCells(control->x), DownToCells(control->y),
               AtLeastOne(control->cx / UnitsPerCellX), AtLeastOne(control->cy / UnitsPerCellY)};
}

Cells DialogCells(const WindowObject* dialog, const TerminalSize& terminal) {
  int width = ClientColumns(dialog) + 2, height = ClientRows(dialog) + 2;
  // The halved difference is negative once the terminal has shrunk: 60 columns against a virtual
  // 80 give -10, so a dialog at pixel 112 (cell 14) lands at column 4.
  int left = (terminal.columns - terminal.virtualColumns) / 2 +
             (dialog->left + CellWidth / 2) / CellWidth;
  int top = (terminal.rows - terminal.virtualRows) / 2 + (dialog->top + CellHeight / 2) / CellHeight;
  // The order matters. A 52-cell window on 40 columns is first pulled to -12, then set to 0, so
  // its top left corner stays in view.
  if (left + width > terminal.columns) left = terminal.columns - width;
  if (top + height > terminal.rows) top = terminal.rows - height;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  return Cells{left, top, width, height};
}

int CellsOf(uint32_t shown) {
  // ASCII needs no locale lookup, and NUL counts one cell here where wcwidth would give 0.
  if (shown < 0x80) return 1;
  int width = wcwidth(static_cast<wchar_t>(shown));
  // wcwidth returns -1 for a character the locale cannot print; added as it is, that would shrink
  // the sum.
  return width < 0 ? 1 : width;
}

int TextCells(const char* text, uint32_t from, uint32_t to, bool masked, bool unicode) {
  int cells = 0;
  while (from < to) {
    uint32_t value = DecodeCharacter(text, to, &from);
    cells += masked ? 1 : CellsOf(ShownCharacter(value, unicode));
  }
  return cells;
}

MessageLayout LayOutMessage(const char* caption, const char* text, const TerminalSize& terminal,
                            bool unicode) {
  // The 4 columns kept back are the ones `inner + 4` adds below, so a full line still fits: 24
  // columns leave 20 for text.
  int columns = terminal.columns - 4 < MessageColumns ? terminal.columns - 4 : MessageColumns;
  if (columns < 1) columns = 1;
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  int lineCount = 0, widest = 0;
  uint32_t offset = 0, start, lineLength;
  while (NextWrappedLine(text, length, columns, &offset, &start, &lineLength)) {
    int cells = TextCells(text, start, start + lineLength, false, unicode);
    if (cells > widest) widest = cells;
    ++lineCount;
  }
  int captionCells =
      TextCells(caption, 0, static_cast<uint32_t>(std::strlen(caption)), false, unicode);
  int inner = widest;
  if (captionCells + 2 > inner) inner = captionCells + 2;
  if (OkCells > inner) inner = OkCells;
  // The cap comes last, so the caption and the button give way too on a narrow terminal.
  if (inner > columns) inner = columns;
  int width = inner + 4, height = lineCount + 4;
  Cells box = {(terminal.columns - width) / 2, (terminal.rows - height) / 2, width, height};
  if (box.left < 0) box.left = 0;
  if (box.top < 0) box.top = 0;
  return MessageLayout{box, columns};
}

void NeededSize(int* columns, int* rows) {
  *columns = 0;
  *rows = 0;
  // Width and height are maximised separately and may come from different dialogs. With nothing
  // open both stay 0.
  for (int i = 0; i < OpenDialogCount(); ++i) {
    const WindowObject* dialog = OpenDialogAt(i);
    int width = ClientColumns(dialog) + 2, height = ClientRows(dialog) + 2;
    if (width > *columns) *columns = width;
    if (height > *rows) *rows = height;
  }
  const char *caption, *text;
  if (CurrentMessageBox(&caption, &text)) {
    // A box shows at least one line of text, the blank line and the button in its frame.
    int width = OkCells + 4, height = 5;
    if (width > *columns) *columns = width;
    if (height > *rows) *rows = height;
  }
}

int ControlAt(const WindowObject* dialog, const TerminalSize& terminal, int row, int column) {
  Cells window = DialogCells(dialog, terminal);
  Cells client = {window.left + 1, window.top + 1, window.width - 2, window.height - 2};
  // Rejecting cells outside the client area first is what clips the controls: one that reaches
  // over the frame cannot be hit there.
  if (row < client.top || row >= client.top + client.height || column < client.left ||
      column >= client.left + client.width) {
    return -1;
  }
  int found = -1;
  for (int i = 0; i < dialog->controlCount; ++i) {
    const WindowObject* control = &dialog->controls[i];
    if (!(control->style & WsVisible) || control->controlClass == ControlClass::Static) continue;
    Cells area = ControlCells(control);
    int left = client.left + area.left, top = client.top + area.top;
    if (row >= top && row < top + area.height && column >= left && column < left + area.width) {
      found = i;
    }
  }
  return found;
}

bool OnMessageButton(const MessageLayout& layout, int row, int column) {
  const Cells& box = layout.box;
  int left = box.left + (box.width - OkCells) / 2;
  return row == box.top + box.height - 2 && column >= left && column < left + OkCells;
}

ProgressBar LayOutProgress(uint32_t done, uint32_t total, int width) {
  ProgressBar bar = {};
  bar.barCells = width - ProgressLabelCells;
  if (bar.barCells < 0) bar.barCells = 0;
  // This has to precede the divisions, which a total of 0 would break. It also caps `done` beyond
  // `total` at a full bar.
  if (total == 0 || done >= total) {
    bar.filled = bar.barCells;
    bar.percent = 100;
    return bar;
  }
  // The product needs 64 bits: 3000000000 * 20 overflows 32. Rounding down keeps a visible bar
  // short of full until the end: 99 of 100 fills 19 of 20 cells.
  bar.filled = static_cast<int>(static_cast<uint64_t>(done) * static_cast<uint64_t>(bar.barCells) / total);
  bar.percent = static_cast<int>(static_cast<uint64_t>(done) * 100 / total);
  return bar;
}

uint32_t FirstVisibleByte(const WindowObject* edit, int columns, bool focused, bool unicode) {
  uint32_t first = 0;
  if (!focused) return first;
  const bool masked = IsMasked(edit);
  // Drops characters from the left until the text before the caret fits in `columns - 1` cells: 16
  // ASCII characters in 10 columns start at byte 7. The first test ends the loop when `columns` is
  // 0, where the width test would stay true.
  while (first < edit->caret &&
         TextCells(edit->text, first, edit->caret, masked, unicode) > columns - 1) {
    DecodeCharacter(edit->text, edit->textLength, &first);
  }
  return first;
}

}  // namespace sfx
