// The one line that tells the user how a run ended, for the POSIX front ends.
//
// The window model hands every message box to RememberMessageBox; ReportOutcome (platform.h)
// then words the end of the run from the exit status, the install folder and the last message
// box shown, and gives the line to the installed front end:
//   0  "Installazione completata in <folder>." (the folder's absolute form, typed_folder.h)
//   1  "Installazione annullata: nessun file installato."
//   2  "Installazione non riuscita: <last message>." (without a message: "Installazione non
//      riuscita.")
//   3  "Programma di installazione danneggiato: <last message>. Nessun file installato."
// A message shown as caption and path ("Impossibile aprire...", a path) is quoted as both. The
// remembered message is owned here and freed by ResetOutcomeLine.
#pragma once

#include <cstddef>

namespace sfx {

void RememberMessageBox(const char* caption, const char* text);

// Writes `line` and a line break to `fd` as one shown line (AppendShown, text_layout.h): no
// control character reaches the terminal. A write that fails ends it quietly.
void WriteOutcomeLine(int fd, const char* line);

// The line for `exitStatus`, written into `buffer` of `size` bytes (cut to fit, NUL-terminated).
// Returns the line's full length.
size_t OutcomeLine(int exitStatus, const char* installFolder, char* buffer, size_t size);

void ResetOutcomeLine();

}  // namespace sfx
