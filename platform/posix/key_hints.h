// The key hints both front ends show: the keys that act in the dialog that waits (the model's
// KeysThatAct, window_model.h) and, when a typed password was refused before the dialog opened,
// how many tries are left, as one line of hints separated by two spaces. Every hint's text is
// written here, once.
//
// The terminal draws them on its bottom row, as many whole hints as fit (HintsShown); the plain
// front end writes them in its prompt, without the hints for what its input has no key for (Alt,
// scrolling a text it does not show) and with the clearing key as its input takes it.
//
// Hints are ASCII: one byte is one cell.
#pragma once

#include <cstdint>

#include "platform/posix/window_model.h"

namespace sfx {

constexpr uint32_t HintCapacity = 256;

struct HintLine {
  char bytes[HintCapacity];  // NUL-terminated
  uint32_t length;
};

enum class HintKeys : uint8_t {
  Terminal,  // every key: Alt+letter, the scrolling keys
  Plain,     // letters only where they are no typing; no scrolling
};

// The hints for `dialog`: first the refused password's note, then Tab, Enter, Esc, the key that
// empties the field (`clearKeys`, as the user types it; null when it cannot be typed), the
// mnemonics and the scrolling keys, each when it acts.
HintLine DialogHints(const WindowObject* dialog, HintKeys keys, const char* clearKeys);

// The hints while a message box is shown.
HintLine MessageBoxHints();

// How many bytes of `line` to show in `columns` cells: whole hints only, 0 when not even the
// first fits.
uint32_t HintsShown(const HintLine& line, int columns);

}  // namespace sfx
