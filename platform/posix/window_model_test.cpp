/*
 * Runs real dialogs of the window model against a scripted front end and compares what comes out
 * with tables of expected results. A test fills the `keys` queue, installs a handler under the
 * template's name and calls RunDialog; the model then pulls keys through ScriptWait and sends
 * messages to Dispatch, which records the commands and calls the handler. Queues, log, commands
 * and handlers are globals shared by these pieces, so SetUp must empty them before a test, and
 * between the cases of a table. The list box is also checked against simple reference
 * implementations that scan their items one by one.
 */
#include "platform/posix/window_model.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/frontend.h"
#include "resources/control_ids.h"

namespace sfx {
namespace {

// ---------------------------------------------------------------------------------------------
// Templates of the tests' own dialogs.

constexpr uint32_t Child = 0x50000000u;  // WS_CHILD | WS_VISIBLE
// Child already contains WS_VISIBLE, so Child | Tab makes a control that the Tab key visits; a
// control without Tab, such as the label 100, is passed over.
constexpr uint32_t Tab = WsTabStop;

// The order is part of the tests. Left to right it gives the tab cycle 101, 102, 103, 301, 401, 1,
// 2, and a click names a control by its index here, so index 2 is edit 102 and index 6 is button
// 1. Inserting or moving a row changes the expected values of the tab, mnemonic and click tests.
// No button is BsDefPushButton, so Enter outside a button has to fall back to IdOk.
const ControlTemplate formControls[] = {
    {100, ControlClass::Static, "&Name:", 4, 4, 40, 8, Child, 0},
    {101, ControlClass::Edit, "", 48, 4, 100, 12, Child | WsBorder | Tab, 0},
    {102, ControlClass::Edit, "", 48, 20, 100, 12, Child | WsBorder | Tab | EsPassword, 0},
    {103, ControlClass::Edit, "", 4, 36, 80, 24,
     Child | WsBorder | WsVScroll | Tab | EsMultiLine | EsReadOnly, 0},
    {301, ControlClass::ListBox, "", 4, 1000, 100, 40, Child | Tab | LbsMultipleSel | 0x3, 0},
    {401, ControlClass::Button, "Sì a &tutti", 4, 64, 60, 12, Child | Tab | BsAutoCheckBox, 0},
    {1, ControlClass::Button, "&Go", 70, 64, 40, 14, Child | Tab, 0},
    {2, ControlClass::Button, "E&xit", 120, 64, 40, 14, Child | Tab, 0},
};
// At 200 by 100 units the window measures 416 by 232 pixels, frame included, and its position of
// 10, 10 units is pixel 20, 20. The geometry and screen growth tests are worked out from these
// numbers.
const DialogTemplate formDialog = {"FORM", "Form", 10, 10, 200, 100, 0x90C80000u, 0,
                                   "MS Sans Serif", 8, formControls,
                                   sizeof(formControls) / sizeof(formControls[0])};

// The default button is not IdOk, so Enter's command tells which rule chose it.
constexpr int IdYes = 6;
// The check box comes first and is a tab stop, so it has the focus when the dialog opens; Tab then
// visits button 6 and button 2. Edit 101 is no tab stop, which leaves the focus outside edit
// fields, where plain letters and Space act on the controls.
const ControlTemplate askControls[] = {
    {401, ControlClass::Button, "&All", 10, 18, 40, 10, Child | Tab | BsAutoCheckBox, 0},
    {IdYes, ControlClass::Button, "&Sì", 10, 30, 40, 14, Child | Tab | BsDefPushButton, 0},
    {2, ControlClass::Button, "&No", 60, 30, 40, 14, Child | Tab, 0},
    {101, ControlClass::Edit, "", 10, 4, 170, 14, Child | EsMultiLine | EsReadOnly, 0},
};
// Unlike FORM's style, this one has the 0x0800 bit (DS_CENTER), so the position 0, 0 is not where
// the window opens; the geometry test relies on that.
const DialogTemplate askDialog = {"ASK", "Ask", 0, 0, 190, 50, 0x90C80800u, 0,
                                  "MS Sans Serif", 8, askControls,
                                  sizeof(askControls) / sizeof(askControls[0])};

// Names match in either case, so "Form", "form" and "FORM" find the same template. The null for an
// unknown name is what makes DialogBoxParamA return -1.
const DialogTemplate* TestTemplate(const char* name) {
  for (const DialogTemplate* candidate : {&formDialog, &askDialog}) {
    if (strcasecmp(candidate->name, name) == 0) return candidate;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// A scripted front end: keys from a queue (then the end of input), every call logged.

std::deque<KeyEvent> keys;
std::deque<KeyEvent> waitingKeys;  // what pollKey finds
// One entry per front-end call in the order the model makes them, except for polls, waits,
// outcomes, shutdown and changes other than focus. Tests compare the whole list, so an extra focus
// report fails them as much as a missing one.
std::vector<std::string> log;
// What ScriptBox answers. False means the box needs no key, and MessageBoxA must then return
// without taking one from `keys`.
bool boxWaits = true;

// `text` is one character in UTF-8. Its byte count goes into the event, so "ì" gives length 2, and
// the bytes are copied without the NUL; the text has to fit in the event's own array.
KeyEvent Character(const char* text, bool alt = false) {
  KeyEvent key{KeyCode::Character, alt, static_cast<uint8_t>(std::strlen(text)), {}};
  std::memcpy(key.text, text, key.length);
  return key;
}
KeyEvent Press(KeyCode code) { return KeyEvent{code, false, 0, {}}; }

void Type(const char* text) {
  for (const char* p = text; *p;) {
    // Bytes of the form 10xxxxxx continue a character, so they are gathered behind its first byte
    // and sent as one key. The closing NUL does not have that form, so the scan cannot run past
    // the end of the text.
    size_t length = 1;
    while ((static_cast<unsigned char>(p[length]) & 0xC0) == 0x80) ++length;
    // The temporary string lives until the end of this statement, and Character copies its bytes
    // before that.
    keys.push_back(Character(std::string(p, length).c_str()));
    p += length;
  }
}

void ScriptOpened(Window dialog) { log.push_back("open " + std::string(dialog->text)); }
void ScriptClosed(Window dialog) { log.push_back("close " + std::string(dialog->text)); }
// Of the changes the model reports, only focus moves are logged, by the control's id. The focus a
// dialog opens with is expected not to be reported: the tests that open and close FORM see just
// "open Form" and "close Form".
void ScriptChanged(Window window, WindowChange change) {
  if (change == WindowChange::Focus) log.push_back("focus " + std::to_string(window->id));
}
bool ScriptBox(const char* caption, const char* text) {
  log.push_back("box " + std::string(caption) + ": " + text);
  return boxWaits;
}
void ScriptBoxClosed() { log.push_back("box closed"); }
// A model that kept waiting after the end of input would hang the test; fail it instead.
int endOfInputCount = 0;
// Once the queue is empty, each further wait answers EndOfInput, so a test that queues too few
// keys still finishes: the model turns these into Escape, then the default button's command, then
// an end of its own making.
KeyEvent ScriptWait() {
  if (keys.empty()) {
    // The counter runs over a whole test or table case, not per dialog. A dialog should need at
    // most three ends of input, so ten are let through and the eleventh reports a failure and ends
    // the topmost dialog with -2 to stop the loop.
    if (++endOfInputCount > 10) {
      ADD_FAILURE() << "still waiting for a key after the end of input";
      EndDialog(OpenDialogAt(OpenDialogCount() - 1), -2);
    }
    return Press(KeyCode::EndOfInput);
  }
  KeyEvent key = keys.front();
  keys.pop_front();
  return key;
}
// An empty queue means "no key waiting" here, not the end of input as in ScriptWait. A test that
// wants PeekMessageA to meet EndOfInput has to queue it.
bool ScriptPoll(KeyEvent* key) {
  if (waitingKeys.empty()) return false;
  *key = waitingKeys.front();
  waitingKeys.pop_front();
  return true;
}
void ScriptShutDown() {}

void ScriptOutcome(const char*) {}

// The functions are matched to FrontEnd's members by position, so their order here has to follow
// the struct's declaration.
const FrontEnd scripted = {ScriptOpened, ScriptClosed, ScriptChanged, ScriptBox,
                           ScriptBoxClosed, ScriptWait, ScriptPoll, ScriptShutDown, ScriptOutcome};

// Dialog procedures: each test says what a dialog does per message; every command is recorded.

using Handler = std::function<intptr_t(Window, uint32_t, WParam, LParam)>;
// Keyed by the name written in the template, not by the name passed to RunDialog:
// RunDialog("Form") looks up "FORM". A handler stored under another spelling is never called.
std::map<std::string, Handler> handlers;
std::vector<int> commands;

// The low word of wParam is the control id. The command is recorded before the handler runs, so it
// is kept even when the handler ends the dialog or when there is no handler. Nested dialogs share
// this procedure, so their commands land in one list in the order they were sent.
intptr_t Dispatch(Window dialog, uint32_t message, WParam wParam, LParam lParam) {
  if (message == WmCommand) commands.push_back(static_cast<int>(wParam & 0xFFFF));
  auto found = handlers.find(dialog->dialogTemplate->name);
  return found == handlers.end() ? 0 : found->second(dialog, message, wParam, lParam);
}

// Ends the dialog on the command of any button but a check box.
intptr_t EndsOnButtons(Window dialog, uint32_t message, WParam wParam, LParam) {
  int id = static_cast<int>(wParam & 0xFFFF);
  if (message == WmCommand && id != 401) EndDialog(dialog, id);
  return 0;
}

// Returns what the dialog was ended with, or -1 when it could not be opened. There is no owner
// window and the init parameter is 0; the test of that parameter calls DialogBoxParamA itself.
intptr_t RunDialog(const char* name) {
  return DialogBoxParamA(ModuleInstance(0), name, nullptr, Dispatch, 0);
}

// Fixture for the tests that open dialogs. Everything it resets is process-wide, so table tests
// call SetUp again for each case. That is allowed only between runs, because ResetWindowModel must
// not be called while a modal loop is active.
class WindowModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindowModel();
    // SetUp puts the tests' own templates back each time, so a test of the program's templates has
    // to call SetDialogTemplateLookup(nullptr) after every SetUp.
    SetDialogTemplateLookup(TestTemplate);
    SetFrontEnd(&scripted);
    keys.clear();
    waitingKeys.clear();
    log.clear();
    commands.clear();
    handlers.clear();
    boxWaits = true;
    endOfInputCount = 0;
  }
  // Takes the scripted front end and the lookup out again, so a later test in the same process
  // does not inherit them.
  void TearDown() override {
    SetFrontEnd(nullptr);
    SetDialogTemplateLookup(nullptr);
    ResetWindowModel();
  }

  // Runs FORM with `inspect` called on WM_INITDIALOG, then ends it.
  void WithForm(const std::function<void(Window)>& inspect) {
    handlers["FORM"] = [&](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
      if (message == WmInitDialog) {
        // Runs during WM_INITDIALOG, when the controls exist and no key has been taken yet, so
        // `inspect` sees the dialog exactly as it was built.
        inspect(dialog);
        // An ASSERT that fails inside `inspect` returns from that function only, so this line is
        // still reached and the dialog closes instead of waiting for keys. Having ended here, the
        // loop asks the front end for nothing.
        EndDialog(dialog, 0);
      }
      return 0;
    };
    RunDialog("Form");
  }

  // What a keyboard or mouse sequence left: every command (Escape's Cancel last), the check
  // box 401's state and the focused control when Cancel came.
  struct FormOutcome {
    std::vector<int> commands;
    bool checked;
    int focus;
  };
  // Runs FORM with `typed` (keys already in `keys` first), then Escape.
  FormOutcome RunFormToCancel(const std::vector<KeyEvent>& typed) {
    FormOutcome outcome{{}, false, 0};
    // Only IdCancel ends the dialog. Other commands leave it open and are merely recorded by
    // Dispatch, so a sequence may press buttons or toggle boxes several times before the final
    // Escape.
    handlers["FORM"] = [&](Window dialog, uint32_t message, WParam wParam, LParam) -> intptr_t {
      if (message == WmCommand && (wParam & 0xFFFF) == IdCancel) {
        // State is copied out here because the dialog and its controls are gone once RunDialog
        // returns.
        outcome.checked = SendMessageA(GetDlgItem(dialog, 401), BmGetCheck, 0, 0) == BstChecked;
        outcome.focus = dialog->focus ? dialog->focus->id : 0;
        EndDialog(dialog, 0);
      }
      return 0;
    };
    keys.insert(keys.end(), typed.begin(), typed.end());
    keys.push_back(Press(KeyCode::Escape));
    RunDialog("FORM");
    // Takes the global list as it stands, with Escape's 2 at the end; callers therefore append
    // IdCancel to what they expect. The list is not cleared here, so SetUp has to come before each
    // run.
    outcome.commands = commands;
    return outcome;
  }
};

LResult Send(Window window, uint32_t message, WParam wParam, const char* text) {
  return SendMessageA(window, message, wParam, reinterpret_cast<LParam>(text));
}

std::vector<std::string> Items(Window list) {
  std::vector<std::string> items;
  for (LResult i = 0; i < SendMessageA(list, LbGetCount, 0, 0); ++i) {
    // The length leaves out the NUL, so the text fills the string exactly and a NUL written after
    // it lands on the string's own terminator, where NUL is the one value that may be stored. For
    // an empty item, &text[0] is that terminator.
    std::string text(static_cast<size_t>(SendMessageA(list, LbGetTextLen, i, 0)), '\0');
    SendMessageA(list, LbGetText, i, reinterpret_cast<LParam>(&text[0]));
    items.push_back(text);
  }
  return items;
}

// ---------------------------------------------------------------------------------------------
// Building and looking up

TEST_F(WindowModel, BuildsEveryControlOfTheTemplateInOrder) {
  WithForm([](Window dialog) {
    EXPECT_STREQ(dialog->text, "Form");
    ASSERT_EQ(dialog->controlCount, 8);
    for (int i = 0; i < dialog->controlCount; ++i) {
      const WindowObject& control = dialog->controls[i];
      EXPECT_EQ(control.id, formControls[i].id);
      EXPECT_EQ(control.controlClass, formControls[i].controlClass);
      EXPECT_EQ(control.style, formControls[i].style);
      EXPECT_STREQ(control.text, formControls[i].text);
      EXPECT_EQ(control.y, formControls[i].y);
      // Compares addresses, not contents: GetDlgItem must hand out the element of dialog->controls
      // itself, so that a change made through the handle is a change to the dialog.
      EXPECT_EQ(GetDlgItem(dialog, control.id), &dialog->controls[i]);
    }
    EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
    EXPECT_EQ(OpenDialogCount(), 1);
    EXPECT_EQ(OpenDialogAt(0), dialog);
  });
  EXPECT_EQ(OpenDialogCount(), 0);
}

TEST_F(WindowModel, UnknownTemplateOrMissingProcedureFailsWithMinusOne) {
  EXPECT_EQ(RunDialog("NoSuchDialog"), -1);
  EXPECT_EQ(DialogBoxParamA(ModuleInstance(0), "FORM", nullptr, nullptr, 0), -1);
  // An empty log shows that the front end was told nothing, so both failures have to be found
  // before the dialog is announced as open.
  EXPECT_TRUE(log.empty());
}

TEST_F(WindowModel, InitDialogGetsTheFirstTabStopAndTheInitParameter) {
  // The first control, label 100, is no tab stop, so the focus starts in edit 101 and wParam names
  // that control. The 7 given to EndDialog during initialisation becomes the result of the whole
  // call.
  handlers["FORM"] = [](Window dialog, uint32_t message, WParam wParam, LParam lParam) {
    if (message == WmInitDialog) {
      EXPECT_EQ(reinterpret_cast<Window>(wParam), GetDlgItem(dialog, 101));
      EXPECT_EQ(lParam, 42);
      EXPECT_EQ(dialog->focus, GetDlgItem(dialog, 101));
      EndDialog(dialog, 7);
    }
    return intptr_t{0};
  };
  EXPECT_EQ(DialogBoxParamA(ModuleInstance(0), "form", nullptr, Dispatch, 42), 7);
  EXPECT_EQ(log, (std::vector<std::string>{"open Form", "close Form"}));
}

// ---------------------------------------------------------------------------------------------
// List box

TEST_F(WindowModel, ListBoxKeepsItemsSortedIgnoringCaseAndEqualItemsInInsertionOrder) {
  struct Case {
    std::vector<const char*> added;
    std::vector<LResult> indices;
    std::vector<std::string> order;
  };
  // `indices` holds what each add returned at that moment, not the final places. In the second
  // case "B" goes to 0, "a" before it to 0, "b" equals "B" and goes after it to 2, and "A" goes
  // after its equal "a" to 1, which leaves a, A, B, b.
  const Case cases[] = {
      {{"b", "a", "c"}, {0, 0, 2}, {"a", "b", "c"}},
      {{"B", "a", "b", "A"}, {0, 0, 2, 1}, {"a", "A", "B", "b"}},
      {{"dir/File.txt", "dir/file.txt", "DIR/a"}, {0, 1, 0}, {"DIR/a", "dir/File.txt", "dir/file.txt"}},
      {{"Z", "_", "a"}, {0, 0, 1}, {"_", "a", "Z"}},  // letters fold to lower case, after '_'
      {{"", "x", ""}, {0, 1, 1}, {"", "", "x"}},
  };
  for (const Case& c : cases) {
    WithForm([&](Window dialog) {
      Window list = GetDlgItem(dialog, 301);
      // The list belongs to a newly opened dialog and is already empty, so this also checks that
      // resetting an empty list does no harm to the adds that follow.
      SendMessageA(list, LbResetContent, 0, 0);
      for (size_t i = 0; i < c.added.size(); ++i) {
        EXPECT_EQ(Send(list, LbAddString, 0, c.added[i]), c.indices[i]) << c.added[i];
      }
      EXPECT_EQ(Items(list), c.order);
    });
  }
}

TEST_F(WindowModel, ListBoxSelectsSingleItemsAndEveryItemWithMinusOne) {
  WithForm([](Window dialog) {
    Window list = GetDlgItem(dialog, 301);
    // The names are sorted as they arrive, so the indices below refer to a, b, c, d: index 2 is
    // "c", and 4 is the first index out of range.
    for (const char* name : {"c", "a", "b", "d"}) Send(list, LbAddString, 0, name);
    EXPECT_EQ(SendMessageA(list, LbGetSelCount, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, LbSetSel, 1, -1), 0);
    EXPECT_EQ(SendMessageA(list, LbGetSelCount, 0, 0), 4);
    EXPECT_EQ(SendMessageA(list, LbSetSel, 0, 2), 0);
    EXPECT_EQ(SendMessageA(list, LbGetSelCount, 0, 0), 3);
    EXPECT_EQ(SendMessageA(list, LbGetSel, 2, 0), 0);
    EXPECT_NE(SendMessageA(list, LbGetSel, 1, 0), 0);
    EXPECT_EQ(SendMessageA(list, LbSetSel, 0, 4), LbErr);
    EXPECT_EQ(SendMessageA(list, LbGetSel, 4, 0), LbErr);
    EXPECT_EQ(SendMessageA(list, LbSetSel, 0, -1), 0);
    EXPECT_EQ(SendMessageA(list, LbGetSelCount, 0, 0), 0);
    // A new item arrives unselected; emptying the list leaves nothing to count.
    SendMessageA(list, LbSetSel, 1, -1);
    Send(list, LbAddString, 0, "e");
    EXPECT_EQ(SendMessageA(list, LbGetSelCount, 0, 0), 4);
    SendMessageA(list, LbResetContent, 0, 0);
    EXPECT_EQ(SendMessageA(list, LbGetCount, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, LbGetSelCount, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, LbGetTextLen, 0, 0), LbErr);
  });
}

TEST_F(WindowModel, FindStringExactSearchesAfterStartWrapsAndIgnoresCase) {
  WithForm([](Window dialog) {
    Window list = GetDlgItem(dialog, 301);
    for (const char* name : {"b.txt", "A.txt", "B.TXT", "c.txt", "b.txtx"}) {
      Send(list, LbAddString, 0, name);
    }
    // "b.txt" and "B.TXT" are equal ignoring case and keep the order they were added in, at 1 and
    // 2; "b.txtx" follows because its prefix sorts first. The table depends on these five places.
    ASSERT_EQ(Items(list), (std::vector<std::string>{"A.txt", "b.txt", "B.TXT", "b.txtx", "c.txt"}));
    struct Case {
      intptr_t start;
      const char* text;
      LResult found;
    };
    // A search from 2 for "b.txt" visits 3, 4, 0, 1 and answers 1, although item 2 matches as
    // well, because the start is looked at last. A start of 99 lies outside the list and searches
    // from the top. "b" finds nothing, since a prefix is no exact match.
    const Case cases[] = {
        {-1, "b.txt", 1}, {0, "B.txt", 1}, {1, "b.txt", 2}, {2, "b.txt", 1},  // wraps round
        {4, "a.TXT", 0},  {0, "a.txt", 0},                                   // start itself last
        {-1, "b", LbErr}, {-1, "b.txtx", 3}, {99, "c.txt", 4},  {-1, "", LbErr},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(Send(list, LbFindStringExact, static_cast<WParam>(c.start), c.text), c.found)
          << c.start << " " << c.text;
    }
    SendMessageA(list, LbResetContent, 0, 0);
    EXPECT_EQ(Send(list, LbFindStringExact, static_cast<WParam>(-1), "b.txt"), LbErr);
  });
}

// The first match in the order a search visits the items: after `start`, wrapping round to
// `start` itself, one item at a time.
LResult FindByVisitingEveryItem(const std::vector<std::string>& items, intptr_t start, const std::string& text) {
  const auto folded = [](std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
  };
  const intptr_t count = static_cast<intptr_t>(items.size());
  // A start outside the list becomes the last index, so that the first step wraps to item 0. An
  // empty list gives -1 here, but the loop below then makes no pass and the division by a count of
  // zero is never reached.
  const intptr_t from = (start < 0 || start >= count) ? count - 1 : start;
  for (intptr_t i = 1; i <= count; ++i) {
    // Step i looks at the item i places after the start. With 5 items and a start of 2 the order
    // is 3, 4, 0, 1, 2.
    const intptr_t candidate = (from + i) % count;
    if (folded(items[static_cast<size_t>(candidate)]) == folded(text)) return candidate;
  }
  return LbErr;
}

TEST_F(WindowModel, FindStringExactFindsWhatVisitingEveryItemFindsFromEveryStart) {
  WithForm([](Window dialog) {
    Window list = GetDlgItem(dialog, 301);
    // Runs of one name in several spellings at the front, the middle and the end of the list.
    for (const char* name : {"m/x", "A", "a", "M/X", "z", "b", "m/X", "Z", "a", "m/x", "c", "z", "M/x"}) {
      Send(list, LbAddString, 0, name);
    }
    const std::vector<std::string> items = Items(list);
    const intptr_t count = static_cast<intptr_t>(items.size());
    // Besides the names in the list, the texts include a prefix of one ("m"), an extension of one
    // ("m/x/"), and names that sort before and after every item ("0" and "zz"), where a search by
    // halves would go wrong at the edges.
    for (const char* text : {"a", "M/x", "z", "b", "c", "m", "m/x/", "0", "zz"}) {
      // Starting at -2 and stopping at count + 1 covers two values outside the list on either side
      // as well as each valid index.
      for (intptr_t start = -2; start <= count + 1; ++start) {
        EXPECT_EQ(Send(list, LbFindStringExact, static_cast<WParam>(start), text),
                  FindByVisitingEveryItem(items, start, text))
            << start << " " << text;
      }
    }
  });
}

// A list box's items as a plain sorted array holds them: a name goes after every name that
// sorts before or equal to it, ASCII letters folded to lower case, other bytes by their value.
struct SortedItems {
  struct Item {
    std::string text;
    bool selected;
  };
  std::vector<Item> items;

