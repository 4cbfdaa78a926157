#include "platform/posix/plain_frontend.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/frontend.h"
#include "platform/posix/key_hints.h"
#include "platform/posix/outcome.h"
#include "platform/posix/text_layout.h"
#include "platform/posix/window_model.h"

namespace sfx {

namespace {

struct PlainState {
  // Input: a descriptor, or a copied buffer when `keys` is not null.
  int inputFd;
  char* keys;
  size_t keyLength;
  size_t keyPosition;
  int pendingByte;     // a byte read but not yet used, or -1
  bool afterReturn;    // the last byte was CR: an LF right after it is the same Enter
  bool inputEnded;
  // Output: a descriptor, or `sink` when it is not null.
  int outputFd;
  PlainOutputSink sink;
  void* sinkContext;
  // Prompts: the terminal they go to (standard error), or -1 for none; the keys that type
  // ClearField there, or null when it cannot be typed.
  int promptFd;
  const char* clearKeys;
};

PlainState plain = {-1, nullptr, 0, 0, -1, false, true, -1, nullptr, nullptr, -1, nullptr};

void WriteBytes(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nobody reads the output any more; the install goes on
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

void WriteAll(const char* bytes, size_t length) {
  if (plain.sink) {
    plain.sink(plain.sinkContext, bytes, length);
    return;
  }
  WriteBytes(plain.outputFd, bytes, length);
}

// `prefix`, `text`, `suffix` and '\n' as one line, `*length` bytes (free() it); nothing in them
// reaches the output as a control character.
char* ShownLine(const char* prefix, const char* text, uint32_t textLength, const char* suffix,
                size_t* length) {
  const uint32_t prefixLength = static_cast<uint32_t>(std::strlen(prefix));
  const uint32_t suffixLength = static_cast<uint32_t>(std::strlen(suffix));
  const size_t room = 3 * (static_cast<size_t>(prefixLength) + textLength + suffixLength) + 1;
  char* line = static_cast<char*>(std::malloc(room));
  if (!line) std::abort();
  size_t used = AppendShown(line, prefix, prefixLength);
  used += AppendShown(line + used, text, textLength);
  used += AppendShown(line + used, suffix, suffixLength);
  line[used++] = '\n';
  *length = used;
  return line;
}

// Writes a shown line (ShownLine) to the output in one write.
void WriteLine(const char* prefix, const char* text, uint32_t textLength, const char* suffix) {
  // Without an output (--quiet) a line would cost a system call per entry for nobody.
  if (!plain.sink && plain.outputFd < 0) return;
  size_t length;
  char* line = ShownLine(prefix, text, textLength, suffix, &length);
  WriteAll(line, length);
  std::free(line);
}

int ReadByte() {
  if (plain.pendingByte >= 0) {
    int byte = plain.pendingByte;
    plain.pendingByte = -1;
    return byte;
  }
  if (plain.inputEnded) return -1;
  if (plain.keys) {
    if (plain.keyPosition < plain.keyLength) {
      return static_cast<unsigned char>(plain.keys[plain.keyPosition++]);
    }
  } else {
    // One byte at a time: what a dialog does not ask for stays unread.
    for (;;) {
      unsigned char byte;
      ssize_t got = read(plain.inputFd, &byte, 1);
      if (got == 1) return byte;
      if (got < 0 && errno == EINTR) continue;
      break;
    }
  }
  plain.inputEnded = true;
  return -1;
}

KeyEvent Key(KeyCode code) { return KeyEvent{code, false, 0, {}}; }

// True when reading the next byte would wait for the user: none is there yet.
bool InputWouldWait() {
  if (plain.keys || plain.inputEnded || plain.pendingByte >= 0) return false;
  struct pollfd input = {plain.inputFd, POLLIN, 0};
  return poll(&input, 1, 0) == 0;
}

// A text that grows by appending; the prompt is built in one.
struct Growing {
  char* bytes;
  size_t length;
};

void Add(Growing* text, const char* bytes, size_t length) {
  char* grown = static_cast<char*>(std::realloc(text->bytes, text->length + length + 1));
  if (!grown) std::abort();
  std::memcpy(grown + text->length, bytes, length);
  text->bytes = grown;
  text->length += length;
  text->bytes[text->length] = '\0';
}

void Add(Growing* text, const char* nul) { Add(text, nul, std::strlen(nul)); }

void AddLabel(Growing* text, const WindowObject* control) {
  LabelText label = StripMnemonic(control->text, control->textLength);
  Add(text, label.bytes, label.length);
  FreeLabel(&label);
}

// What the dialog waits for: the field being typed into (its label, or the dialog's caption,
// and its text unless it is a password), or else the dialog's caption, the file it asks about
// and the focused button as the terminal draws it.
void AddWaitingFor(Growing* prompt, const WindowObject* dialog) {
  const WindowObject* focus = dialog->focus;
  if (KeysThatAct(dialog).typing) {
    const WindowObject* label = LabelOf(focus);
    if (label) {
      AddLabel(prompt, label);
    } else {
      Add(prompt, dialog->text, dialog->textLength);
    }
    if (!(focus->style & EsPassword)) {
      Add(prompt, " ");
      Add(prompt, focus->text, focus->textLength);
    }
    return;
  }
  Add(prompt, dialog->text, dialog->textLength);
  if (dialog->subject) {
    Add(prompt, " ");
    Add(prompt, dialog->subject);
  }
  if (IsCheckBox(focus)) {
    Add(prompt, focus->checked ? ": [x] " : ": [ ] ");
    AddLabel(prompt, focus);
  } else if (IsPushButton(focus)) {
    Add(prompt, ": <");
    AddLabel(prompt, focus);
    Add(prompt, ">");
  }
}

// The prompt of the topmost dialog, on its own line: what it waits for, then the keys that act.
void WritePrompt() {
  int count = OpenDialogCount();
  if (count == 0) return;
  const WindowObject* dialog = OpenDialogAt(count - 1);
  Growing prompt = {nullptr, 0};
  AddWaitingFor(&prompt, dialog);
  HintLine hints = DialogHints(dialog, HintKeys::Plain, plain.clearKeys);
  Add(&prompt, "  [");
  Add(&prompt, hints.bytes, hints.length);
  Add(&prompt, "]");
  size_t length;
  char* line = ShownLine("", prompt.bytes, static_cast<uint32_t>(prompt.length), "", &length);
  WriteBytes(plain.promptFd, line, length);
  std::free(line);
  // The field's text may be a folder the user typed: wiped like every other copy of it.
  explicit_bzero(prompt.bytes, prompt.length);
  std::free(prompt.bytes);
}

KeyEvent PlainWaitKey() {
  if (plain.promptFd >= 0 && InputWouldWait()) WritePrompt();
  for (;;) {
    int byte = ReadByte();
    if (byte < 0) return Key(KeyCode::EndOfInput);
    bool afterReturn = plain.afterReturn;
    plain.afterReturn = byte == '\r';
    if (byte == '\n' && afterReturn) continue;
    KeyCode code;
    if (KeyForByte(static_cast<unsigned char>(byte), &code)) return Key(code);
    if (byte < 0x20) continue;
    int more = ContinuationCount(static_cast<unsigned char>(byte));
    if (more < 0) continue;
    KeyEvent key = Key(KeyCode::Character);
    key.text[0] = static_cast<char>(byte);
    key.length = 1;
    while (more-- > 0) {
      int next = ReadByte();
      if (next < 0x80 || next > 0xBF) {
        // A broken sequence is dropped; the byte that broke it is read again on its own.
        if (next >= 0) plain.pendingByte = next;
        key.length = 0;
        break;
      }
      key.text[key.length++] = static_cast<char>(next);
    }
    if (key.length > 0) return key;
  }
}

bool PlainPollKey(KeyEvent*) { return false; }

void PlainDialogOpened(Window dialog) {
  WriteLine("== ", dialog->text, dialog->textLength, " ==");
}

void PlainDialogClosed(Window) {}

// Read-only edits and static labels show what the program puts there; a password never.
bool ShowsProgramText(const WindowObject* control) {
  if (control->isDialog || (control->style & EsPassword)) return false;
  if (control->controlClass == ControlClass::Static) return true;
  return control->controlClass == ControlClass::Edit && (control->style & EsReadOnly);
}

void PlainWindowChanged(Window window, WindowChange change) {
  if (change != WindowChange::ProgramText || !ShowsProgramText(window)) return;
  uint32_t offset = 0, start, length;
  while (NextWrappedLine(window->text, window->textLength, INT_MAX, &offset, &start, &length)) {
    WriteLine("", window->text + start, length, "");
  }
}

bool PlainMessageBoxOpened(const char* caption, const char* text) {
  size_t captionLength = std::strlen(caption);
  char* prefix = static_cast<char*>(std::malloc(captionLength + 4));
  if (!prefix) std::abort();
  prefix[0] = '[';
  std::memcpy(prefix + 1, caption, captionLength);
  std::memcpy(prefix + 1 + captionLength, "] ", 3);
  WriteLine(prefix, text, static_cast<uint32_t>(std::strlen(text)), "");
  std::free(prefix);
  return false;
}

void PlainMessageBoxClosed() {}

// The key script may hold a password: it is wiped before it is freed.
void PlainShutDown() {
  if (plain.keys) explicit_bzero(plain.keys, plain.keyLength);
  std::free(plain.keys);
  plain = PlainState{-1, nullptr, 0, 0, -1, false, true, -1, nullptr, nullptr, -1, nullptr};
}

// The outcome goes to standard error, apart from the transcript a script may be reading; on a
// buffer it ends the transcript.
void PlainOutcome(const char* line) {
  if (!plain.sink) {
    WriteOutcomeLine(STDERR_FILENO, line);
    return;
  }
  plain.sink(plain.sinkContext, line, std::strlen(line));
  plain.sink(plain.sinkContext, "\n", 1);
}

const FrontEnd plainFrontEnd = {PlainDialogOpened,     PlainDialogClosed, PlainWindowChanged,
                                PlainMessageBoxOpened, PlainMessageBoxClosed, PlainWaitKey,
                                PlainPollKey,          PlainShutDown,         PlainOutcome};

// The keys a person presses for ClearField on `inputFd`. A terminal that edits lines itself
// (canonical mode) takes Ctrl+U as its own "erase the line" and the byte never arrives; its
// literal-next key (Ctrl+V) before it lets it through. Null when nothing lets it through.
const char* ClearFieldKeys(int inputFd) {
  struct termios modes;
  if (!isatty(inputFd) || tcgetattr(inputFd, &modes) != 0 || !(modes.c_lflag & ICANON) ||
      modes.c_cc[VKILL] != 0x15) {
    return "Ctrl+U";
  }
  return (modes.c_lflag & IEXTEN) && modes.c_cc[VLNEXT] == 0x16 ? "Ctrl+V Ctrl+U" : nullptr;
}

}  // namespace

void StartPlainFrontEnd(int inputFd, int outputFd) {
  SetFrontEnd(nullptr);
  int promptFd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
  plain = PlainState{inputFd, nullptr, 0,        0,       -1,       false,
                     false,   outputFd, nullptr, nullptr, promptFd, ClearFieldKeys(inputFd)};
  SetFrontEnd(&plainFrontEnd);
}

void StartPlainFrontEndOnBuffer(const char* keys, size_t length, PlainOutputSink sink,
                                void* context) {
  SetFrontEnd(nullptr);
  char* copy = static_cast<char*>(std::malloc(length ? length : 1));
  if (!copy) std::abort();
  if (length) std::memcpy(copy, keys, length);
  plain = PlainState{-1, copy, length, 0, -1, false, false, -1, sink, context, -1, nullptr};
  SetFrontEnd(&plainFrontEnd);
}

}  // namespace sfx
