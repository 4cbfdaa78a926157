/*
 * Reads the licence file into the walk's buffer, converts it to UTF-8 where the build asks for
 * that, splits off a directive line and hands the rest to the dialog's text control. ShowLicence
 * does the file and window work and leaves the parsing to ReadLicenceDirective, which touches only
 * the bytes it is given. The path noted on the way lets RemoveLicenceCopy delete the file later.
 */
#include "archive/licence.h"

#include "archive/state.h"
#include "sfx_config.h"

namespace sfx {

namespace {

Text LicenceCopy;

}  // namespace

LicenceView ReadLicenceDirective(char* data, int32_t count) {
  int32_t lineLength = 0;
  while (lineLength < count && data[lineLength] != '\n' && data[lineLength] != '\0') ++lineLength;
  // Tells a line closed by LF or NUL from one that merely ran out of data; only the former has an
  // end byte to skip.
  const bool lineEnded = lineLength < count;
  const char first = lineLength > 0 ? data[0] : '\0';

  LicenceView view{data, false, Text()};
  if (first == 'a' || first == 'd' || first == 'p' || first == 'r') {
    if (first == 'a') {
      view.SetsCommand = true;
      // For "a=setup.exe" and a CR the length is 12: skipping 2 and taking 9 gives "setup.exe".
      if (lineLength >= 4) view.Command.Assign(data + 2, lineLength - 3);
    }
    view.ShownText = lineEnded ? data + lineLength + 1 : data + count;
  } else if (lineEnded && data[lineLength] == '\0') {
    data[lineLength] = '\n';
  }
  return view;
}

void ShowLicence(WalkContext& walk) {
  // Noted before the open, so the copy is still deleted when it cannot be shown.
  LicenceCopy = walk.DestinationPath;
  OutputHandle = CreateFileA(walk.DestinationPath.c_str(), GenericRead, FileShareRead, nullptr, OpenExisting,
                             FileAttributeNormal, InvalidHandleValue);
  if (OutputHandle == InvalidHandleValue) return;
  uint32_t countRead = 0;
  ReadFile(OutputHandle, walk.LicenceText, LicenceReadSize, &countRead, nullptr);
  // Keeps the end mark below inside the buffer.
  if (countRead > static_cast<uint32_t>(LicenceReadSize)) countRead = 0;
  walk.LicenceText[countRead] = '\0';
  Text text;
  char* data = walk.LicenceText;
  if constexpr (config::CodePageNames) {
    // Piece by piece between the NULs, which keep their places: one may end the first line.
    for (uint32_t at = 0; at <= countRead; at += static_cast<uint32_t>(TextLength(walk.LicenceText + at)) + 1) {
      if (at > 0) text.Append('\0');
      text.Append(Utf8OfCodePage(walk.LicenceText + at));
    }
    // The view will point into `text`, which is why that is declared outside this block and lives
    // until the message is sent.
    data = text.data();
    countRead = static_cast<uint32_t>(text.size());
  }
  const LicenceView view = ReadLicenceDirective(data, static_cast<int32_t>(countRead));
  if (view.SetsCommand) AutorunCommand = view.Command;
  SendMessageA(GetDlgItem(walk.DialogWindow, LicenceTextId), WmSetText, 0, reinterpret_cast<LParam>(view.ShownText));
  CloseHandle(OutputHandle);
  OutputHandle = InvalidHandleValue;
}

void RemoveLicenceCopy() {
  if (!LicenceCopy.empty()) DeleteFileA(LicenceCopy.c_str());
  // Makes a second call do nothing.
  LicenceCopy.Clear();
}

// Forgets the path without deleting the file.
void ResetLicenceState() { LicenceCopy.Clear(); }

}  // namespace sfx