  static std::string Folded(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
  }
  // Walks back from the end while the new name is smaller, so it stops behind the last name that
  // is less than or equal to it and equal names keep the order they came in. Returns that index,
  // as LbAddString should. A new item is unselected.
  LResult Add(const std::string& text) {
    const std::string key = Folded(text);
    size_t at = items.size();
    while (at > 0 && key < Folded(items[at - 1].text)) --at;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), Item{text, false});
    return static_cast<LResult>(at);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Item& item : items) texts.push_back(item.text);
    return texts;
  }
};

// Orders in which an archive's names reach the list box, each of `count` names.
std::vector<std::string> NamesInOrder(const std::string& order, int count) {
  // The seed is fixed, so the shuffled orders and random spellings are repeated on each run and a
  // failure can be reproduced.
  std::mt19937 pick(20000);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[64];
    // The numbers are padded with zeros, so sorting by text agrees with the order of i: 4999
    // becomes "p049/f04999.txt".
    std::snprintf(name, sizeof name, "p%03d/f%05d.txt", i / 100, i);
    names.push_back(name);
  }
  if (order == "sorted") return names;
  if (order == "reversed") return std::vector<std::string>(names.rbegin(), names.rend());
  if (order == "sorted for whole blocks, the rest reversed") {
    // The first 16 * 128 = 2048 names stay in order and the rest is reversed; of 5000 names that
    // is the last 2952. `count` must be at least 2048, or the start of the range would lie past
    // the end.
    std::reverse(names.begin() + 16 * ListBlockCapacity, names.end());
    return names;
  }
  if (order == "random") {
    std::shuffle(names.begin(), names.end(), pick);
    return names;
  }
  if (order == "folders in random order, names in each reversed") {
    std::vector<int> folders;
    for (int f = 0; f * 100 < count; ++f) folders.push_back(f);
    std::shuffle(folders.begin(), folders.end(), pick);
    std::vector<std::string> out;
    for (int f : folders) {
      // Each folder holds 100 names, taken from last to first; the minimum keeps a last folder
      // that is only part full inside `names`.
      for (int i = std::min(count, f * 100 + 100) - 1; i >= f * 100; --i) out.push_back(names[i]);
    }
    return out;
  }
  if (order == "halves interleaved") {
    std::vector<std::string> out;
    // For 5000 names the order is 0, 2500, 1, 2501 and so on, so items go alternately to two
    // places in the list. An odd count would lose its last name.
    for (int i = 0; i < count / 2; ++i) {
      out.push_back(names[i]);
      out.push_back(names[count / 2 + i]);
    }
    return out;
  }
  // Few names in many spellings, and bytes between the cases and above ASCII: every name is
  // equal to many others ignoring case, and equal ones must keep the order they came in.
  const char* stems[] = {"a/b", "A_b", "a[b", "a/\xc3\xa9", "Z", "z/", "", "_", "m/x.TXT"};
  // Reached by an order that matches none of the strings above, which is how "equal ignoring case"
  // is selected; a misspelt order would end up here as well.
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string name = stems[pick() % (sizeof stems / sizeof stems[0])];
    for (char& c : name) {
      // Flipping bit 0x20 changes the case of an ASCII letter. Only letters are touched, so '[',
      // '_' and the two bytes of "\xc3\xa9" stay as they are and the name still folds to the same
      // key.
      if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && pick() % 2) c ^= 0x20;
    }
    out.push_back(name);
  }
  return out;
}

