#include "platform/posix/plain_frontend.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string.h>
#include <unistd.h>

#include "platform/posix/frontend.h"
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
};

PlainState plain = {-1, nullptr, 0, 0, -1, false, true, -1, nullptr, nullptr};

void WriteAll(const char* bytes, size_t length) {
  if (plain.sink) {
    plain.sink(plain.sinkContext, bytes, length);
    return;
  }
  while (length > 0) {
    ssize_t written = write(plain.outputFd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nobody reads the output any more; the install goes on
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

// Writes `prefix`, `text`, `suffix` and '\n' as one line in one write; nothing in them reaches
// the output as a control character.
void WriteLine(const char* prefix, const char* text, uint32_t textLength, const char* suffix) {
  const uint32_t prefixLength = static_cast<uint32_t>(std::strlen(prefix));
  const uint32_t suffixLength = static_cast<uint32_t>(std::strlen(suffix));
  const size_t room = 3 * (static_cast<size_t>(prefixLength) + textLength + suffixLength) + 1;
  char* line = static_cast<char*>(std::malloc(room));
  if (!line) std::abort();
  size_t used = AppendShown(line, prefix, prefixLength);
  used += AppendShown(line + used, text, textLength);
  used += AppendShown(line + used, suffix, suffixLength);
  line[used++] = '\n';
  WriteAll(line, used);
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

KeyEvent PlainWaitKey() {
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
  plain = PlainState{-1, nullptr, 0, 0, -1, false, true, -1, nullptr, nullptr};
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

}  // namespace

void StartPlainFrontEnd(int inputFd, int outputFd) {
  SetFrontEnd(nullptr);
  plain = PlainState{inputFd, nullptr, 0, 0, -1, false, false, outputFd, nullptr, nullptr};
  SetFrontEnd(&plainFrontEnd);
}

void StartPlainFrontEndOnBuffer(const char* keys, size_t length, PlainOutputSink sink,
                                void* context) {
  SetFrontEnd(nullptr);
  char* copy = static_cast<char*>(std::malloc(length ? length : 1));
  if (!copy) std::abort();
  if (length) std::memcpy(copy, keys, length);
  plain = PlainState{-1, copy, length, 0, -1, false, false, -1, sink, context};
  SetFrontEnd(&plainFrontEnd);
}

}  // namespace sfx
