// The process entry of the POSIX stub: picks the front end, then runs the program.
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/frontend.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/options.h"
#include "platform/posix/outcome.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/window_model.h"

namespace {

// A person at a terminal (standard input is one) gets the full-screen interface on the
// controlling terminal, whatever standard output is; where that terminal cannot be described
// or drawn on, and whenever standard input is no terminal, the plain front end reads keys from
// standard input and writes lines to standard output.
void StartFrontEndForTerminal() {
  if (isatty(STDIN_FILENO) && sfx::StartTerminalFrontEnd()) return;
  sfx::StartPlainFrontEnd(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace

int main(int argc, char** argv) {
  sfx::InstallInterruptHandlers();
  sfx::RememberProgramArgument(argv[0]);
  sfx::ResetWindowModel();
  sfx::SetExtractionThreads(sfx::DefaultExtractionThreads());
  int status;
  // With arguments the run is the options' (options.h), which choose the front end by the same
  // rule and end the run as below.
  if (argc > 1) {
    status = sfx::RunWithOptions(argc, argv);
  } else {
    StartFrontEndForTerminal();
    status = sfx::ProgramMain();
    // The program the run started comes after the outcome line, on a terminal restored, and
    // is waited for.
    sfx::SetFrontEnd(nullptr);
    sfx::RemoveRunFolder();
    status = sfx::FinishRun(status, true);
  }
  sfx::RemoveRunFolder();
  return status;
}
