// The one line that tells the user how a run ended, for the POSIX front ends.
//
// The window model hands every message box to RememberMessageBox; ReportOutcome (platform.h)
// then words the end of the run from the RunOutcome, falling back on the last message box shown
// where the run noted no cause, and gives the line to the installed front end:
//   0  "Installazione completata in <folder>." (the folder's absolute form, typed_folder.h), then
//      the notice, if any: "<notice>."
//   1  "Installazione annullata: nessun file installato."
//   2  "Installazione non riuscita: <cause>: <system's reason>." (the reason when the cause has
//      a system error; the last message without a cause; "Installazione non riuscita." without
//      either), then the notice
//   3  "Programma di installazione danneggiato: <cause>. Nessun file installato."
//   4  "Installazione non eseguita: <cause>. Nessun file installato." (a question nobody could
//      answer)
// A message shown as caption and path ("Impossibile aprire...", a path) is quoted as both. A
// cause, reason or notice that ends in a full stop gets no second one. The remembered message
// is owned here and freed by ResetOutcomeLine.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace sfx {

void RememberMessageBox(const char* caption, const char* text);

// Writes `line` and a line break to `fd` as one shown line (AppendShown, text_layout.h): no
// control character reaches the terminal. A write that fails ends it quietly.
void WriteOutcomeLine(int fd, const char* line);

// The line for `exitStatus`, written into `buffer` of `size` bytes (cut to fit, NUL-terminated).
// Returns the line's full length.
size_t OutcomeLine(const RunOutcome& outcome, char* buffer, size_t size);

void ResetOutcomeLine();

}  // namespace sfx