TEST_F(WindowModel, ListBoxOfThousandsOfItemsAnswersAsASortedArrayInEveryOrder) {
  const char* orders[] = {"sorted",
                          "reversed",
                          "sorted for whole blocks, the rest reversed",
                          "random",
                          "folders in random order, names in each reversed",
                          "halves interleaved",
                          "equal ignoring case"};
  for (const char* order : orders) {
    SCOPED_TRACE(order);
    WithForm([&](Window dialog) {
      Window list = GetDlgItem(dialog, 301);
      std::mt19937 pick(7);
      SortedItems model;
      // 5000 items need at least 40 blocks of 128. The storage check further down allows 2 * (5000
      // + 128) = 10256 slots counted in whole blocks, which is 80 blocks, so blocks must stay
      // about half full on average.
      const std::vector<std::string> names = NamesInOrder(order, 5000);
      // Compares count, texts in order, each selection flag and the selected total with the
      // reference. An ASSERT in here leaves only this lambda, so the test goes on after a failure.
      const auto expectSameItems = [&] {
        ASSERT_EQ(SendMessageA(list, LbGetCount, 0, 0), static_cast<LResult>(model.items.size()));
        ASSERT_EQ(Items(list), model.Texts());
        LResult selected = 0;
        for (size_t i = 0; i < model.items.size(); ++i) {
          ASSERT_EQ(SendMessageA(list, LbGetSel, i, 0), model.items[i].selected ? 1 : 0) << i;
          selected += model.items[i].selected ? 1 : 0;
        }
        EXPECT_EQ(SendMessageA(list, LbGetSelCount, 0, 0), selected);
      };
      for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(Send(list, LbAddString, 0, names[i].c_str()), model.Add(names[i])) << names[i];
        // Selected items keep their selection while later items arrive around them.
        if (i % 7 == 0) {
          // The new name is already in the reference, so it holds at least one item and the
          // remainder is a valid index. Three draws in four select the item and the fourth clears
          // it, so both changes are mixed in with the adds.
          const size_t item = pick() % model.items.size();
          const bool select = pick() % 4 != 0;
          ASSERT_EQ(SendMessageA(list, LbSetSel, select, static_cast<LParam>(item)), 0);
          model.items[item].selected = select;
        }
        // Full comparisons cost a pass over the list, so they are made only after the 1000th,
        // 2000th and so on up to the 5000th item.
        if (i % 1000 == 999) expectSameItems();
      }
      expectSameItems();
      const intptr_t count = static_cast<intptr_t>(model.items.size());
      const std::vector<std::string> texts = model.Texts();
      // Items found by their own text from starts around them, in an order unlike the list's.
      for (int probe = 0; probe < 200; ++probe) {
        const intptr_t at = static_cast<intptr_t>(pick() % model.items.size());
        const std::string& text = texts[static_cast<size_t>(at)];
        for (intptr_t start : {intptr_t{-1}, intptr_t{0}, at - 1, at, at + 1, count - 1, count,
                               static_cast<intptr_t>(pick() % count)}) {
          // The expected index comes from the reference search and need not be `at`: when other
          // items equal the text ignoring case, the nearest one after `start` wins.
          ASSERT_EQ(Send(list, LbFindStringExact, static_cast<WParam>(start), text.c_str()),
                    FindByVisitingEveryItem(texts, start, text))
              << start << " " << text;
        }
        ASSERT_EQ(SendMessageA(list, LbGetTextLen, at, 0), static_cast<LResult>(text.size()));
      }
      for (const char* absent : {"p000", "p049/f04999.txt/", "q", "a/bb", "\x7f"}) {
        EXPECT_EQ(Send(list, LbFindStringExact, static_cast<WParam>(-1), absent),
                  FindByVisitingEveryItem(texts, -1, absent))
            << absent;
      }
      // Storage stays within twice what the items fill, whatever the order.
      EXPECT_LE(list->blockCount * ListBlockCapacity, 2 * (count + ListBlockCapacity));
      SendMessageA(list, LbSetSel, 1, -1);
      for (SortedItems::Item& item : model.items) item.selected = true;
      expectSameItems();
      // After thousands of items the list is emptied and used again, which shows that nothing of
      // the old blocks remains: the next item goes to index 0 and is the only one read back.
      SendMessageA(list, LbResetContent, 0, 0);
      EXPECT_EQ(SendMessageA(list, LbGetCount, 0, 0), 0);
      EXPECT_EQ(SendMessageA(list, LbGetSelCount, 0, 0), 0);
      EXPECT_EQ(Send(list, LbAddString, 0, "again"), 0);
      EXPECT_EQ(Items(list), std::vector<std::string>{"again"});
    });
  }
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST_F(WindowModel, GetDlgItemTextCopiesAtMostCapacityLessOneAndANul) {
  struct Case {
    size_t length;
    int capacity;
    uint32_t copied;
  };
  // The capacity counts the NUL. A text of 255 just fits in 256, one of 300 is cut to 255, and a
  // capacity of 1 leaves room for the NUL alone.
  const Case cases[] = {{300, 256, 255}, {255, 256, 255}, {254, 256, 254}, {100, 80, 79},
                        {79, 80, 79},    {0, 80, 0},      {5, 1, 0}};
  for (const Case& c : cases) {
    WithForm([&](Window dialog) {
      std::string text(c.length, 'x');
      // Letters that change from one position to the next show a copy that begins at the wrong
      // place, which a run of one letter would hide.
      for (size_t i = 0; i < c.length; ++i) text[i] = static_cast<char>('a' + i % 26);
      Send(GetDlgItem(dialog, 101), WmSetText, 0, text.c_str());
      // One byte more than the capacity that is passed on, filled with '#'. The last byte must
      // still be '#' afterwards, and reading the buffer as a string works only if the NUL was
      // written within the capacity.
      std::vector<char> buffer(static_cast<size_t>(c.capacity) + 1, '#');
      EXPECT_EQ(GetDlgItemTextA(dialog, 101, buffer.data(), c.capacity), c.copied);
      EXPECT_EQ(std::string(buffer.data()), text.substr(0, c.copied));
      EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], '#') << "wrote past the capacity";
    });
  }
}

