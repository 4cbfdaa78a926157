// The key hints of the installer's own dialogs, opened in the window model from their templates.
#include "platform/posix/key_hints.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/frontend.h"
#include "resources/control_ids.h"
#include "shell/Dialog.h"

namespace sfx {
namespace {

// What the front end saw when the dialog first waited for a key.
std::string terminalHints, plainHints;

void Nothing(Window) {}
void NoChange(Window, WindowChange) {}
bool NoBox(const char*, const char*) { return false; }
void NoAction() {}
bool NoPoll(KeyEvent*) { return false; }
void NoOutcome(const char*) {}

// Runs where the front end would wait for a key, when the dialog is open and its focus is set. The
// topmost dialog is the last one, hence the count minus one. Both modes are recorded in one visit,
// and the answer is the end of the input, so no keys need to be scripted.
KeyEvent RecordHints() {
  const WindowObject* dialog = OpenDialogAt(OpenDialogCount() - 1);
  terminalHints = DialogHints(dialog, HintKeys::Terminal, "Ctrl+U").bytes;
  // The two modes get different clearing keys, which shows that the text passed in appears
  // unchanged in the line.
  plainHints = DialogHints(dialog, HintKeys::Plain, "Ctrl+V Ctrl+U").bytes;
  return KeyEvent{KeyCode::EndOfInput, false, 0, {}};
}

// The entries are matched by position: RecordHints stands where the front end waits for a key,
// NoPoll where it only looks for one.
const FrontEnd recorder = {Nothing, Nothing, NoChange, NoBox, NoAction,
                           RecordHints, NoPoll, NoAction, NoOutcome};

// The main window with the focus in the folder field and a licence longer than its box; it ends
// at the first command.
intptr_t MainWindow(Window dialog, uint32_t message, WParam, LParam) {
  // The focus in a text field makes letters count as typing, so the expected plain line has the
  // clearing key and no mnemonics. The 80 short lines overflow the licence box, which brings in
  // the scrolling hint.
  if (message == WmInitDialog) {
    SetFocus(GetDlgItem(dialog, FolderFieldId));
    std::string licence;
    for (int i = 0; i < 80; ++i) licence += "riga\n";
    SendMessageA(GetDlgItem(dialog, LicenceTextId), WmSetText, 0,
                 reinterpret_cast<LParam>(licence.c_str()));
  } else if (message == WmCommand) {
    EndDialog(dialog, 2);
  }
  // By the Win32 convention, zero from the initial message says that the procedure has placed the
  // focus itself.
  return 0;
}

class KeyHintsTest : public ::testing::Test {
 protected:
  // The model and the front end are shared by the whole process, so they are reset before a test
  // and again after it; otherwise an open dialog or a pending note would reach the next test.
  void SetUp() override {
    ResetWindowModel();
    SetFrontEnd(&recorder);
  }
  void TearDown() override {
    SetFrontEnd(nullptr);
    ResetWindowModel();
  }
};

TEST_F(KeyHintsTest, EachDialogNamesTheKeysThatActThere) {
  // The expected lines are written out in full, so a change to a hint's text, order or separator
  // in key_hints.cpp shows up here.
  const struct {
    const char* templateName;
    DialogProc procedure;
    int triesLeft;  // NotePasswordRefused before the dialog, or 0
    const char* terminal;
    const char* plain;
  } cases[] = {
      {"MainDialog", MainWindow, 0,
       "Tab: campo successivo  Invio: conferma  Esc: annulla  Ctrl+U: svuota il campo  "
       "Alt+lettera: scelta rapida  PgUp/PgDn: scorre il testo",
       "Tab: campo successivo  Invio: conferma  Esc: annulla  Ctrl+V Ctrl+U: svuota il campo"},
      // No Cancel button and no close box: Esc answers nothing.
      {"PASSWD", PasswdProc, 0,
       "Tab: campo successivo  Invio: conferma  Ctrl+U: svuota il campo  "
       "Alt+lettera: scelta rapida",
       "Tab: campo successivo  Invio: conferma  Ctrl+V Ctrl+U: svuota il campo"},
      {"PASSWD", PasswdProc, 2,
       "Password errata: ancora 2 tentativi  Tab: campo successivo  Invio: conferma  "
       "Ctrl+U: svuota il campo  Alt+lettera: scelta rapida",
       "Password errata: ancora 2 tentativi  Tab: campo successivo  Invio: conferma  "
       "Ctrl+V Ctrl+U: svuota il campo"},
      {"PASSWD", PasswdProc, 1,
       "Password errata: ultimo tentativo  Tab: campo successivo  Invio: conferma  "
       "Ctrl+U: svuota il campo  Alt+lettera: scelta rapida",
       "Password errata: ultimo tentativo  Tab: campo successivo  Invio: conferma  "
       "Ctrl+V Ctrl+U: svuota il campo"},
      // The focus on a button: letters are mnemonics in plain mode too.
      {"FileExist", FileExistProc, 0,
       "Tab: campo successivo  Invio: conferma  Esc: annulla  Alt+lettera: scelta rapida",
       "Tab: campo successivo  Invio: conferma  Esc: annulla  lettera: scelta rapida"},
  };
  for (const auto& c : cases) {
    // The note has to come before the dialog opens, because it belongs to the next one; 0 means
    // that no password was refused.
    if (c.triesLeft) NotePasswordRefused(c.triesLeft);
    // Returns once the dialog has ended, and by then RecordHints has filled both strings.
    DialogBoxParamA(ProgramInstance(), c.templateName, nullptr, c.procedure, 0);
    EXPECT_EQ(terminalHints, c.terminal) << c.templateName << " " << c.triesLeft;
    EXPECT_EQ(plainHints, c.plain) << c.templateName << " " << c.triesLeft;
  }
}

TEST_F(KeyHintsTest, ANoteIsForTheNextDialogOnly) {
  NotePasswordRefused(2);
  DialogBoxParamA(ProgramInstance(), "PASSWD", nullptr, PasswdProc, 0);
  // The second dialog overwrites what the first recorded, so the check below sees only the one
  // opened without a fresh note.
  DialogBoxParamA(ProgramInstance(), "PASSWD", nullptr, PasswdProc, 0);
  EXPECT_EQ(plainHints.find("Password errata"), std::string::npos) << plainHints;
}

TEST(KeyHints, OnlyWholeHintsThatFitAreShown) {
  HintLine line = {};
  const std::string text = "Tab: campo successivo  Invio: conferma  Esc: annulla";
  text.copy(line.bytes, text.size());
  line.length = static_cast<uint32_t>(text.size());
  // The hints end at bytes 21, 38 and 52. The widths 52 and 51 test the last hint on both sides of
  // its limit, 21 and 20 the first; a negative width shows nothing, like 0.
  const struct {
    int columns;
    const char* shown;
  } cases[] = {
      {200, "Tab: campo successivo  Invio: conferma  Esc: annulla"},
      {52, "Tab: campo successivo  Invio: conferma  Esc: annulla"},
      {51, "Tab: campo successivo  Invio: conferma"},
      {21, "Tab: campo successivo"},
      {20, ""},
      {0, ""},
      {-1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text.substr(0, HintsShown(line, c.columns)), c.shown) << c.columns;
  }
}

}  // namespace
}  // namespace sfx
