// The plain front end: keys as bytes in, what a person would see as lines out.
//
// Input bytes: printable characters (UTF-8) are typed; '\n' or '\r' is Enter (an LF right after
// a CR belongs to the same Enter); '\t' Tab; 0x1B Escape; 0x15 ClearField (Ctrl+U); 0x08 or 0x7F
// Backspace. Other control bytes and malformed UTF-8 are skipped. Input is read one byte at a
// time and only while a dialog waits for a key; pollKey never reads, so every scripted key
// reaches the dialog that waits for it. At the end of input waitKey returns EndOfInput for good
// (the model turns that into Escape, then Enter).
//
// Output lines, each ended by '\n' and written at once:
//   == <caption> ==      when a dialog opens
//   [<caption>] <text>   for every message box (which waits for no key); CR LF, LF and CR in
//                        the text are shown as one space each
//   <text>               the new text of a read-only control (ES_READONLY edit or static) when
//                        the program sets it, one output line per line of text (CR LF or LF);
//                        an empty text writes nothing
// Nothing from a text reaches the output as a control character: apart from the line breaks
// above, Tab is written as a space, every other C0 control, DEL and C1 (U+0080-U+009F) as '?',
// and a byte that is not part of well-formed UTF-8 as U+FFFD (text_layout.h, ShownCharacter).
// A password field's text is never written, and nothing the user types is echoed.
//
// Prompts (StartPlainFrontEnd only, when standard error is a terminal): each time a dialog waits
// for a key that has not arrived yet, one line on standard error says what it waits for (the
// field being typed into, by its label, and its text unless it is a password; otherwise the
// dialog's caption, the file it asks about and the focused button) and, in brackets, the keys
// that act (key_hints.h), with the clearing key as this input takes it: at a terminal that edits
// lines itself Ctrl+U erases the line there, so the prompt names Ctrl+V Ctrl+U. Nothing else
// changes: the keys read and the lines on the output are the same with or without prompts.
#pragma once

#include <cstddef>

namespace sfx {

// Receives every output line (with its '\n').
using PlainOutputSink = void (*)(void* context, const char* bytes, size_t length);

// Installs the plain front end reading keys from the `length` bytes at `keys` (copied) and handing
// its output to `sink`. StartPlainFrontEnd (frontend.h) is the same on file descriptors.
// The run's outcome line is then the transcript's last line, not written to standard error.
void StartPlainFrontEndOnBuffer(const char* keys, size_t length, PlainOutputSink sink,
                                void* context);

}  // namespace sfx