TEST_F(WindowModel, SetTextReplacesControlTextAndCaption) {
  WithForm([](Window dialog) {
    EXPECT_EQ(Send(GetDlgItem(dialog, 103), WmSetText, 0, "line 1\r\nline 2"), 1);
    EXPECT_STREQ(GetDlgItem(dialog, 103)->text, "line 1\r\nline 2");
    Send(dialog, WmSetText, 0, "Other");
    EXPECT_STREQ(dialog->text, "Other");
    char buffer[8];
    // An id that no control has copies nothing and returns 0, but must still leave an empty
    // string, so that a caller who ignores the result does not read an uninitialised buffer.
    EXPECT_EQ(GetDlgItemTextA(dialog, 555, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
  });
}

// ---------------------------------------------------------------------------------------------
// Keys and commands

TEST_F(WindowModel, EnterEscAndButtonsSendTheirCommands) {
  struct Case {
    const char* dialog;
    std::vector<KeyEvent> keys;
    std::vector<int> commands;
  };
  // In the fifth case two Tabs lead from check box 401 over button 6 to button 2, and Enter gives
  // 2: a focused push button goes before the default one. With the focus on the check box, Enter
  // gives the default's 6 instead.
  const Case cases[] = {
      {"FORM", {Press(KeyCode::Enter)}, {1}},  // no default button: IdOk
      {"FORM", {Press(KeyCode::Escape)}, {2}},
      {"ASK", {Press(KeyCode::Enter)}, {IdYes}},  // focus on the check box: the default button
      {"ASK", {Press(KeyCode::Escape)}, {2}},
      {"ASK", {Press(KeyCode::Tab), Press(KeyCode::Tab), Press(KeyCode::Enter)}, {2}},
      {"ASK", {Press(KeyCode::Tab), Character(" ")}, {IdYes}},
      {"ASK", {Character(" "), Press(KeyCode::Enter)}, {401, IdYes}},
      {"FORM", {Character("x", true)}, {2}},  // Alt+mnemonic in an edit field
  };
  for (const Case& c : cases) {
    SetUp();
    handlers[c.dialog] = EndsOnButtons;
    keys.assign(c.keys.begin(), c.keys.end());
    RunDialog(c.dialog);
    EXPECT_EQ(commands, c.commands) << c.dialog;
  }
}

TEST_F(WindowModel, TabAndBackTabVisitTabStopsInTemplateOrder) {
  std::vector<int> focused;
  handlers["FORM"] = [&](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
    if (message == WmCommand) {
      focused.push_back(dialog->focus ? dialog->focus->id : 0);
      // Nine reports are expected, seven for the Tabs and two for the BackTabs. Until then the
      // handler ignores Escape's command, so the dialog stays open between moves.
      if (focused.size() == 9) EndDialog(dialog, 0);
    }
    return 0;
  };
  // Each move is followed by Escape, whose command reports where the focus is.
  for (int i = 0; i < 7; ++i) {
    keys.push_back(Press(KeyCode::Tab));
    keys.push_back(Press(KeyCode::Escape));
  }
  keys.push_back(Press(KeyCode::BackTab));
  keys.push_back(Press(KeyCode::Escape));
  keys.push_back(Press(KeyCode::BackTab));
  keys.push_back(Press(KeyCode::Escape));
  RunDialog("FORM");
  // Starting from 101, six Tabs reach button 2 and the seventh wraps to 101, skipping label 100.
  // The two BackTabs then wrap the other way, to 2 and on to 1.
  EXPECT_EQ(focused, (std::vector<int>{102, 103, 301, 401, 1, 2, 101, 2, 1}));
}

TEST_F(WindowModel, MnemonicsPressButtonsToggleCheckBoxesAndStaticsFocusTheNextTabStop) {
  struct Case {
    std::vector<KeyEvent> keys;
    std::vector<int> commands;
    bool checked;
    int focus;
  };
  // Focus starts in edit 101; three BackTabs reach the check box 401 (101, 2, 1, 401).
  const KeyEvent back = Press(KeyCode::BackTab);
  const Case cases[] = {
      // In an edit field a plain letter is typed; Alt presses.
      {{Character("g")}, {}, false, 101},
      {{Character("G", true)}, {1}, false, 1},
      // Outside an edit field the letter alone is enough, in either case.
      {{back, back, back, Character("T")}, {401}, true, 401},
      {{back, back, back, Character("t"), Character("t")}, {401, 401}, false, 401},
      {{back, back, back, Character(" ")}, {401}, true, 401},
      {{back, back, Character("t")}, {401}, true, 401},  // from a button
      // A label's mnemonic moves to the tab stop after it.
      {{back, back, back, Character("n")}, {}, false, 101},
      // Not a mnemonic: nothing happens.
      {{back, back, back, Character("q")}, {}, false, 401},
  };
  for (const Case& c : cases) {
    SetUp();
    const FormOutcome outcome = RunFormToCancel(c.keys);
    std::vector<int> expected = c.commands;
    expected.push_back(IdCancel);
    EXPECT_EQ(outcome.commands, expected);
    EXPECT_EQ(outcome.checked, c.checked);
    EXPECT_EQ(outcome.focus, c.focus);
  }
}

TEST_F(WindowModel, EditFieldsTakeTextAndEditingKeys) {
  struct Case {
    std::vector<KeyEvent> keys;
    const char* text;
  };
  // "ì" is two bytes, and the caret has to step over both. In the second case two Lefts put the
  // caret between "a" and "ì", so Backspace removes "a"; in the third, Delete at the same place
  // removes "ì" whole.
  const Case cases[] = {
      {{Character("a"), Character("b"), Character("c")}, "abc"},
      {{Character("a"), Character("ì"), Character("b"), Press(KeyCode::Left),
        Press(KeyCode::Left), Press(KeyCode::Backspace)}, "ìb"},
      {{Character("a"), Character("ì"), Character("b"), Press(KeyCode::Left),
        Press(KeyCode::Left), Press(KeyCode::Delete)}, "ab"},
      {{Character("b"), Press(KeyCode::Home), Character("a"), Press(KeyCode::End),
        Character("c")}, "abc"},
      {{Character("x"), Press(KeyCode::Right), Press(KeyCode::Backspace), Press(KeyCode::Backspace)},
       ""},
      {{Character("x"), Character("y"), Press(KeyCode::ClearField), Character("z")}, "z"},
      {{Character(" "), Character("&")}, " &"},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string text;
    handlers["FORM"] = [&](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
      if (message == WmInitDialog) Send(GetDlgItem(dialog, 101), WmSetText, 0, "");
      if (message == WmCommand) {
        char buffer[64];
        GetDlgItemTextA(dialog, 101, buffer, sizeof buffer);
        text = buffer;
        EndDialog(dialog, 0);
      }
      return 0;
    };
    keys.assign(c.keys.begin(), c.keys.end());
    keys.push_back(Press(KeyCode::Enter));
    RunDialog("FORM");
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(WindowModel, LimitTextRefusesTypingPastTheLimitButNeverCutsTheProgramsText) {
  struct Case {
    const char* what;
    WParam limit;
    const char* programText;
    std::vector<KeyEvent> keys;
    const char* text;
  };
  // The limit counts bytes. With "ab" typed and a limit of 3, the two bytes of "\xC3\xAC" would
  // make 4, so neither is taken. With "abcdef" already over the limit, typing is refused but
  // Backspace still works.
  const Case cases[] = {
      {"typing stops at the limit", 3, "", {Character("a"), Character("b"), Character("c"),
                                            Character("d")}, "abc"},
      {"a character that would pass it is refused whole", 3, "",
       {Character("a"), Character("b"), Character("\xC3\xAC")}, "ab"},
      {"room made by Backspace can be typed into", 3, "",
       {Character("a"), Character("b"), Character("c"), Press(KeyCode::Backspace),
        Character("d"), Character("e")}, "abd"},
      {"the program's longer text stays whole", 3, "abcdef",
       {Character("x"), Press(KeyCode::Backspace)}, "abcde"},
      {"0 is the largest limit", 0, "", {Character("a"), Character("b"), Character("c"),
                                         Character("d")}, "abcd"},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string text;
    handlers["FORM"] = [&](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
      Window field = GetDlgItem(dialog, 101);
      if (message == WmInitDialog) {
        // The limit is set before the text, so storing the six bytes of "abcdef" under a limit of
        // 3 proves that the limit does not apply to WmSetText.
        SendMessageA(field, EmLimitText, c.limit, 0);
        Send(field, WmSetText, 0, c.programText);
      }
      if (message == WmCommand) {
        text = field->text;
        EndDialog(dialog, 0);
      }
      return 0;
    };
    keys.assign(c.keys.begin(), c.keys.end());
    keys.push_back(Press(KeyCode::Enter));
    RunDialog("FORM");
    EXPECT_EQ(text, c.text) << c.what;
  }
}

TEST_F(WindowModel, ReadOnlyEditIgnoresTypingAndScrollsItsLines) {
  int firstLine = -1;
  std::string text;
  handlers["FORM"] = [&](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
    Window licence = GetDlgItem(dialog, 103);
    if (message == WmInitDialog) {
      Send(licence, WmSetText, 0, "1\n2\n3\n4\n5\n6");
      // Down goes to the focused control, and the focus would otherwise be in edit 101, so the
      // text field needs it here.
      SetFocus(licence);
    }
    if (message == WmCommand) {
      firstLine = licence->firstLine;
      text = licence->text;
      EndDialog(dialog, 0);
    }
    return 0;
  };
  // 24 units are 3 lines: six lines scroll to 3 at most.
  for (KeyCode code : {KeyCode::Down, KeyCode::Down, KeyCode::PageDown, KeyCode::Down,
                       KeyCode::Backspace, KeyCode::ClearField}) {
    keys.push_back(Press(code));
  }
  keys.push_back(Character("x"));
  keys.push_back(Press(KeyCode::Enter));
  RunDialog("FORM");
  EXPECT_EQ(firstLine, 3);
  EXPECT_EQ(text, "1\n2\n3\n4\n5\n6");
}

TEST_F(WindowModel, ScrollingTextTakesPageKeysAndTheWheelWhateverHasTheFocus) {
  const struct {
    int focus;  // control id given the focus
    std::vector<KeyCode> pressed;
    int firstLine;
  } cases[] = {
      // 24 units are 3 lines: a page is 2.
      {101, {KeyCode::PageDown}, 2},
      {101, {KeyCode::PageDown, KeyCode::PageDown, KeyCode::PageUp}, 2},
      {101, {KeyCode::WheelDown}, WheelLines},
      {101, {KeyCode::WheelDown, KeyCode::WheelDown, KeyCode::WheelUp}, WheelLines},
      {301, {KeyCode::PageDown}, 2},  // a list box would take it for its caret otherwise
      {1, {KeyCode::WheelDown, KeyCode::PageDown}, WheelLines + 2},
  };
  for (const auto& c : cases) {
    SetUp();
    // None of these starts at a value the test expects, so a handler that never receives its
    // command fails the checks instead of passing by chance.
    int firstLine = -1, focus = -1, caretItem = -1;
    handlers["FORM"] = [&](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
      Window text = GetDlgItem(dialog, 103);
      if (message == WmInitDialog) {
        // Twelve lines with three shown let the top line go as far as 9. The largest position in
        // the table is 6, so the end of the text never hides a wrong step.
        Send(text, WmSetText, 0, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
        // With three items, a list box that took PageDown for itself would move its caret away
        // from item 0, which is checked at the end.
        Send(GetDlgItem(dialog, 301), LbAddString, 0, "a");
        Send(GetDlgItem(dialog, 301), LbAddString, 0, "b");
        Send(GetDlgItem(dialog, 301), LbAddString, 0, "c");
        SetFocus(GetDlgItem(dialog, c.focus));
      }
      if (message == WmCommand) {
        firstLine = text->firstLine;
        focus = dialog->focus->id;
        caretItem = GetDlgItem(dialog, 301)->caretItem;
        EndDialog(dialog, 0);
      }
      return 0;
    };
    for (KeyCode code : c.pressed) keys.push_back(Press(code));
    keys.push_back(Press(KeyCode::Escape));
    RunDialog("FORM");
    EXPECT_EQ(firstLine, c.firstLine) << "focus " << c.focus;
    EXPECT_EQ(focus, c.focus) << "the focus moved";
    EXPECT_EQ(caretItem, 0) << "the list box took a key";
  }
}

TEST_F(WindowModel, OnAScreenAFrontEndSetADialogGrowsAndItsScrollingTextTakesTheRows) {
  // FORM is 100 units tall: a window of 232 pixels. Its scrolling text (103) ends at 60 units.
  const struct {
    int screenHeight;  // pixels
    int grown;         // units
  } cases[] = {
      {400, 80},  // ten rows to spare
      {248, 8},   // one row
      {240, 0},   // half a row: whole rows only
      {232, 0},   // an exact fit
      {100, 0},   // a screen too small: the dialog is not cut
  };
  // The spare height is cut to whole rows of 16 pixels, each worth 8 units: 400 - 232 = 168 pixels
  // make ten rows, or 80 units, while 240 leaves only 8 pixels and so nothing.
  for (const auto& c : cases) {
    SetUp();
    // Must come after SetUp, which puts the default screen back, and before the dialog opens, when
    // the growth is decided. A height of 400 equals the default but still lets the dialog grow,
    // because it was set explicitly.
    SetVirtualScreen(640, c.screenHeight);
    WithForm([&](Window dialog) {
      EXPECT_EQ(dialog->cy, 100 + c.grown) << c.screenHeight;
      for (int i = 0; i < dialog->controlCount; ++i) {
        const WindowObject& control = dialog->controls[i];
        const ControlTemplate& source = formControls[i];
        // Controls that start at or under the text's lower edge, 36 + 24 = 60 units, move down by
        // the rows gained; those above it or beside it keep their place. Only 103 changes its
        // height.
        const bool below = source.y >= 60;
        EXPECT_EQ(control.y, source.y + (below ? c.grown : 0)) << c.screenHeight << " " << source.id;
        EXPECT_EQ(control.cy, source.cy + (source.id == 103 ? c.grown : 0)) << c.screenHeight;
      }
    });
  }
}

TEST_F(WindowModel, PasswordFieldKeepsTheTypedText) {
  std::string text;
  handlers["FORM"] = [&](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
    if (message == WmInitDialog) SetFocus(GetDlgItem(dialog, 102));
    if (message == WmCommand) {
      char buffer[80];
      GetDlgItemTextA(dialog, 102, buffer, sizeof buffer);
      text = buffer;
      EndDialog(dialog, 0);
    }
    return 0;
  };
  Type("s3cret");
  keys.push_back(Press(KeyCode::Enter));
  RunDialog("FORM");
  EXPECT_EQ(text, "s3cret");
}

// ---------------------------------------------------------------------------------------------
// Modal loops

TEST_F(WindowModel, NestedDialogRunsItsOwnLoopAndCanEndBothDialogs) {
  // The handler of the outer dialog is still running while the inner loop takes keys, so both
  // dialogs are open and the inner one gets its keys first.
  handlers["FORM"] = [](Window dialog, uint32_t message, WParam wParam, LParam) -> intptr_t {
    if (message == WmCommand && (wParam & 0xFFFF) == IdOk) {
      EXPECT_EQ(RunDialog("ASK"), 5);
      // The outer loop ended by the inner procedure takes no further key.
      EXPECT_TRUE(dialog->ended);
    }
    return 0;
  };
  handlers["ASK"] = [](Window dialog, uint32_t message, WParam wParam, LParam) -> intptr_t {
    if (message == WmCommand && (wParam & 0xFFFF) == IdCancel) {
      EXPECT_EQ(OpenDialogCount(), 2);
      // Ending the lower dialog only marks it. It stays usable until its own handler returns to
      // its loop, which is why `dialog->ended` can be read after the inner dialog has closed.
      EndDialog(OpenDialogAt(0), 9);
      EndDialog(dialog, 5);
    }
    return 0;
  };
  keys = {Press(KeyCode::Enter), Press(KeyCode::Enter), Press(KeyCode::Escape),
          Press(KeyCode::Escape)};
  EXPECT_EQ(RunDialog("FORM"), 9);
  // Enter (outer), Enter and Escape (inner: its Enter does not end it here), and nothing more.
  EXPECT_EQ(commands, (std::vector<int>{1, IdYes, 2}));
  // Of the four keys the last Escape is left over: a loop whose dialog has been ended must not
  // take another key.
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"open Form", "open Ask", "close Ask", "close Form"}));
}

TEST_F(WindowModel, MessageBoxWaitsForItsOwnKeyWhileADialogRuns) {
  handlers["FORM"] = [](Window dialog, uint32_t message, WParam wParam, LParam) -> intptr_t {
    if (message == WmCommand && (wParam & 0xFFFF) == IdOk) {
      const char* caption;
      const char* text;
      // A box is current only while it is shown, so nothing is reported before the first call.
      EXPECT_FALSE(CurrentMessageBox(&caption, &text));
      EXPECT_EQ(MessageBoxA(nullptr, "Errore CRC", "Errore", MbOk), IdOk);
      EXPECT_EQ(MessageBoxA(nullptr, "second", "Errore", MbOk), IdOk);
    }
    if (message == WmCommand && (wParam & 0xFFFF) == IdCancel) EndDialog(dialog, 2);
    return 0;
  };
  // The box ignores Tab and letters; Enter and Space dismiss it and reach no dialog.
  keys = {Press(KeyCode::Enter), Press(KeyCode::Tab), Character("x"), Press(KeyCode::Enter),
          Character(" "), Press(KeyCode::Escape)};
  EXPECT_EQ(RunDialog("FORM"), 2);
  EXPECT_EQ(commands, (std::vector<int>{1, 2}));
  EXPECT_EQ(log, (std::vector<std::string>{"open Form", "box Errore: Errore CRC", "box closed",
                                           "box Errore: second", "box closed", "close Form"}));
}

// No dialog is open here, so a message box must work by itself. The Enter still in the queue shows
// that no key was taken, and a null caption is shown as "Error".
TEST_F(WindowModel, MessageBoxThatNeedsNoKeyReturnsAtOnce) {
  boxWaits = false;
  keys = {Press(KeyCode::Enter)};
  EXPECT_EQ(MessageBoxA(nullptr, "text", nullptr, MbOk), IdOk);
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"box Error: text", "box closed"}));
}

