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
//
// FinishRun ends a run whose front end is shut down (so its outcome line is written): it starts
// the program the run held (posix_internal.h: StartHeldProgram), waits for it unless told not
// to, and gives the process's exit status. A program that should have run and did not run to
// success makes an installed run end with ProgramFailedStatus: one skipped or not reached (the
// outcome line's notice said why), one the system would not start ("Programma non avviato:
// <program>: impossibile avviarlo: <system's reason>."), and one that ended with a status
// other than 0 ("Il programma <program> è terminato con stato <n>.") or by a signal ("Il
// programma <program> è terminato dal segnale <n> (<its name>)."); each line on standard
// error. A program not waited for counts as run once it started.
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

// Exit status of an installed run whose program did not run to success.
constexpr int ProgramFailedStatus = 5;

int FinishRun(int status, bool wait);

}  // namespace sfx
