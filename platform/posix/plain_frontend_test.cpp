/*
 * Drives modal dialogs from scripted key bytes and compares the lines that come out, along with
 * the commands and field texts the dialog procedures saw. A test installs a front end on a buffer
 * or on a pair of pipes, then calls DialogBoxParamA, which returns once the procedure ends the
 * dialog. The procedures are plain functions that leave their findings in file-wide variables, so
 * these must be cleared before each run whose results are compared. Scripts may stop early: the
 * end of input then arrives as Escape followed by Enter, which is why a trailing IdCancel shows up
 * in expected command lists.
 */
#include "platform/posix/plain_frontend.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/frontend.h"
#include "platform/posix/test_hooks.h"
#include "platform/posix/window_model.h"

namespace sfx {
namespace {

constexpr uint32_t Child = 0x50000000u;  // WS_CHILD | WS_VISIBLE

// A folder question, a licence, a status line and a password, like the installer's dialogs.
const ControlTemplate setupControls[] = {
    {101, ControlClass::Edit, "", 100, 12, 157, 12, Child | WsBorder, 0},
    {701, ControlClass::Edit, "", 8, 68, 250, 68,
     Child | WsBorder | WsVScroll | WsTabStop | EsMultiLine | EsReadOnly, 0},
    {1, ControlClass::Button, "&Installa", 143, 44, 43, 19, Child | WsTabStop, 0},
    {2, ControlClass::Button, "E&sci", 197, 44, 44, 19, Child | WsTabStop, 0},
    {601, ControlClass::Edit, "", 1, 145, 263, 13, Child | WsBorder | WsTabStop | EsReadOnly, 0},
    {102, ControlClass::Edit, "", 5, 2, 146, 12, Child | WsBorder | WsTabStop | EsPassword, 0},
};
// The control count follows from the array, so a control can be added without touching this. Its
// place matters, though: the Tab counts in the key scripts depend on the order of the tab stops.
const DialogTemplate setupDialog = {"SETUP", "Installazione", 4, 17, 265, 158, 0x90CA0844u, 0,
                                    "MS Sans Serif", 8, setupControls,
                                    sizeof(setupControls) / sizeof(setupControls[0])};

const ControlTemplate passwordControls[] = {
    {101, ControlClass::Edit, "", 5, 2, 146, 12, Child | WsBorder | WsTabStop | EsPassword, 0},
    {1, ControlClass::Button, "&Ok", 52, 22, 54, 11, Child | WsTabStop, 0},
};
// The count 2 is written out here and must change together with passwordControls.
const DialogTemplate passwordDialog = {"PASSWORD", "Password...", 6, 15, 157, 41, 0x90C008C4u, 0,
                                       "MS Sans Serif", 8, passwordControls, 2};

const DialogTemplate* TestTemplate(const char* name) {
  // Names are compared without regard to case: Run asks for "Setup" by default, and that has to
  // find "SETUP".
  for (const DialogTemplate* candidate : {&setupDialog, &passwordDialog}) {
    if (strcasecmp(candidate->name, name) == 0) return candidate;
  }
  return nullptr;
}

// What the dialog procedures saw.
std::vector<int> commands;
std::string folder;    // text of 101 at the last IdOk
// SetupProc takes it from control 102, PasswordProc from control 101.
std::string password;  // text of the password field at the last IdOk

void CollectOutput(void* context, const char* bytes, size_t length) {
  // `context` is the string given when the front end was installed. Appending by length adds up
  // the pieces however the output is divided into calls.
  static_cast<std::string*>(context)->append(bytes, length);
}

std::string FieldText(Window dialog, int id) {
  char buffer[256];
  GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
  return buffer;
}

// Ends on IdCancel; remembers both fields on IdOk.
intptr_t SetupProc(Window dialog, uint32_t message, WParam wParam, LParam) {
  // A command carries the control's id in the low 16 bits of wParam; the bits above are masked off
  // so that they cannot disturb the comparison.
  int id = static_cast<int>(wParam & 0xFFFF);
  if (message == WmInitDialog) {
    SetFocus(GetDlgItem(dialog, 101));
    // Typing starts behind this text, so "/x" gives "kvr/x", while a script that begins with 0x15
    // starts from an empty field.
    SendMessageA(GetDlgItem(dialog, 101), WmSetText, 0, reinterpret_cast<LParam>("kvr"));
  }
  if (message == WmCommand) {
    commands.push_back(id);
    // IdOk does not end the dialog, so one script can press Enter several times and have each
    // press recorded. Only IdCancel ends it, at the latest through the Escape that the end of
    // input brings.
    if (id == IdOk) {
      folder = FieldText(dialog, 101);
      password = FieldText(dialog, 102);
    }
    if (id == IdCancel) EndDialog(dialog, id);
  }
  return 0;
}

// Like a password prompt: Esc does nothing, Ok ends.
intptr_t PasswordProc(Window dialog, uint32_t message, WParam wParam, LParam) {
  int id = static_cast<int>(wParam & 0xFFFF);
  if (message == WmCommand) {
    commands.push_back(id);
    if (id == IdOk) {
      password = FieldText(dialog, 101);
      EndDialog(dialog, id);
    }
  }
  return 0;
}

class PlainFrontEnd : public ::testing::Test {
 protected:
  // Also called by hand inside the loops over case tables, because gtest runs it only once per
  // test and commands from one case would otherwise be counted in the next.
  void SetUp() override {
    testhooks::ResetWindowModel();
    SetDialogTemplateLookup(TestTemplate);
    commands.clear();
    folder.clear();
    password.clear();
  }
  void TearDown() override {
    // The string the sink appends to belongs to the finished test or to Run, so the front end must
    // not stay installed beyond the test.
    SetFrontEnd(nullptr);
    SetDialogTemplateLookup(nullptr);
    testhooks::ResetWindowModel();
  }