TEST_F(WindowModel, EndOfInputIsEscapeThenEnterThenTheEnd) {
  struct Case {
    const char* name;
    std::vector<int> ignored;  // commands the dialog does not end on
    std::vector<int> commands;
    intptr_t result;
  };
  // No keys are queued, so the dialog receives nothing but EndOfInput. The first sends 2 and the
  // second the default button's 6. In the last case the third ends the dialog with IdCancel and
  // sends no command, so the list still has two entries.
  const Case cases[] = {
      {"ends on Escape", {}, {2}, 2},
      {"ignores Escape (a password dialog)", {2}, {2, IdYes}, IdYes},
      {"ignores both", {IdYes, 2}, {2, IdYes}, IdCancel},
  };
  for (const Case& c : cases) {
    SetUp();
    handlers["ASK"] = [&](Window dialog, uint32_t message, WParam wParam, LParam) -> intptr_t {
      int id = static_cast<int>(wParam & 0xFFFF);
      if (message == WmCommand &&
          std::find(c.ignored.begin(), c.ignored.end(), id) == c.ignored.end()) {
        EndDialog(dialog, id);
      }
      return 0;
    };
    EXPECT_EQ(RunDialog("ASK"), c.result) << c.name;
    EXPECT_EQ(commands, c.commands) << c.name;
  }
}

