// The process entry of the POSIX stub: picks the front end, then runs the program.
//
// The terminal front end serves a person at a terminal (standard input and output both
// terminals); otherwise, or when the terminal cannot be used, the plain front end reads keys
// from standard input and writes lines to standard output. With arguments the run is the
// options' (options.h).
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/frontend.h"
#include "platform/posix/options.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/window_model.h"

int main(int argc, char** argv) {
  sfx::RememberProgramArgument(argv[0]);
  sfx::ResetWindowModel();
  if (argc > 1) return sfx::RunWithOptions(argc, argv);
  bool onTerminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (!onTerminal || !sfx::StartTerminalFrontEnd()) {
    sfx::StartPlainFrontEnd(STDIN_FILENO, STDOUT_FILENO);
  }
  int status = sfx::ProgramMain();
  sfx::SetFrontEnd(nullptr);
  return status;
}
