/*
 * Builds the line of key hints for a dialog and finds how much of it fits a given width.
 * DialogHints takes the keys from KeysThatAct and appends their texts in a fixed order, so the
 * first ones survive longest on a narrow screen. HintsShown finds the cuts by the double space
 * that Append puts between hints, so no hint may contain two spaces in a row.
 */
#include "platform/posix/key_hints.h"

#include <cstdio>
#include <cstring>

namespace sfx {

namespace {

constexpr char Separator[] = "  ";

void Append(HintLine* line, const char* hint) {
  const char* parts[] = {line->length > 0 ? Separator : "", hint};
  for (const char* part : parts) {
    size_t length = std::strlen(part);
    // The >= leaves a byte for the NUL, so the text holds at most 255 bytes.
    if (line->length + length >= HintCapacity) return;
    std::memcpy(line->bytes + line->length, part, length);
    line->length += static_cast<uint32_t>(length);
    line->bytes[line->length] = '\0';
  }
}

}  // namespace

HintLine DialogHints(const WindowObject* dialog, HintKeys keys, const char* clearKeys) {
  HintLine line = {};
  char hint[96];
  if (dialog->triesLeft == 1) {
    Append(&line, "Password errata: ultimo tentativo");
  } else if (dialog->triesLeft > 1) {
    std::snprintf(hint, sizeof hint, "Password errata: ancora %d tentativi", dialog->triesLeft);
    Append(&line, hint);
  }
  const ActiveKeys active = KeysThatAct(dialog);
  if (active.tab) Append(&line, "Tab: campo successivo");
  Append(&line, "Invio: conferma");
  if (active.escape) Append(&line, "Esc: annulla");
  if (active.typing && clearKeys) {
    std::snprintf(hint, sizeof hint, "%s: svuota il campo", clearKeys);
    Append(&line, hint);
  }
  if (active.mnemonics && keys == HintKeys::Terminal) Append(&line, "Alt+lettera: scelta rapida");
  if (active.mnemonics && keys == HintKeys::Plain && !active.typing) {
    Append(&line, "lettera: scelta rapida");
  }
  if (active.scroll && keys == HintKeys::Terminal) Append(&line, "PgUp/PgDn: scorre il testo");
  return line;
}

HintLine MessageBoxHints() {
  HintLine line = {};
  Append(&line, "Invio: conferma");
  return line;
}

uint32_t HintsShown(const HintLine& line, int columns) {
  uint32_t shown = 0;
  for (uint32_t end = 0; end <= line.length; ++end) {
    bool hintEnds = end == line.length ||
                    (line.bytes[end] == ' ' && line.bytes[end + 1] == ' ');
    if (!hintEnds) continue;
    // A negative width counts as 0, since the cast alone would make it huge. With hints ending at
    // 21, 38 and 52, 51 columns stop at 52 and return 38.
    if (end > static_cast<uint32_t>(columns < 0 ? 0 : columns)) break;
    shown = end;
  }
  return shown;
}

}  // namespace sfx