TEST_F(WindowModel, PeekMessageTakesOneWaitingKeyAndDispatchDeliversItToItsDialog) {
  handlers["FORM"] = [](Window dialog, uint32_t message, WParam wParam, LParam) -> intptr_t {
    if (message == WmCommand && (wParam & 0xFFFF) == IdOk) {
      // The messages are taken inside the handler of an earlier command, as a program does that
      // looks for input during long work. Dispatching calls the handler again before this call has
      // returned.
      Message taken;
      EXPECT_TRUE(PeekMessageA(&taken, nullptr, 0, 0, PmRemove));
      TranslateMessage(&taken);
      DispatchMessageA(&taken);  // Escape: IdCancel, ends the dialog
      EXPECT_TRUE(PeekMessageA(&taken, nullptr, 0, 0, PmRemove));
      DispatchMessageA(&taken);  // "ì" typed into the focused field
      // The queue still holds EndOfInput, which the front end does hand over, but the model must
      // not turn it into a message. The typed "ì" arrives although Escape has already ended the
      // dialog, because the dialog exists until its handler returns.
      EXPECT_FALSE(PeekMessageA(&taken, nullptr, 0, 0, PmRemove));
      char buffer[16];
      GetDlgItemTextA(dialog, 101, buffer, sizeof buffer);
      EXPECT_STREQ(buffer, "ì");
    }
    if (message == WmCommand && (wParam & 0xFFFF) == IdCancel) EndDialog(dialog, 2);
    return 0;
  };
  waitingKeys = {Press(KeyCode::Escape), Character("ì"), Press(KeyCode::EndOfInput)};
  keys = {Press(KeyCode::Enter)};
  EXPECT_EQ(RunDialog("FORM"), 2);
  EXPECT_EQ(commands, (std::vector<int>{1, 2}));
}

