// The POSIX stub's command line: parsing, the usage and version texts, and the run it asks for.
//
// Options (GNU style: "--name value" or "--name=value"; short options may be grouped, "-yq",
// and take their value attached or as the next argument, "-tDIR" or "-t DIR"; no argument
// that is not an option may come before "--"; every argument after "--" is the started
// program's, after the arguments of its command):
//   -t, --target DIR           the folder typed into the folder field
//   -y, --yes                  Installa is pressed (the licence accepted)
//       --overwrite all|none|ask
//   --password-file FILE       the PASSWD dialog answered from FILE's first line ("-": stdin)
//       --threads N            the install pass decodes on N threads (ExtractionThreads)
//       --no-run               the installed program is not started
//       --no-wait              the started program is not waited for
//       --list, --check        report in place of the dialogs (RunMode)
//       --porcelain, -0/--null the listing's form (ListFormat; --null implies the fields)
//   -q, --quiet                no transcript or report on standard output
//   -h, --help, -V, --version
//
// ParseStubOptions reads argv[1..argc-1] into `options` (filled with the defaults first) and
// returns true, or false with the problem worded in `problem` (NUL-terminated, cut to `size`)
// for: an unknown option, a missing or unexpected value, a bad --overwrite value, a --threads
// value that is not a whole number from 1 to MaxExtractionThreads, an argument
// that is no option, a folder longer than FolderFieldBytes or holding a control character, and
// conflicting options (--list with --check; --list or --check with an install option: --target,
// --yes, --overwrite, --no-run, --no-wait; --list with --password-file or --quiet; --porcelain
// or --null without --list; arguments after "--" with --list, --check or --no-run). An empty
// --target is refused: the current folder is "--target .". Nothing is read but argv. Whether a
// terminal can ask, and the password file, are RunWithOptions's.
//
// RunWithOptions is the process entry with arguments: it parses them, answers --help and
// --version on standard output (status 0), and reports a usage problem on standard error as
// "<program>: <problem>" with a hint to --help (status UsageStatus). Further usage problems it
// finds: --overwrite ask with --yes and no terminal to ask on (standard input no terminal, or
// --quiet); a password file that cannot be read, is empty,
// or whose first line is longer than PasswordFieldBytes (it is read no further than that and a
// line end, so a file that never ends, such as /dev/zero, is a usage error, not an endless read;
// a pipe or FIFO is read like a file). The password read is wiped from this module's memory once
// the scripted front end holds it. A run given --yes with no terminal to ask on asks nothing
// the options left open: QuestionsNobodyAnswers (platform.h) names the overwrite question when
// --overwrite was not given and the password when --password-file was not, with the option
// that answers each. Otherwise it installs the user's front
// end (terminal or plain; with --quiet, --list or --check plain with no transcript), layers the
// scripted front end over it and runs ProgramMain with the arguments after "--" given to the
// program it may start (SetProgramArguments). Once the front end is shut down (its outcome line
// written) and the run's temporary folder removed, it starts that program and waits for it
// unless --no-wait (FinishRun, outcome.h), and returns the status FinishRun gives.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "platform/posix/scripted_frontend.h"

namespace sfx {

// Exit status of a usage error, and of a run that refused a question nobody could answer
// (archive/outcome.h: Unanswered); the run's own statuses are 0 to 3, and 5
// (ProgramFailedStatus) when its program failed.
constexpr int UsageStatus = 4;

struct StubOptions {
  const char* target;        // null when not given
  bool yes;
  bool overwriteGiven;
  OverwriteAnswerScript overwrite;
  const char* passwordFile;  // null when not given; "-" for standard input
  uint32_t threads;          // 0 when not given
  bool noRun;
  bool noWait;
  char** programArguments;   // the arguments after "--" (into argv), or null
  int programArgumentCount;
  bool list;
  bool porcelain;
  bool null;
  bool check;
  bool quiet;
  bool help;
  bool version;
};

bool ParseStubOptions(int argc, char** argv, StubOptions* options, char* problem, size_t size);

// The --help text (every option and the exit statuses).
const char* UsageText();

int RunWithOptions(int argc, char** argv);

// What ExtractionThreads (platform.h, defined in extraction_threads.cpp) answers from now on,
// held to 1..MaxExtractionThreads; a --threads option given to RunWithOptions replaces it for
// that run. DefaultExtractionThreads: the processors online, what the process entry sets.
void SetExtractionThreads(uint32_t threads);
uint32_t DefaultExtractionThreads();

// Records what QuestionsNobodyAnswers (platform.h) reports for the rest of the run; kept apart
// from the option parsing (unasked_questions.cpp) so that the install pass needs none of it.
void SetUnaskedQuestions(const UnaskedQuestions& questions);

}  // namespace sfx
