/*
 * Turns the command line into a run of the installer. ParseStubOptions fills a StubOptions by
 * looking options up in OptionTable and handing them to Apply, and CheckConflicts then refuses
 * combinations that make no sense together. RunWithOptions answers help and version itself;
 * otherwise it reads the password file, picks a front end, scripts the answers already given and
 * runs ProgramMain. While that runs, the program learns what was asked through the small
 * Requested... and WriteReport... functions, which read the shared `requested`, so this must be
 * set before ProgramMain and is reset after it.
 */
#include "platform/posix/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/frontend.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/outcome.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/plain_frontend.h"
#include "platform/posix/text_layout.h"
#define SFX_STUB_SOURCE
#include "sfx_package.h"

namespace sfx {

namespace {

// Links a row of OptionTable to its case in Apply.
enum class OptionId : uint8_t {
  Target, Yes, Overwrite, PasswordFile, Threads, NoRun, NoWait, List, Porcelain, Null, Check, Quiet, Help, Version
};

// One entry per option: its long name (after "--"), its short letter (0 for none), whether it
// takes a value, and what it sets.
struct OptionSpec {
  const char* longName;
  char shortName;
  bool takesValue;
  OptionId id;
};

// A new option needs an id, a row here, a case in Apply and its lines in Usage, and a place in
// CheckConflicts if it cannot go with --list or --check.
constexpr OptionSpec OptionTable[] = {
    {"target", 't', true, OptionId::Target},          {"yes", 'y', false, OptionId::Yes},
    {"overwrite", 0, true, OptionId::Overwrite},      {"password-file", 0, true, OptionId::PasswordFile},
    {"threads", 0, true, OptionId::Threads},
    {"no-run", 0, false, OptionId::NoRun},            {"no-wait", 0, false, OptionId::NoWait},
    {"list", 0, false, OptionId::List},
    {"porcelain", 0, false, OptionId::Porcelain},     {"null", '0', false, OptionId::Null},
    {"check", 0, false, OptionId::Check},             {"quiet", 'q', false, OptionId::Quiet},
    {"help", 'h', false, OptionId::Help},             {"version", 'V', false, OptionId::Version},
};

// The limit of 32 threads is written out here and in Apply's message, while the test itself uses
// MaxExtractionThreads; the three must change together.
constexpr char Usage[] =
    "Uso: installer [OPZIONI] [-- ARGOMENTI...]\n"
    "Senza opzioni il programma di installazione mostra le sue finestre e chiede tutto.\n"
    "\n"
    "Opzioni:\n"
    "  -t, --target DIR           installa in DIR (al posto della cartella proposta; ~ o ~/\n"
    "                             all'inizio: la cartella home; la cartella corrente: .)\n"
    "  -y, --yes                  accetta la licenza e installa senza chiedere\n"
    "      --overwrite all|none|ask\n"
    "                             file esistenti: sovrascrivi tutti, nessuno, o chiedi\n"
    "                             (ask vuole un terminale; con --yes e senza terminale,\n"
    "                             se un file esiste gia' non si installa nulla)\n"
    "      --password-file FILE   la password e' la prima riga di FILE (-: standard input;\n"
    "                             con --yes e senza terminale serve per un programma\n"
    "                             di installazione cifrato)\n"
    "      --threads N            decomprime le voci su N thread (da 1 a 32; senza: uno per\n"
    "                             core)\n"
    "      --no-run               non avvia il programma installato\n"
    "      --no-wait              avvia il programma installato e termina senza attenderlo\n"
    "                             (senza: lo attende, a interfaccia chiusa e dopo la riga\n"
    "                             dell'esito)\n"
    "      --list                 elenca le voci, le dimensioni e il programma da avviare\n"
    "      --porcelain            con --list: una riga per voce, campi separati da tab:\n"
    "                             dimensione, compressa, metodo, CRC-32, nome (caratteri\n"
    "                             di controllo e \\ del nome scritti come \\t, \\n, \\r,\n"
    "                             \\\\, \\xNN)\n"
    "  -0, --null                 con --list: gli stessi campi, ogni voce chiusa da un byte\n"
    "                             NUL e il nome com'e'\n"
    "      --check                decomprime e verifica ogni voce senza scrivere nulla\n"
    "                             (gli errori sullo standard error)\n"
    "  -q, --quiet                niente resoconto sullo standard output (l'esito resta\n"
    "                             sullo standard error)\n"
    "  -h, --help                 mostra questo aiuto\n"
    "  -V, --version              mostra la versione\n"
    "  -- ARGOMENTI...            gli argomenti dopo -- vanno al programma avviato, dopo\n"
    "                             quelli del suo comando\n"
    "\n"
    "Stato di uscita:\n"
    "  0  installato; con --list o --check: archivio integro\n"
    "  1  uscito prima di installare\n"
    "  2  l'installazione (o la verifica) ha riportato un errore\n"
    "  3  programma di installazione danneggiato, nulla installato\n"
    "  4  errore nelle opzioni, o una domanda a cui con --yes e senza terminale\n"
    "     nessuno puo' rispondere (la password): nulla installato\n"
    "  5  installato, ma il programma da avviare non e' stato avviato (la riga\n"
    "     dell'esito dice perche') o e' terminato con uno stato diverso da 0 o per un\n"
    "     segnale (una riga lo dice)\n";

// What the command line asked of this run; the defaults when the stub got no argument.
StubOptions requested = {};
// The questions nobody can answer in this run, handed to SetUnaskedQuestions once known.
UnaskedQuestions unasked = {};

// Returns false so that a caller can word the problem and fail in one statement. Both texts are
// passed to snprintf whatever the format holds: a format with one %s ignores the second, and one
// that has nothing to insert ends in %s and gets an empty string. A message longer than the buffer
// is cut, still with its NUL.
bool Problem(char* problem, size_t size, const char* format, const char* a, const char* b = "") {
  std::snprintf(problem, size, format, a, b);
  return false;
}

// Writes `text` and a line break on `fd` as the plain front end shows text: no control
// character reaches the output.
void WriteShownLine(int fd, const char* text) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  // Room for three shown bytes per byte of text, plus the line break.
  char* shown = static_cast<char*>(std::malloc(3 * static_cast<size_t>(length) + 1));
  if (!shown) std::abort();
  size_t used = AppendShownCharacters(shown, text, length);
  shown[used++] = '\n';
  for (size_t done = 0; done < used;) {
    const ssize_t n = write(fd, shown + done, used - done);
    // A signal may interrupt the write before anything went out, so it is tried again; on any
    // other failure the rest of the line is dropped, as there is nowhere left to report it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  std::free(shown);
}

// Writes the bytes as they are, for the program's own texts, whose line breaks must reach the
// output. Text that comes from the user goes through WriteShownLine instead.
void WriteText(int fd, const char* text) {
  for (size_t done = 0, length = std::strlen(text); done < length;) {
    const ssize_t n = write(fd, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Sets the field for one option. `value` is null for an option that takes none, so only the cases
// whose row has takesValue may read it. Strings are kept as pointers, not copied, so they must
// outlive the options; those from argv do.
bool Apply(const OptionSpec& spec, const char* value, StubOptions* options, char* problem, size_t size) {
  switch (spec.id) {
    case OptionId::Target:
      // An empty field means the current folder; an empty value is more often a variable that
      // was never set, so the current folder is asked for by name.
      if (*value == '\0') {
        return Problem(problem, size, "la cartella di --target e' vuota (la cartella corrente: --target .)%s", "");
      }
      if (std::strlen(value) > FolderFieldBytes) {
        // Problem inserts only strings, so the number is made into text first.
        char limit[16];
        std::snprintf(limit, sizeof limit, "%u", static_cast<unsigned>(FolderFieldBytes));
        return Problem(problem, size, "la cartella di --target supera %s byte: %s", limit, value);
      }
      for (const char* c = value; *c; ++c) {
        // The cast matters where char is signed: the bytes of an accented letter in UTF-8 are 0x80
        // or more, would be negative, and would be taken for control characters.
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) {
          return Problem(problem, size, "la cartella di --target contiene un carattere di controllo%s", "");
        }
      }
      options->target = value;
      return true;
    case OptionId::Overwrite:
      if (std::strcmp(value, "all") == 0) {
        options->overwrite = OverwriteAnswerScript::OverwriteAll;
      } else if (std::strcmp(value, "none") == 0) {
        options->overwrite = OverwriteAnswerScript::OverwriteNone;
      } else if (std::strcmp(value, "ask") == 0) {
        options->overwrite = OverwriteAnswerScript::AskUser;
      } else {
        return Problem(problem, size, "valore di --overwrite non valido: '%s' (all, none o ask)", value);
      }
      // Remembers that the option was typed, since the value alone cannot tell an explicit "ask"
      // from the default.
      options->overwriteGiven = true;
      return true;
    case OptionId::Threads: {
      char* end = nullptr;
      // strtoul leaves errno alone when it succeeds, so an old error would otherwise look like an
      // overflow.
      errno = 0;
      const unsigned long count = std::strtoul(value, &end, 10);
      // strtoul by itself accepts leading spaces and a sign, so the first character must be a
      // digit. "8" gives 8; "8x" stops at the x, "-1" and an empty value fail on the first
      // character, and "0" is below the minimum, which leaves 0 free to mean "not given".
      if (*value < '0' || *value > '9' || *end != '\0' || errno != 0 || count < 1 || count > MaxExtractionThreads) {
        return Problem(problem, size, "valore di --threads non valido: '%s' (da 1 a 32)%s", value);
      }
      options->threads = static_cast<uint32_t>(count);
      return true;
    }
    case OptionId::PasswordFile: options->passwordFile = value; return true;
    case OptionId::Yes: options->yes = true; return true;
    case OptionId::NoRun: options->noRun = true; return true;
    case OptionId::NoWait: options->noWait = true; return true;
    case OptionId::List: options->list = true; return true;
    case OptionId::Porcelain: options->porcelain = true; return true;
    case OptionId::Null: options->null = true; return true;
    case OptionId::Check: options->check = true; return true;
    case OptionId::Quiet: options->quiet = true; return true;
    case OptionId::Help: options->help = true; return true;
    case OptionId::Version: options->version = true; return true;
  }
  return true;
}

// `name` may go on after `length`, as in "--target=DIR", where the length is 6. Comparing the
// lengths first means that only a full name matches: "--over" does not find "overwrite".
const OptionSpec* FindLong(const char* name, size_t length) {
  for (const OptionSpec& spec : OptionTable) {
    if (std::strlen(spec.longName) == length && std::strncmp(spec.longName, name, length) == 0) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindShort(char letter) {
  for (const OptionSpec& spec : OptionTable) {
    // Options without a short letter hold 0 and are passed over.
    if (spec.shortName != 0 && spec.shortName == letter) return &spec;
  }
  return nullptr;
}

// Runs once all options are read, so their order on the command line makes no difference. It words
// only the first conflict it finds.
bool CheckConflicts(const StubOptions& o, char* problem, size_t size) {
  if (o.list && o.check) return Problem(problem, size, "--list e --check non vanno insieme%s", "");
  if (!o.list && (o.porcelain || o.null)) {
    return Problem(problem, size, "%s vale solo con --list", o.porcelain ? "--porcelain" : "--null");
  }
  const bool report = o.list || o.check;
  // Arguments for the started program are refused, not ignored, when this run will start none.
  if (o.programArgumentCount > 0 && (report || o.noRun)) {
    return Problem(problem, size, "gli argomenti dopo -- vanno al programma avviato: con %s nulla viene avviato",
                   o.list ? "--list" : o.check ? "--check" : "--no-run");
  }
  if (!report) return true;
  const char* mode = o.list ? "--list" : "--check";
  // Picks the first option that clashes with the report. --password-file and --quiet clash only
  // with --list: a check has to decompress the entries and may need the password, and its result
  // is still told by the exit status.
  const char* clash = o.target ? "--target"
                      : o.yes ? "--yes"
                      : o.overwriteGiven ? "--overwrite"
                      : o.noRun ? "--no-run"
                      : o.noWait ? "--no-wait"
                      : (o.list && o.passwordFile) ? "--password-file"
                      : (o.list && o.quiet) ? "--quiet"
                      : nullptr;
  if (clash) return Problem(problem, size, "%s non va insieme a %s: nulla viene installato", mode, clash);
  return true;
}

// The first line of `path` ("-": standard input, read no further than that line) into the
// script's password. One byte per read, so that standard input keeps what follows the line for
// the dialogs; at most the field's bytes and a line end (CR LF) are read, whatever the file is
// (/dev/zero never ends). False with the problem worded.
bool ReadPasswordFile(const char* path, DialogScript* script, char* problem, size_t size) {
  const bool standardInput = std::strcmp(path, "-") == 0;
  const int fd = standardInput ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Problem(problem, size, "impossibile leggere il file della password '%s': %s", path, std::strerror(errno));
  // The two extra bytes let the longest password be told from one too long. With a limit of N, a
  // password of N bytes and a CR fill N + 1 bytes, and the LF is then read and ends the line. If
  // the buffer fills up before any line end, the line is too long.
  char line[PasswordFieldBytes + 2];
  uint32_t length = 0;
  int error = 0;
  bool lineEnded = false;
  while (length < sizeof line) {
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    // The end of the file closes the line too, so a file without a final line break works. A read
    // error also leaves the loop here, but it is checked first below.
    lineEnded = n <= 0 || c == '\n';
    if (lineEnded) break;
    line[length++] = c;
  }
  if (!standardInput) close(fd);
  // Drops the CR of a CR LF line end, one only; without a line end the CR would be part of an
  // overlong line.
  if (lineEnded && length > 0 && line[length - 1] == '\r') --length;
  bool read = false;
  if (error != 0) {
    Problem(problem, size, "impossibile leggere il file della password '%s': %s", path, std::strerror(error));
  } else if (!lineEnded || length > PasswordFieldBytes) {
    char limit[16];
    std::snprintf(limit, sizeof limit, "%u", static_cast<unsigned>(PasswordFieldBytes));
    Problem(problem, size, "la prima riga di '%s' supera %s byte, la lunghezza massima di una password", path, limit);
  } else if (length == 0) {
    Problem(problem, size, "il file della password '%s' non ha una password nella prima riga%s", path);
  } else {
    // Copied without a NUL: passwordLength alone says where the password ends.
    std::memcpy(script->password, line, length);
    script->passwordLength = length;
    script->hasPassword = true;
    read = true;
  }
  // Every outcome after the reading passes here, so the password does not stay on the stack;
  // explicit_bzero is used because a plain memset of a dying buffer may be optimized away.
  explicit_bzero(line, sizeof line);
  return read;
}

int UsageError(const char* program, const char* problem) {
  // The 3 bytes are the colon, the space and the NUL.
  const size_t length = std::strlen(program) + std::strlen(problem) + 3;
  char* line = static_cast<char*>(std::malloc(length));
  if (!line) std::abort();
  std::snprintf(line, length, "%s: %s", program, problem);
  // The problem may quote an argument as typed, so it is written with its control characters made
  // visible.
  WriteShownLine(STDERR_FILENO, line);
  std::free(line);
  WriteText(STDERR_FILENO, "Usare --help per l'elenco delle opzioni.\n");
  return UsageStatus;
}

// Takes the lines of the front end used for --list and --check, where dialogs have no reader.
void DiscardLine(void*, const char*, size_t) {}

}  // namespace

// Reads the arguments from left to right and stops at the first problem, when `options` may be
// partly filled. It touches no shared state, so it can be called without starting a run. An option
// given twice keeps its last value.
bool ParseStubOptions(int argc, char** argv, StubOptions* options, char* problem, size_t size) {
  *options = StubOptions{};
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      // Points into argv itself. For "installer -y -- a b" argc is 5 and i is 2, which leaves 2
      // arguments, starting at "a".
      options->programArguments = argv + i + 1;
      options->programArgumentCount = argc - i - 1;
      break;
    }
    // A lone "-" is refused here as well; it has a meaning only as the value of an option, which
    // is taken below without passing this test.
    if (arg[0] != '-' || arg[1] == '\0') {
      return Problem(problem, size, "argomento inatteso: '%s'", arg);
    }
    if (arg[1] == '-') {
      const char* name = arg + 2;
      const char* equals = std::strchr(name, '=');
      const size_t nameLength = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
      const OptionSpec* spec = FindLong(name, nameLength);
      if (!spec) return Problem(problem, size, "opzione sconosciuta: '%s'", arg);
      const char* value = nullptr;
      if (spec->takesValue) {
        if (equals) {
          value = equals + 1;
        } else if (i + 1 < argc) {
          // The next argument is the value whatever it looks like, so "--target --yes" names a
          // folder "--yes".
          value = argv[++i];
        } else {
          return Problem(problem, size, "l'opzione --%s richiede un valore", spec->longName);
        }
      } else if (equals) {
        return Problem(problem, size, "l'opzione --%s non accetta un valore", spec->longName);
      }
      if (!Apply(*spec, value, options, problem, size)) return false;
      continue;
    }
    // Several letters may share one dash. In "-yq" both are applied; in "-ytDIR" y is applied
    // first, then t takes the rest, "DIR", as its value.
    for (const char* letter = arg + 1; *letter; ++letter) {
      const OptionSpec* spec = FindShort(*letter);
      if (!spec) {
        const char shown[2] = {*letter, '\0'};
        return Problem(problem, size, "opzione sconosciuta: '-%s'", shown);
      }
      if (!spec->takesValue) {
        if (!Apply(*spec, nullptr, options, problem, size)) return false;
        continue;
      }
      // The value is the rest of this argument or, when the letter is the last, the next argument.
      // Either way the letters are used up, hence the break below.
      const char* value = letter[1] ? letter + 1 : (i + 1 < argc ? argv[++i] : nullptr);
      if (!value) return Problem(problem, size, "l'opzione --%s richiede un valore", spec->longName);
      if (!Apply(*spec, value, options, problem, size)) return false;
      break;
    }
  }
  return CheckConflicts(*options, problem, size);
}

const char* UsageText() { return Usage; }

int RunWithOptions(int argc, char** argv) {
  char problem[512];
  StubOptions options;
  if (!ParseStubOptions(argc, argv, &options, problem, sizeof problem)) return UsageError(argv[0], problem);
  // Answered before any file is read or front end started, but after parsing, so a wrong option
  // next to --help is still an error.
  if (options.help) {
    WriteText(STDOUT_FILENO, Usage);
    return 0;
  }
  if (options.version) {
    WriteText(STDOUT_FILENO, "sfxkit-stub ");
    WriteText(STDOUT_FILENO, package::Version);
    WriteText(STDOUT_FILENO, "\n");
    return 0;
  }
  const bool report = options.list || options.check;
  // True when a person can be asked: standard input is a terminal and the run is neither quiet nor
  // a report.
  const bool terminal = !options.quiet && !report && isatty(STDIN_FILENO);
  // With --yes and nobody to ask, "ask" could not be answered, so the run ends before anything
  // starts. Without --yes it is accepted, as the answers may come from standard input.
  if (options.yes && !terminal && options.overwriteGiven && options.overwrite == OverwriteAnswerScript::AskUser) {
    return UsageError(argv[0], "--overwrite ask vuole un terminale su cui chiedere; usare all o none");
  }
  DialogScript script = {};
  // Comes before the front end starts, because with "-" the password is the first line of the same
  // standard input from which the dialogs then read.
  if (options.passwordFile && !ReadPasswordFile(options.passwordFile, &script, problem, sizeof problem)) {
    return UsageError(argv[0], problem);
  }
  // 0 means that --threads was not given and leaves the number set earlier, by main for instance.
  if (options.threads != 0) SetExtractionThreads(options.threads);
  script.folder = options.target;
  script.install = options.yes;
  script.overwrite = options.overwrite;
  requested = options;
  // Only questions that the options leave open are marked: with --overwrite or --password-file
  // given, the matching text stays unset. The texts name the option that would have answered.
  if (options.yes && !terminal) {
    if (!options.overwriteGiven) {
      unasked.Overwrite = "senza un terminale su cui chiedere, --overwrite all li sostituisce e --overwrite none li lascia";
    }
    if (!options.passwordFile) {
      unasked.Password = "senza un terminale su cui chiederla, la password va data con --password-file FILE (-: standard input)";
    }
  }
  SetUnaskedQuestions(unasked);

  // A report gets a front end with an empty input and a sink for its lines, so no dialog can wait
  // for a key or mix with the listing. A quiet run reads standard input but has no output
  // descriptor. Otherwise the full-screen one is tried first, and the plain one serves when it
  // cannot start.
  if (report) {
    StartPlainFrontEndOnBuffer(nullptr, 0, DiscardLine, nullptr);
  } else if (options.quiet) {
    StartPlainFrontEnd(STDIN_FILENO, -1);
  } else if (!terminal || !StartTerminalFrontEnd()) {
    StartPlainFrontEnd(STDIN_FILENO, STDOUT_FILENO);
  }
  StartScriptedFrontEnd(script);
  // Clears the password in this function's copy before the long run of ProgramMain.
  explicit_bzero(&script, sizeof script);
  SetProgramArguments(options.programArguments, options.programArgumentCount);
  int status = ProgramMain();
  // The front end is taken down before FinishRun, as in main, so that the started program finds
  // the terminal restored.
  SetFrontEnd(nullptr);
  RemoveRunFolder();
  status = FinishRun(status, !options.noWait);
  // From here on, the shared state goes back to its defaults, so a later run in the same process
  // does not inherit this one's options, nor pointers into its argv.
  SetProgramArguments(nullptr, 0);
  requested = StubOptions{};
  unasked = UnaskedQuestions{};
  SetUnaskedQuestions(unasked);
  return status;
}

ListFormat RequestedListFormat() {
  // --null wins when --porcelain is given too, a pair that CheckConflicts lets through.
  return requested.null ? ListFormat::NulFields : requested.porcelain ? ListFormat::Fields : ListFormat::Table;
}

RunMode RequestedRunMode() {
  // The order of the tests does not matter, since --list and --check together are refused; with
  // neither, or with no options at all, the run installs.
  return requested.list ? RunMode::List : requested.check ? RunMode::Check : RunMode::Install;
}

bool MayStartProgram() { return !requested.noRun; }

void WriteReportLine(const char* line) {
  // --quiet silences only these lines; WriteReportProblem writes to standard error regardless.
  if (!requested.quiet) WriteShownLine(STDOUT_FILENO, line);
}

void WriteReportProblem(const char* line) { WriteShownLine(STDERR_FILENO, line); }

// Takes a count because a record may contain NUL bytes, and writes the bytes unchanged because a
// program reads them. It does not look at --quiet, which cannot be combined with --list.
void WriteReportRecord(const char* bytes, uint32_t count) {
  for (uint32_t done = 0; done < count;) {
    const ssize_t n = write(STDOUT_FILENO, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
}

}  // namespace sfx