TEST_F(WindowModel, MessageForAClosedDialogIsDropped) {
  Message kept{};
  handlers["ASK"] = [&](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
    if (message == WmInitDialog) {
      EXPECT_TRUE(PeekMessageA(&kept, nullptr, 0, 0, PmRemove));
      EndDialog(dialog, 0);
    }
    return 0;
  };
  waitingKeys = {Press(KeyCode::Escape)};
  RunDialog("ASK");
  // Only what DispatchMessageA causes after the dialog has closed is to be counted. `kept` still
  // refers to the closed dialog, so the model has to recognise that and not call its procedure.
  commands.clear();
  EXPECT_EQ(DispatchMessageA(&kept), 0);
  EXPECT_TRUE(commands.empty());
  Message none;
  EXPECT_FALSE(PeekMessageA(&none, nullptr, 0, 0, PmRemove));
}

// ---------------------------------------------------------------------------------------------
// Geometry, icon

TEST_F(WindowModel, WindowRectangleFollowsDialogUnitsAndSetWindowPosMovesIt) {
  WithForm([](Window dialog) {
    EXPECT_EQ(GetSystemMetrics(SmCxScreen), 640);
    EXPECT_EQ(GetSystemMetrics(SmCyScreen), 400);
    Rect rect;
    ASSERT_TRUE(GetWindowRect(dialog, &rect));
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.top, 20);
    // 200 units at 2 pixels and a frame of 8 on each side make 416; the height is 100 * 2 and 16
    // twice, or 232.
    EXPECT_EQ(rect.right - rect.left, 200 * 2 + 16);
    EXPECT_EQ(rect.bottom - rect.top, 100 * 2 + 32);
    // SwpNoSize makes the call ignore the zero width and height, so the window keeps its 416
    // pixels.
    EXPECT_TRUE(SetWindowPos(dialog, nullptr, 100, 50, 0, 0, SwpNoSize | SwpNoZOrder));
    ASSERT_TRUE(GetWindowRect(dialog, &rect));
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.right - rect.left, 416);
    ASSERT_TRUE(GetWindowRect(GetDlgItem(dialog, 1), &rect));
    // A control's rectangle is in screen pixels: window position, then the frame, then its units
    // doubled. Button 1 at 70, 64 comes to 248, 194, so it has moved with its dialog.
    EXPECT_EQ(rect.left, 100 + 8 + 70 * 2);
    EXPECT_EQ(rect.top, 50 + 16 + 64 * 2);
  });
  handlers["ASK"] = [](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
    if (message == WmInitDialog) {
      Rect rect;  // DS_CENTER: centred on the screen
      GetWindowRect(dialog, &rect);
      // Equal margins left and right mean that the two edges add up to the screen width. ASK is
      // 396 pixels wide and lies from 122 to 518; its height of 132 runs from 134 to 266, which
      // adds up to 400.
      EXPECT_EQ(rect.left + rect.right, 640);
      EXPECT_EQ(rect.top + rect.bottom, 400);
      EndDialog(dialog, 0);
    }
    return 0;
  };
  RunDialog("ASK");
}

TEST_F(WindowModel, ClassIconIsTheProgramIconByName) {
  Icon icon = LoadIconA(ModuleInstance(0), "MainIcon");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconA(ModuleInstance(0), "Other"), nullptr);
  WithForm([&](Window dialog) {
    // The icon is set through one dialog but kept for the window class, so it is read back without
    // naming a dialog.
    SetClassLongA(dialog, GclHIcon, reinterpret_cast<LParam>(icon));
    EXPECT_EQ(DialogClassIcon(), icon);
  });
}

// ---------------------------------------------------------------------------------------------
// The program's own templates

