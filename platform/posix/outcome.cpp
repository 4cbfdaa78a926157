/*
 * Words the end of a run as one Italian line and works the started program's result into the exit
 * status. Message boxes are remembered as they appear, so that ReportOutcome has a cause to quote
 * when the run noted none; it hands the finished line to the current front end. FinishRun comes
 * after it, because it reads the flag ReportOutcome leaves when an installed run's line carried a
 * notice. The remembered message and that flag are plain globals without a lock, and
 * ResetOutcomeLine clears both.
 */
#include "platform/posix/outcome.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/frontend.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/text_layout.h"
#include "platform/posix/typed_folder.h"

namespace sfx {

namespace {

// The fixed caption of message boxes whose text is the message itself.
constexpr char ErrorBoxCaption[] = "Errore";

// Allocated by Joined; null until a box is remembered and again after ResetOutcomeLine.
char* lastMessage = nullptr;
// The outcome line of an installed run carried a notice: its program was not started.
bool launchNoticed = false;

// The last copy takes c + 1 bytes to bring the terminating NUL along. The caller frees the result.
char* Joined(const char* first, const char* separator, const char* second) {
  const size_t a = std::strlen(first), b = std::strlen(separator), c = std::strlen(second);
  char* joined = static_cast<char*>(std::malloc(a + b + c + 1));
  if (!joined) std::abort();
  std::memcpy(joined, first, a);
  std::memcpy(joined + a, separator, b);
  std::memcpy(joined + a + b, second, c + 1);
  return joined;
}

}  // namespace

// Only the latest box is kept. The old text is freed before the new one is built, so neither
// argument may point into it.
void RememberMessageBox(const char* caption, const char* text) {
  std::free(lastMessage);
  lastMessage = std::strcmp(caption, ErrorBoxCaption) == 0 ? Joined(text, "", "")
                                                           : Joined(caption, " ", text);
}

namespace {

// `text` without the full stops that end it, as a precision for "%.*s".
int WithoutFullStop(const char* text) {
  // Every trailing stop goes: "Errore..." gives 6, and a text of stops alone gives 0.
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == '.') --length;
  return static_cast<int>(length);
}

}  // namespace

// With a null buffer and size 0 this only measures, which ReportOutcome relies on.
size_t OutcomeLine(const RunOutcome& outcome, char* buffer, size_t size) {
  const char* cause = outcome.Cause && *outcome.Cause ? outcome.Cause : lastMessage ? lastMessage : "";
  // A system reason goes only with the run's own cause, never with a remembered message, which the
  // error number may not concern.
  const char* reason = outcome.Cause && *outcome.Cause && outcome.CauseError ? std::strerror(static_cast<int>(outcome.CauseError)) : "";
  const char* notice = outcome.Notice ? outcome.Notice : "";
  const char* folder = outcome.InstallFolder ? outcome.InstallFolder : "";
  int length = 0;
  switch (outcome.ExitStatus) {
    case 0:
      length = std::snprintf(buffer, size, "Installazione completata in %s.%s%.*s%s", folder, *notice ? " " : "",
                             WithoutFullStop(notice), notice, *notice ? "." : "");
      break;
    case 1:
      length = std::snprintf(buffer, size, "Installazione annullata: nessun file installato.");
      break;
    case 3:
      length = std::snprintf(buffer, size, "Programma di installazione danneggiato: %.*s. Nessun file installato.",
                             WithoutFullStop(cause), cause);
      break;
    case 4:
      length = std::snprintf(buffer, size, "Installazione non eseguita: %.*s. Nessun file installato.",
                             WithoutFullStop(cause), cause);
      break;
    default:
      // Status 2 and any status not listed above. Each separator is printed only if its part is
      // present: cause "Disco pieno." with no error and no notice gives "Installazione non
      // riuscita: Disco pieno."
      length = std::snprintf(buffer, size, "Installazione non riuscita%s%.*s%s%.*s.%s%.*s%s", *cause ? ": " : "",
                             WithoutFullStop(cause), cause, *reason ? ": " : "", WithoutFullStop(reason), reason,
                             *notice ? " " : "", WithoutFullStop(notice), notice, *notice ? "." : "");
      break;
  }
  return length < 0 ? 0 : static_cast<size_t>(length);
}

