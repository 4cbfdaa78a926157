// The terminal front end in-process, on a pseudo-terminal that each test opens: when it takes
// the terminal and when it refuses it, what the terminal and the signal dispositions are after
// it has given the terminal back, and which key each input sequence becomes.
//
// While a test runs, standard input and output are the pseudo-terminal, so the tests gather
// what they see and check it only once the real streams are back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/frontend.h"
#include "platform/posix/terminal_layout.h"
#include "platform/posix/window_model.h"

// When newterm refuses a terminal type, ncurses keeps the block it made for that attempt and
// loses track of it; the front end has no way to free it. Read by LeakSanitizer builds only.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }

namespace sfx {
namespace {

// A pseudo-terminal of 80 by 24 cells in place of standard input and output.
class PseudoTerminal {
 public:
  explicit PseudoTerminal(const char* terminalType, bool inputIsTerminal = true) {
    // A closed standard stream would be taken by the descriptors below (a test may run with
    // no standard input at all).
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) std::abort();
    }
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) std::abort();
    struct winsize size = {};
    size.ws_col = 80;
    size.ws_row = 24;
    ioctl(slave_, TIOCSWINSZ, &size);
    const char* oldType = std::getenv("TERM");
    hadType_ = oldType != nullptr;
    if (hadType_) oldType_ = oldType;
    setenv("TERM", terminalType, 1);
    std::fflush(stdout);
    savedInput_ = dup(STDIN_FILENO);
    savedOutput_ = dup(STDOUT_FILENO);
    int input = inputIsTerminal ? slave_ : open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    if (!inputIsTerminal) close(input);
  }

  ~PseudoTerminal() {
    SetFrontEnd(nullptr);
    ResetWindowModel();
    Restore();
    close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Gives standard input and output back; further checks may print.
  void Restore() {
    if (savedInput_ < 0) return;
    std::fflush(stdout);
    dup2(savedInput_, STDIN_FILENO);
    dup2(savedOutput_, STDOUT_FILENO);
    close(savedInput_);
    close(savedOutput_);
    savedInput_ = savedOutput_ = -1;
    if (hadType_) {
      setenv("TERM", oldType_.c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

  struct termios Modes() const {
    struct termios modes = {};
    tcgetattr(slave_, &modes);
    return modes;
  }

  // What a person types.
  void Type(const std::string& bytes) const {
    ssize_t written = write(master_, bytes.data(), bytes.size());
    ASSERT_EQ(written, static_cast<ssize_t>(bytes.size()));
  }

  // Takes what the program wrote so far, so that its writes never wait for a reader.
  std::string Drain() const {
    std::string output;
    char buffer[4096];
    int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t got; (got = read(master_, buffer, sizeof buffer)) > 0;) {
      output.append(buffer, static_cast<size_t>(got));
    }
    fcntl(master_, F_SETFL, flags);
    return output;
  }

  // The terminal goes away, as when its window is closed.
  void HangUp() {
    close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int savedInput_ = -1;
  int savedOutput_ = -1;
  bool hadType_ = false;
  std::string oldType_;
};

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void (*Disposition(int signalNumber))(int) {
  struct sigaction action;
  sigaction(signalNumber, nullptr, &action);
  return action.sa_handler;
}

TEST(TerminalFrontEnd, TakesTheTerminalAndGivesItBackAsItWas) {
  const FrontEnd* before = CurrentFrontEnd();
  bool started;
  struct termios modesBefore, modesDuring, modesAfter;
  void (*interruptBefore)(int);
  void (*interruptDuring)(int);
  void (*interruptAfter)(int);
  int screenWidth, screenHeight;
  bool installed;
  {
    PseudoTerminal terminal("screen");
    modesBefore = terminal.Modes();
    interruptBefore = Disposition(SIGINT);
    started = StartTerminalFrontEnd();
    installed = CurrentFrontEnd() != before;
    modesDuring = terminal.Modes();
    interruptDuring = Disposition(SIGINT);
    screenWidth = GetSystemMetrics(SmCxScreen);
    screenHeight = GetSystemMetrics(SmCyScreen);
    SetFrontEnd(nullptr);
    terminal.Drain();
    modesAfter = terminal.Modes();
    interruptAfter = Disposition(SIGINT);
  }
  ASSERT_TRUE(started);
  EXPECT_TRUE(installed);
  EXPECT_EQ(modesDuring.c_lflag & (ICANON | ECHO), 0u) << "keys are read one by one, unechoed";
  EXPECT_NE(interruptDuring, interruptBefore) << "Ctrl+C restores the terminal first";
  EXPECT_EQ(screenWidth, 80 * CellWidth);
  EXPECT_EQ(screenHeight, (24 - HintRows) * CellHeight) << "the bottom row holds the key hints";
  EXPECT_TRUE(SameModes(modesAfter, modesBefore));
  EXPECT_EQ(interruptAfter, interruptBefore);
}

TEST(TerminalFrontEnd, RefusesWhatItCannotUseAndLeavesItAlone) {
  struct Refusal {
    const char* what;
    const char* terminalType;
    bool inputIsTerminal;
  };
  const Refusal refusals[] = {
      {"an unknown terminal type", "sfx-no-such-terminal", true},
      {"a terminal that cannot address the cursor", "dumb", true},
      {"no terminal type", "", true},
      {"standard input that is not a terminal", "screen", false},
  };
  for (const Refusal& refusal : refusals) {
    const FrontEnd* before = CurrentFrontEnd();
    bool started, installed;
    struct termios modesBefore, modesAfter;
    void (*interruptBefore)(int);
    void (*interruptAfter)(int);
    {
      PseudoTerminal terminal(refusal.terminalType, refusal.inputIsTerminal);
      modesBefore = terminal.Modes();
      interruptBefore = Disposition(SIGINT);
      started = StartTerminalFrontEnd();
      installed = CurrentFrontEnd() != before;
      modesAfter = terminal.Modes();
      interruptAfter = Disposition(SIGINT);
    }
    EXPECT_FALSE(started) << refusal.what;
    EXPECT_FALSE(installed) << refusal.what;
    EXPECT_TRUE(SameModes(modesAfter, modesBefore)) << refusal.what;
    EXPECT_EQ(interruptAfter, interruptBefore) << refusal.what;
  }
}

TEST(TerminalFrontEnd, KeepsAnIgnoredInterruptIgnored) {
  struct sigaction ignore = {}, previous;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &previous);
  bool started;
  void (*interruptDuring)(int);
  {
    PseudoTerminal terminal("screen");
    started = StartTerminalFrontEnd();
    interruptDuring = Disposition(SIGINT);
    SetFrontEnd(nullptr);
    terminal.Drain();
  }
  sigaction(SIGINT, &previous, nullptr);
  ASSERT_TRUE(started);
  EXPECT_EQ(interruptDuring, SIG_IGN);
}

TEST(TerminalFrontEnd, AFatalSignalRestoresTheTerminalThenEndsTheProgram) {
  struct Kind {
    const char* terminalType;
    const char* leaveAlternateScreen;  // what the terminal is sent last, or null
  };
  // vt100's capabilities carry padding ("$<2>"), which is for curses and never for the terminal.
  const Kind kinds[] = {{"screen", "\x1b[?1049l"}, {"vt100", nullptr}};
  for (const Kind& kind : kinds) {
    int status = 0;
    std::string output;
    struct termios modesBefore, modesAfter;
    {
      PseudoTerminal terminal(kind.terminalType);
      modesBefore = terminal.Modes();
      pid_t child = fork();
      if (child == 0) {
        if (StartTerminalFrontEnd()) raise(SIGTERM);
        _exit(1);
      }
      waitpid(child, &status, 0);
      output = terminal.Drain();
      modesAfter = terminal.Modes();
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << kind.terminalType;
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << kind.terminalType;
    EXPECT_TRUE(SameModes(modesAfter, modesBefore)) << kind.terminalType;
    EXPECT_EQ(output.find("$<"), std::string::npos) << kind.terminalType;
    if (kind.leaveAlternateScreen) {
      size_t last = output.rfind(kind.leaveAlternateScreen);
      ASSERT_NE(last, std::string::npos) << kind.terminalType;
      EXPECT_EQ(last + std::strlen(kind.leaveAlternateScreen), output.size()) << kind.terminalType;
    }
  }
}

struct KeySeen {
  KeyCode code;
  bool alt;
  std::string text;
};

bool operator==(const KeySeen& a, const KeySeen& b) {
  return a.code == b.code && a.alt == b.alt && a.text == b.text;
}

void PrintTo(const KeySeen& key, std::ostream* out) {
  *out << "code " << static_cast<int>(key.code) << (key.alt ? " alt" : "") << " \"" << key.text
       << "\"";
}

TEST(TerminalFrontEnd, TurnsWhatTheTerminalSendsIntoKeys) {
  struct Sequence {
    std::string bytes;
    std::vector<KeySeen> keys;
  };
  // The sequences of the "screen" terminal type in keypad mode.
  const std::vector<Sequence> sequences = {
      {"a", {{KeyCode::Character, false, "a"}}},
      {"\xC3\xAC", {{KeyCode::Character, false, "\xC3\xAC"}}},  // ì: one character
      {"\xE2\x82\xAC", {{KeyCode::Character, false, "\xE2\x82\xAC"}}},
      {"\r", {{KeyCode::Enter, false, ""}}},
      {"\t", {{KeyCode::Tab, false, ""}}},
      {"\x1b[Z", {{KeyCode::BackTab, false, ""}}},
      {"\x15", {{KeyCode::ClearField, false, ""}}},
      {"\x7f", {{KeyCode::Backspace, false, ""}}},
      {"\x08", {{KeyCode::Backspace, false, ""}}},
      {"\x1b[3~", {{KeyCode::Delete, false, ""}}},
      {"\x1bOD\x1bOC\x1bOA\x1bOB",
       {{KeyCode::Left, false, ""}, {KeyCode::Right, false, ""}, {KeyCode::Up, false, ""},
        {KeyCode::Down, false, ""}}},
      {"\x1b[1~\x1b[4~", {{KeyCode::Home, false, ""}, {KeyCode::End, false, ""}}},
      {"\x1b[5~\x1b[6~", {{KeyCode::PageUp, false, ""}, {KeyCode::PageDown, false, ""}}},
      // Alt sends Esc and the key together; Esc alone is Esc.
      {"\x1bs", {{KeyCode::Character, true, "s"}}},
      {"\x1b", {{KeyCode::Escape, false, ""}}},
      {"\x1b\r", {{KeyCode::Escape, false, ""}, {KeyCode::Enter, false, ""}}},
      // Control characters that are no key are skipped.
      {"\x01" "b", {{KeyCode::Character, false, "b"}}},
  };
  std::vector<std::vector<KeySeen>> seen;
  bool started, polledNothing = false;
  KeySeen afterHangUp{}, againAfterHangUp{};
  {
    PseudoTerminal terminal("screen");
    started = StartTerminalFrontEnd();
    if (started) {
      KeyEvent none;
      polledNothing = !CurrentFrontEnd()->pollKey(&none);
      for (const Sequence& sequence : sequences) {
        terminal.Type(sequence.bytes);
        std::vector<KeySeen> keys;
        for (size_t i = 0; i < sequence.keys.size(); ++i) {
          KeyEvent key = CurrentFrontEnd()->waitKey();
          keys.push_back(KeySeen{key.code, key.alt,
                                 key.code == KeyCode::Character ? std::string(key.text, key.length)
                                                                : std::string()});
          terminal.Drain();
        }
        seen.push_back(keys);
      }
      terminal.HangUp();
      KeyEvent key = CurrentFrontEnd()->waitKey();
      afterHangUp = KeySeen{key.code, key.alt, ""};
      key = CurrentFrontEnd()->waitKey();
      againAfterHangUp = KeySeen{key.code, key.alt, ""};
    }
  }
  ASSERT_TRUE(started);
  EXPECT_TRUE(polledNothing) << "pollKey waits for nothing";
  for (size_t i = 0; i < sequences.size(); ++i) {
    EXPECT_EQ(seen[i], sequences[i].keys) << "sequence " << i;
  }
  EXPECT_EQ(afterHangUp, (KeySeen{KeyCode::EndOfInput, false, ""}));
  EXPECT_EQ(againAfterHangUp, (KeySeen{KeyCode::EndOfInput, false, ""}));
}

}  // namespace
}  // namespace sfx