TEST_F(WindowModel, ProgramDialogsAnswerKeysAsTheInstallerExpects) {
  SetDialogTemplateLookup(nullptr);
  struct Case {
    const char* dialog;
    std::vector<KeyEvent> keys;
    std::vector<int> commands;  // up to the one that ends the dialog
    bool checked;               // check box 401 when the dialog ended
  };
  const Case cases[] = {
      // Focus in the folder field: Enter installs, Esc leaves.
      {"MainDialog", {Press(KeyCode::Enter)}, {1}, false},
      {"MainDialog", {Press(KeyCode::Escape)}, {2}, false},
      // The field has no tab stop: Tab goes to Installa, then Esci; the label's mnemonic
      // brings the focus back to the field, whose next tab stop is Installa.
      {"MainDialog", {Press(KeyCode::Tab), Press(KeyCode::Tab), Press(KeyCode::Enter)}, {2}, false},
      {"MainDialog", {Press(KeyCode::Tab), Press(KeyCode::Tab), Character("p", true),
                      Press(KeyCode::Tab), Character(" ")}, {1}, false},
      {"MainDialog", {Character("i", true)}, {1}, false},
      // The overwrite question: Enter is Yes, Esc No, 't' ticks "yes to all".
      {"FileExist", {Press(KeyCode::Enter)}, {1}, false},
      {"FileExist", {Press(KeyCode::Escape)}, {2}, false},
      {"FileExist", {Character("t"), Press(KeyCode::Enter)}, {401, 1}, true},
      {"FileExist", {Character("t"), Character("n")}, {401, 2}, true},
      {"FileExist", {Character("s")}, {1}, false},
      // The password prompt: focus in the field, so letters are typed; Esc is only sent.
      {"PASSWD", {Character("o"), Press(KeyCode::Escape), Press(KeyCode::Enter)}, {2, 1}, false},
      {"PASSWD", {Character("o", true)}, {1}, false},
  };
  for (const Case& c : cases) {
    SetUp();
    SetDialogTemplateLookup(nullptr);
    bool checked = false;
    // The handler is stored under the name found in the template, since Dispatch looks it up by
    // that and the spelling in the table may differ in case.
    handlers[FindDialogTemplate(c.dialog)->name] = [&](Window dialog, uint32_t message,
                                                        WParam wParam, LParam) -> intptr_t {
      int id = static_cast<int>(wParam & 0xFFFF);
      std::string name = dialog->dialogTemplate->name;
      // As the installer's procedures do: the overwrite question leaves the focus alone, the
      // password prompt ignores IdCancel.
      if (message == WmInitDialog && name != "FILEEXIST") SetFocus(GetDlgItem(dialog, 101));
      if (message == WmCommand && (id == IdOk || id == IdCancel)) {
        // Returning without ending keeps the prompt open after Escape, so the next key, Enter,
        // ends it and the commands are 2 and then 1.
        if (name == "PASSWD" && id == IdCancel) return 0;
        checked = SendMessageA(GetDlgItem(dialog, 401), BmGetCheck, 0, 0) == BstChecked;
        EndDialog(dialog, id);
      }
      return 0;
    };
    keys.assign(c.keys.begin(), c.keys.end());
    RunDialog(c.dialog);
    EXPECT_EQ(commands, c.commands) << c.dialog << " " << c.keys.size();
    EXPECT_EQ(checked, c.checked) << c.dialog;
  }
}

TEST_F(WindowModel, TheStatusLineOfEachProgramDialogIsTheMainDialogsStatusControlOnly) {
  SetDialogTemplateLookup(nullptr);
  // (dialog, the id StatusLine finds, 0 for none)
  const struct {
    const char* dialog;
    int status;
  } cases[] = {{"MainDialog", StatusLineId}, {"FileExist", 0}, {"PASSWD", 0}};
  for (const auto& c : cases) {
    SetUp();
    SetDialogTemplateLookup(nullptr);
    // -1 stands for a handler that never ran, so it cannot be mistaken for 0, which means that the
    // dialog has no status line.
    int found = -1;
    handlers[FindDialogTemplate(c.dialog)->name] = [&](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
      if (message == WmInitDialog) {
        const WindowObject* status = StatusLine(dialog);
        found = status ? status->id : 0;
        EndDialog(dialog, IdOk);
      }
      return 0;
    };
    RunDialog(c.dialog);
    EXPECT_EQ(found, c.status) << c.dialog;
  }
}

TEST_F(WindowModel, FolderFieldIsReachedAgainFromEveryTabStopByItsLabelOrAClick) {
  SetDialogTemplateLookup(nullptr);
  // A click names its control by position in the template, so the folder field's id is first
  // turned into an index. ScriptWait passes that event on unchanged.
  const DialogTemplate* main = FindDialogTemplate("MainDialog");
  int field = -1;
  for (int i = 0; i < main->controlCount; ++i) {
    if (main->controls[i].id == FolderFieldId) field = i;
  }
  ASSERT_GE(field, 0);
  KeyEvent click = Press(KeyCode::Click);
  click.control = static_cast<uint16_t>(field);
  // Tab from the field visits Installa, Esci, the status line, the entry list, the licence.
  const int tabStops = 5;
  struct Way {
    const char* name;
    KeyEvent key;
    bool inEditFields;  // a plain letter is typed into an edit field instead
  };
  const Way ways[] = {
      {"Alt+P", Character("P", true), true},
      {"P", Character("P"), false},
      {"click", click, true},
  };
  // Each way back is tried from each of the five tab stops, which makes 15 runs of the dialog.
  for (const Way& way : ways) {
    for (int tabs = 1; tabs <= tabStops; ++tabs) {
      SetUp();
      SetDialogTemplateLookup(nullptr);
      int after = 0;
      handlers["MAINDIALOG"] = [&](Window dialog, uint32_t message, WParam wParam,
                                   LParam) -> intptr_t {
        if (message == WmInitDialog) SetFocus(GetDlgItem(dialog, FolderFieldId));
        if (message == WmCommand && (wParam & 0xFFFF) == IdCancel) {
          after = dialog->focus->id;
          EndDialog(dialog, IdCancel);
        }
        return 0;
      };
      for (int i = 0; i < tabs; ++i) keys.push_back(Press(KeyCode::Tab));
      keys.push_back(way.key);
      keys.push_back(Press(KeyCode::Escape));
      RunDialog("MainDialog");
      // These two stops are read-only edits. They take no typing, yet a plain letter there still
      // does not act as a mnemonic, so "P" must leave the focus where it is, while Alt+P and the
      // click work from them too.
      const bool startsInEdit = tabs == 3 || tabs == 5;  // status line, licence
      if (startsInEdit && !way.inEditFields) {
        EXPECT_NE(after, FolderFieldId) << way.name << " after " << tabs << " tabs";
      } else {
        EXPECT_EQ(after, FolderFieldId) << way.name << " after " << tabs << " tabs";
      }
      // Escape's command is the only one, so moving the focus to the field must not press a button
      // on the way.
      EXPECT_EQ(commands, std::vector<int>{IdCancel}) << way.name << " after " << tabs;
    }
  }
}

TEST_F(WindowModel, ClickPressesButtonsTogglesCheckBoxesAndFocusesFieldsAndLists) {
  struct Case {
    int index;  // in formControls
    std::vector<int> commands;
    bool checked;
    int focus;
  };
  // Index 0 is the label 100 and 99 lies beyond the eight controls; both must leave the focus in
  // 101, where the dialog opened, and send nothing.
  const Case cases[] = {
      {6, {1}, false, 1},        // push button: focused and pressed
      {5, {401}, true, 401},     // check box: focused and toggled
      {2, {}, false, 102},       // edit field
      {3, {}, false, 103},       // read-only multi-line edit
      {4, {}, false, 301},       // list box
      {0, {}, false, 101},       // a static takes nothing
      {99, {}, false, 101},      // no such control
  };
  for (const Case& c : cases) {
    SetUp();
    KeyEvent click = Press(KeyCode::Click);
    click.control = static_cast<uint16_t>(c.index);
    const FormOutcome outcome = RunFormToCancel({click});
    std::vector<int> expected = c.commands;
    expected.push_back(IdCancel);
    EXPECT_EQ(outcome.commands, expected) << c.index;
    EXPECT_EQ(outcome.checked, c.checked) << c.index;
    EXPECT_EQ(outcome.focus, c.focus) << c.index;
  }
}

TEST_F(WindowModel, ClickTakenByPeekMessageReachesItsControl) {
  handlers["FORM"] = [&](Window dialog, uint32_t message, WParam, LParam) -> intptr_t {
    if (message == WmInitDialog) {
      KeyEvent click = Press(KeyCode::Click);
      // Index 2 in formControls is edit 102. The message has to carry this index from PeekMessageA
      // to DispatchMessageA, or the focus would stay in 101.
      click.control = 2;
      waitingKeys.push_back(click);
      Message taken;
      EXPECT_TRUE(PeekMessageA(&taken, nullptr, 0, 0, PmRemove));
      DispatchMessageA(&taken);
      EXPECT_EQ(dialog->focus->id, 102);
      EndDialog(dialog, 0);
    }
    return 0;
  };
  RunDialog("FORM");
}

// ---------------------------------------------------------------------------------------------
// The text area of a control

TEST(TextArea, LosesBorderAndScrollBarColumns) {
  // The area depends on the control's size and style alone, so a zeroed object outside a dialog is
  // enough and the fixture is not needed.
  WindowObject control{};
  control.cx = 250;
  control.cy = 68;
  control.style = WsBorder | WsVScroll;
  int columns, rows;
  ControlTextArea(&control, &columns, &rows);
  // 250 units are 62 whole cells of 4; the border takes a column on each side and the scroll bar
  // one more, which leaves 59. 68 units are 8 whole rows of 8, and the border takes none of them.
  EXPECT_EQ(columns, 62 - 3);
  EXPECT_EQ(rows, 8);
  // 2 units are less than a cell in either direction, and taking off the three columns would go
  // below zero. The result is held at 1 by 1, so wrapping text to it can always advance.
  control.cx = 2;
  control.cy = 2;
  ControlTextArea(&control, &columns, &rows);
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(rows, 1);
}

}  // namespace
}  // namespace sfx