void WriteOutcomeLine(int fd, const char* line) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(line));
  // Room for three shown bytes per byte of the line, plus the line break; no NUL is needed, since
  // write takes a length.
  char* shown = static_cast<char*>(std::malloc(3 * static_cast<size_t>(length) + 1));
  if (!shown) std::abort();
  size_t used = AppendShown(shown, line, length);
  shown[used++] = '\n';
  // A write may accept only part of the line, so the rest is offered again.
  for (size_t done = 0; done < used;) {
    const ssize_t n = write(fd, shown + done, used - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  std::free(shown);
}

void ResetOutcomeLine() {
  std::free(lastMessage);
  lastMessage = nullptr;
  launchNoticed = false;
}

namespace {

// One line on standard error: "<before><program><after>" with the program shown as text.
void WriteProgramLine(const char* before, const char* program, const char* after) {
  char* start = Joined(before, program, "");
  char* line = Joined(start, "", after);
  WriteOutcomeLine(STDERR_FILENO, line);
  std::free(line);
  std::free(start);
}

}  // namespace

// Only status 0 can become ProgramFailedStatus; a run that already ended otherwise keeps its own
// status.
int FinishRun(int status, bool wait) {
  NoteRunReported();
  const bool noticed = launchNoticed;
  launchNoticed = false;
  ProgramStart start;
  if (!StartHeldProgram(wait, &start)) return status == 0 && noticed ? ProgramFailedStatus : status;
  char after[160];
  bool failed = true;
  if (start.error != 0) {
    // `after` may be cut to its 160 bytes; the program's name is joined separately, so its length
    // does not count against them.
    std::snprintf(after, sizeof after, ": impossibile avviarlo: %.*s.", WithoutFullStop(std::strerror(start.error)),
                  std::strerror(start.error));
    WriteProgramLine("Programma non avviato: ", start.shown, after);
  } else if (start.child < 0) {
    // No error and no child to wait for: the start itself counts as success.
    failed = false;
  } else {
    // This is a raw wait status, to be read only through the W macros.
    const int raw = WaitForProgram(start.child);
    if (WIFSIGNALED(raw)) {
      const int signal = WTERMSIG(raw);
      std::snprintf(after, sizeof after, " è terminato dal segnale %d (%s).", signal, strsignal(signal));
      WriteProgramLine("Il programma ", start.shown, after);
    } else if (WIFEXITED(raw) && WEXITSTATUS(raw) != 0) {
      std::snprintf(after, sizeof after, " è terminato con stato %d.", WEXITSTATUS(raw));
      WriteProgramLine("Il programma ", start.shown, after);
    } else {
      failed = false;
    }
  }
  std::free(start.shown);
  return status == 0 && failed ? ProgramFailedStatus : status;
}

void ReportOutcome(const RunOutcome& given) {
  RunOutcome outcome = given;
  outcome.InstallFolder = given.InstallFolder && *given.InstallFolder ? AbsoluteInstallFolder(given.InstallFolder) : "";
  // First pass measures, second writes; both need the same outcome and remembered message, or the
  // line would be cut.
  const size_t length = OutcomeLine(outcome, nullptr, 0);
  char* line = static_cast<char*>(std::malloc(length + 1));
  if (!line) std::abort();
  OutcomeLine(outcome, line, length + 1);
  launchNoticed = outcome.ExitStatus == 0 && outcome.Notice && *outcome.Notice;
  CurrentFrontEnd()->outcome(line);
  std::free(line);
}

}  // namespace sfx