  // Runs `dialog` with `procedure` on the key script; returns the output.
  std::string Run(const std::string& keys, const char* dialog = "Setup",
                  DialogProc procedure = SetupProc) {
    std::string output;
    // Each call installs a new front end with its own script, so keys left over from an earlier
    // run play no part in this one.
    testhooks::UsePlainFrontEnd(keys.data(), keys.size(), CollectOutput, &output);
    DialogBoxParamA(ModuleInstance(0), dialog, nullptr, procedure, 0);
    return output;
  }
};

TEST_F(PlainFrontEnd, KeyBytesBecomeTypedTextAndCommands) {
  struct Case {
    std::string keys;
    std::string folder;
    std::vector<int> commands;  // the last IdCancel is the end of input's
  };
  // Some literals are split because a hex escape takes in all the hex digits that follow: "\x08c"
  // would be the single byte 0x8C, not Backspace and 'c'. In "\r\r\n\n" the first CR is one Enter,
  // CR LF the second and the last LF the third, hence three 1s before the closing 2.
  const Case cases[] = {
      {"\x15/opt/books\n", "/opt/books", {1, 2}},
      {"/x\n", "kvr/x", {1, 2}},
      {"ab\x08" "c\n", "kvrac", {1, 2}},
      {"ab\x7f\n", "kvra", {1, 2}},
      {"\x15" "caf\xC3\xA8 \xE2\x82\xAC\n", "caf\xC3\xA8 \xE2\x82\xAC", {1, 2}},
      {"\x15" "a\xC3" "b\xFF\x80" "c\x01\n", "abc", {1, 2}},  // broken UTF-8, control bytes
      {"\x15" "a\r", "a", {1, 2}},
      {"\r\n\r\n", "kvr", {1, 1, 2}},  // CR LF is one Enter
      {"\r\r\n\n", "kvr", {1, 1, 1, 2}},
      {"\x1b", "", {2}},
      {"\x15" "x\t\n", "x", {1, 2}},  // Tab leaves the field for the licence; Enter is still IdOk
      {"\t\t\t\n", "", {2}},           // three Tabs reach Esci: Enter presses it
      {"", "", {2}},
  };
  for (const Case& c : cases) {
    SetUp();
    Run(c.keys);
    EXPECT_EQ(folder, c.folder) << testing::PrintToString(c.keys);
    EXPECT_EQ(commands, c.commands) << testing::PrintToString(c.keys);
  }
}

TEST_F(PlainFrontEnd, WritesCaptionsMessageBoxesAndReadOnlyTextsButNoPassword) {
  DialogProc procedure = [](Window dialog, uint32_t message, WParam wParam, LParam) -> intptr_t {
    auto set = [dialog](int id, const char* text) {
      SendMessageA(GetDlgItem(dialog, id), WmSetText, 0, reinterpret_cast<LParam>(text));
    };
    if (message == WmInitDialog) {
      set(701, "Licenza d'uso\r\nRiga 2\n\nRiga 4\r\n");
      set(102, "secret-by-program");
      set(101, "not read-only");
      set(601, "");
      // The message box returns without taking a key, so the script holds nothing for it. Its CR
      // LF, LF and CR each come out as one space.
      MessageBoxA(nullptr, "Errore nella\r\ndimensione\ndel\rfile.", "Errore", MbOk);
    }
    // The text is set before the dialog ends, which makes it the last line of the transcript.
    if (message == WmCommand && (wParam & 0xFFFF) == IdOk) {
      set(601, "File: /opt/books/a.txt");
      EndDialog(dialog, 1);
    }
    return 0;
  };
  std::string output = Run("\t\t\t\t\ttyped-secret\n", "SETUP", procedure);
  // The licence's double LF gives one empty line, and its final CR LF adds no further one. The
  // empty text for 601, the editable field 101 and both secrets leave no trace.
  EXPECT_EQ(output,
            "== Installazione ==\n"
            "Licenza d'uso\n"
            "Riga 2\n"
            "\n"
            "Riga 4\n"
            "[Errore] Errore nella dimensione del file.\n"
            "File: /opt/books/a.txt\n");
}

// Texts as a hostile archive could bring them: a licence or an entry name that clears the
// screen, writes the clipboard (OSC 52), moves the cursor or rings the bell.
const struct ControlSequenceCase {
  const char* what;
  // Must hold no line break, since the test expects one output line from each control.
  const char* text;
  // Only the control character itself is replaced; the rest of its sequence stays as ordinary
  // text. C2 9B is one well-formed character and gives one '?', whereas 9B alone is malformed and
  // gives U+FFFD (EF BF BD).
  const char* shown;
} controlSequenceCases[] = {
    {"clear screen", "a\x1b[2Jb", "a?[2Jb"},
    {"clipboard write", "\x1b]52;c;cm0gLXJmIH4=\x07ok", "?]52;c;cm0gLXJmIH4=?ok"},
    {"clipboard write, ST", "\x1b]52;c;eA==\x1b\\", "?]52;c;eA==?\\"},
    {"cursor movement", "x\x1b[10;5Hy\x08z", "x?[10;5Hy?z"},
    {"bell", "\x07\x07", "??"},
    {"C1 CSI in UTF-8", "p\xC2\x9B" "31mq", "p?31mq"},
    {"C1 OSC and ST in UTF-8", "\xC2\x9D" "0;t\xC2\x9C", "?0;t?"},
    {"DEL and other C0", "a\x7f\x01\x1f", "a???"},
    {"a lone C1 byte", "r\x9Bs", "r\xEF\xBF\xBDs"},
    {"tab", "a\tb", "a b"},
    {"text beyond ASCII stays", "Sì \xE2\x82\xAC", "Sì \xE2\x82\xAC"},
};

TEST_F(PlainFrontEnd, ControlCharactersInTextsAreShownAsQuestionMarks) {
  for (const ControlSequenceCase& c : controlSequenceCases) {
    static const char* text;
    // The procedure captures nothing and therefore reads a static. It is assigned apart from its
    // declaration because a static's initializer would run for the first case only.
    text = c.text;
    DialogProc procedure = [](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
      if (message == WmInitDialog) {
        SendMessageA(GetDlgItem(dialog, 701), WmSetText, 0, reinterpret_cast<LParam>(text));
        SendMessageA(GetDlgItem(dialog, 601), WmSetText, 0, reinterpret_cast<LParam>(text));
        MessageBoxA(nullptr, text, text, MbOk);
        // Ending the dialog during its initialization means that no key is needed, so the script
        // can be empty.
        EndDialog(dialog, 1);
      }
      return 0;
    };
    SetUp();
    const std::string shown = c.shown;
    EXPECT_EQ(Run("", "SETUP", procedure),
              "== Installazione ==\n" + shown + "\n" + shown + "\n[" + shown + "] " + shown + "\n")
        << c.what;
  }
}

TEST_F(PlainFrontEnd, NoControlByteButTheLineEndReachesTheOutput) {
  // Every byte value, alone and after a UTF-8 lead, in a message box and a licence.
  std::string every;
  // Starts at 1 because a zero byte would end the C string. Value 0x9B, for example, adds 9B C2
  // 9B: a stray byte, then the same value as a well-formed C1 character.
  for (int byte = 1; byte < 256; ++byte) {
    every += static_cast<char>(byte);
    every += "\xC2";
    every += static_cast<char>(byte);
  }
  static const char* text;
  text = every.c_str();
  DialogProc procedure = [](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
    if (message == WmInitDialog) {
      SendMessageA(GetDlgItem(dialog, 701), WmSetText, 0, reinterpret_cast<LParam>(text));
      MessageBoxA(nullptr, text, text, MbOk);
      EndDialog(dialog, 1);
    }
    return 0;
  };
  const std::string output = Run("", "SETUP", procedure);
  for (size_t i = 0; i < output.size(); ++i) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as less than 0x20.
    const unsigned char byte = static_cast<unsigned char>(output[i]);
    EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "byte " << int(byte) << " at " << i;
    EXPECT_NE(byte, 0x7F) << "at " << i;
    // A byte from 0x80 to 0x9F is a C1 control only after C2; elsewhere it can be a rightful part
    // of a longer character, such as the 82 in E2 82 AC.
    if (byte == 0xC2 && i + 1 < output.size()) {
      const unsigned char next = static_cast<unsigned char>(output[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 at " << i;
    }
  }
}

TEST_F(PlainFrontEnd, EndOfInputEndsADialogThatIgnoresEscapeWithEnter) {
  // Three prompts in a row on an empty script, as three password tries would be.
  std::string output;
  // Installed once for all three prompts, so the test also shows that the end of input lasts from
  // one dialog to the next.
  testhooks::UsePlainFrontEnd("", 0, CollectOutput, &output);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A value no prompt produces, so the empty text checked below must come from this attempt's
    // Enter.
    password = "unset";
    EXPECT_EQ(DialogBoxParamA(ModuleInstance(0), "PASSWORD", nullptr, PasswordProc, 0), IdOk);
    EXPECT_EQ(password, "");
  }
  // Each prompt sees Escape as 2, which PasswordProc ignores, and then Enter as 1, which ends it.
  EXPECT_EQ(commands, (std::vector<int>{2, 1, 2, 1, 2, 1}));
  EXPECT_EQ(output, "== Password... ==\n== Password... ==\n== Password... ==\n");
}

TEST_F(PlainFrontEnd, ScriptedKeysReachOnlyTheDialogThatWaits) {
  // The outer dialog peeks while it works: a script's keys stay for the inner dialog.
  DialogProc outer = [](Window dialog, uint32_t message, WParam wParam, LParam) -> intptr_t {
    if (message == WmCommand && (wParam & 0xFFFF) == IdOk) {
      Message message;
      // The first Enter has been used up and "pass word\n" is still unread, yet the peek must
      // report nothing and leave those bytes for the inner dialog.
      EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PmRemove));
      DialogBoxParamA(ModuleInstance(0), "PASSWORD", nullptr, PasswordProc, 0);
      EndDialog(dialog, 1);
    }
    return 0;
  };
  std::string output = Run("\npass word\n", "SETUP", outer);
  EXPECT_EQ(password, "pass word");
  // Only PasswordProc records commands, so a single 1 means that the inner dialog got its Enter
  // from the script and no Escape from an early end of input.
  EXPECT_EQ(commands, (std::vector<int>{1}));
  EXPECT_EQ(output, "== Installazione ==\n== Password... ==\n");
}

