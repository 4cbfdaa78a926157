/*
 * Plays a prepared script into the dialogs through a FrontEnd table laid over the one already
 * installed. StartScriptedFrontEnd copies the script into the single static `state` and installs
 * the table; an opening dialog fills the key queue, ScriptedWaitKey drains it, and closing that
 * dialog wipes it. Calls are passed on through `state.covered`, so the table must not be used
 * before StartScriptedFrontEnd has set it or after ScriptedShutDown has cleared it.
 */
#include "platform/posix/scripted_frontend.h"

#include <cstring>
#include <strings.h>

#include "platform/posix/frontend.h"
#include "platform/posix/text_layout.h"
#include "platform/posix/window_model.h"

namespace sfx {

namespace {

// Ctrl+U, the longest field text one character per key, and two more keys.
constexpr int MaxQueuedKeys = FolderFieldBytes + 3;

// Cleared as a whole with memset, so members have to be plain data for which all zeros means
// empty.
struct ScriptedState {
  DialogScript script;
  // Own copy of the folder text, which script.folder points to once started; the extra byte holds
  // the terminator.
  char folder[FolderFieldBytes + 1];
  const FrontEnd* covered;
  Window queuedFor;  // the dialog the queued keys answer
  KeyEvent queue[MaxQueuedKeys];
  int queued;
  // Keys from `next` up to `queued` are still to be handed out.
  int next;
  int messageBoxes;  // message boxes shown now
};

ScriptedState state;

void Queue(KeyCode code, bool alt = false, const char* text = nullptr, uint8_t length = 0) {
  // Keys beyond the capacity are dropped. The longest folder needs FolderFieldBytes keys plus
  // ClearField and Enter, which fits.
  if (state.queued == MaxQueuedKeys) return;
  KeyEvent& key = state.queue[state.queued++];
  key = KeyEvent{code, alt, length, {}};
  if (length) std::memcpy(key.text, text, length);
}

// One Character key per UTF-8 character (a malformed byte goes alone).
void QueueTyped(const char* text, uint32_t length) {
  for (uint32_t at = 0; at < length;) {
    const uint32_t end = NextCharacter(text, length, at);
    Queue(KeyCode::Character, false, text + at, static_cast<uint8_t>(end - at));
    at = end;
  }
}

bool IsTemplate(Window dialog, const char* name) {
  return dialog->dialogTemplate && strcasecmp(dialog->dialogTemplate->name, name) == 0;
}

void WipeQueue() {
  // The slots are zeroed, not just the counters, because they may hold the characters of a
  // password.
  std::memset(static_cast<void*>(state.queue), 0, sizeof state.queue);
  state.queued = state.next = 0;
  state.queuedFor = nullptr;
}

void ScriptedDialogOpened(Window dialog) {
  state.covered->dialogOpened(dialog);
  const DialogScript& script = state.script;
  // There is one queue, so opening a second dialog discards what the first had not yet taken.
  WipeQueue();
  state.queuedFor = dialog;
  if (IsTemplate(dialog, "MainDialog")) {
    if (script.folder) {
      Queue(KeyCode::ClearField);
      QueueTyped(script.folder, static_cast<uint32_t>(std::strlen(script.folder)));
    }
    if (script.install) Queue(KeyCode::Enter);
  } else if (IsTemplate(dialog, "PASSWD")) {
    if (script.hasPassword) {
      Queue(KeyCode::ClearField);
      QueueTyped(script.password, script.passwordLength);
      Queue(KeyCode::Enter);
    }
  } else if (IsTemplate(dialog, "FileExist") && script.overwrite != OverwriteAnswerScript::AskUser) {
    Queue(KeyCode::Character, true, "t", 1);
    Queue(script.overwrite == OverwriteAnswerScript::OverwriteAll ? KeyCode::Enter : KeyCode::Escape);
  }
}

void ScriptedDialogClosed(Window dialog) {
  // Another dialog's closing leaves the queue alone.
  if (state.queuedFor == dialog) WipeQueue();
  state.covered->dialogClosed(dialog);
}

void ScriptedWindowChanged(Window window, WindowChange change) { state.covered->windowChanged(window, change); }

bool ScriptedMessageBoxOpened(const char* caption, const char* text) {
  ++state.messageBoxes;
  return state.covered->messageBoxOpened(caption, text);
}

void ScriptedMessageBoxClosed() {
  --state.messageBoxes;
  state.covered->messageBoxClosed();
}

KeyEvent ScriptedWaitKey() {
  const int open = OpenDialogCount();
  // A scripted key needs all of this: no message box, a key left, and the dialog it was queued for
  // on top. Otherwise the key comes from the user, and the queue keeps its place.
  if (state.messageBoxes == 0 && state.next < state.queued && open > 0 &&
      OpenDialogAt(open - 1) == state.queuedFor) {
    KeyEvent key = state.queue[state.next];
    // The slot is cleared once copied, so a typed password does not stay behind in the queue.
    std::memset(static_cast<void*>(&state.queue[state.next]), 0, sizeof state.queue[0]);
    ++state.next;
    return key;
  }
  return state.covered->waitKey();
}

bool ScriptedPollKey(KeyEvent* key) { return state.covered->pollKey(key); }

void ScriptedShutDown() {
  // Read before the memset, which clears the pointer along with the password.
  const FrontEnd* covered = state.covered;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  if (covered) covered->shutDown();
}

void ScriptedOutcome(const char* line) { state.covered->outcome(line); }

void ScriptedProgress(uint32_t done, uint32_t total) {
  // `progress` may be null in the covered table; the other entries are called without a check.
  if (state.covered->progress) state.covered->progress(done, total);
}

// Filled by position, so the order has to follow the members of FrontEnd.
constexpr FrontEnd Scripted = {ScriptedDialogOpened,     ScriptedDialogClosed,     ScriptedWindowChanged,
                               ScriptedMessageBoxOpened, ScriptedMessageBoxClosed, ScriptedWaitKey,
                               ScriptedPollKey,          ScriptedShutDown,         ScriptedOutcome,
                               ScriptedProgress};

}  // namespace

void StartScriptedFrontEnd(const DialogScript& script) {
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  state.script = script;
  if (script.folder) {
    const size_t length = std::strlen(script.folder);
    // A longer folder is cut to what the field takes; the memset above has already supplied the
    // terminator.
    const size_t kept = length < FolderFieldBytes ? length : FolderFieldBytes;
    std::memcpy(state.folder, script.folder, kept);
    state.script.folder = state.folder;
  }
  // Comes last, so that the script is complete before a call can arrive.
  state.covered = LayerFrontEnd(&Scripted);
}

}  // namespace sfx