TEST_F(PlainFrontEnd, ReadsKeysFromADescriptorAndWritesLinesToAnother) {
  int input[2], output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  // Enter, then bytes the dialog never asks for: they stay unread in the pipe.
  const char keys[] = "\x15/srv/x\nleft over";
  ASSERT_EQ(write(input[1], keys, sizeof keys - 1), static_cast<ssize_t>(sizeof keys - 1));
  // With the writing end closed, a read on an emptied pipe returns 0, so a front end that took too
  // much makes the check below fail instead of hang.
  ASSERT_EQ(close(input[1]), 0);
  testhooks::UsePlainFrontEndOnDescriptors(input[0], output[1]);
  DialogProc procedure = [](Window dialog, uint32_t message, WParam wParam, LParam) -> intptr_t {
    if (message == WmInitDialog) SetFocus(GetDlgItem(dialog, 101));
    if (message == WmCommand && (wParam & 0xFFFF) == IdOk) {
      folder = FieldText(dialog, 101);
      MessageBoxA(nullptr, "done", "Info", MbOk);
      EndDialog(dialog, 1);
    }
    return 0;
  };
  DialogBoxParamA(ModuleInstance(0), "SETUP", nullptr, procedure, 0);
  SetFrontEnd(nullptr);
  // Closing the last writing end lets the read below return even if nothing was written. It would
  // fail here if the front end had already closed the descriptor.
  ASSERT_EQ(close(output[1]), 0);
  EXPECT_EQ(folder, "/srv/x");
  char rest[32] = {};
  // "left over" is 9 bytes; a smaller number would mean that the front end had read ahead. The
  // zero-filled buffer keeps the text terminated.
  EXPECT_EQ(read(input[0], rest, sizeof rest), 9);
  EXPECT_STREQ(rest, "left over");
  std::string lines(64, '\0');
  // One read is enough: the two expected lines are 20 and 12 bytes, 32 in all, and already wait in
  // the pipe.
  lines.resize(static_cast<size_t>(read(output[0], &lines[0], lines.size())));
  EXPECT_EQ(lines, "== Installazione ==\n[Info] done\n");
  close(input[0]);
  close(output[0]);
}

}  // namespace
}  // namespace sfx
