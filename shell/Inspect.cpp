#include "shell/Inspect.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "archive/catalogue.h"
#include "archive/extract.h"
#include "archive/install.h"
#include "archive/licence.h"
#include "archive/outcome.h"
#include "archive/reader.h"
#include "archive/state.h"
#include "integrity/zipcrypto.h"
#include "support/paths.h"

namespace sfx {

namespace {

constexpr char LaunchArgument[] = " /INIT";

// The licence's bytes as the catalogue pass reads them, for the directive: at most
// LicenceReadSize of them, then the NUL that ReadLicenceDirective needs.
struct LicenceCapture {
  char bytes[LicenceReadSize + 1];
  int32_t count;
};
LicenceCapture* capture = nullptr;

uint32_t DiscardOutput(EntryState&, const void*, uint32_t count) { return count; }

uint32_t CaptureOutput(EntryState&, const void* data, uint32_t count) {
  const int32_t room = LicenceReadSize - capture->count;
  const int32_t taken = static_cast<int32_t>(count) < room ? static_cast<int32_t>(count) : room;
  std::memcpy(capture->bytes + capture->count, data, static_cast<size_t>(taken));
  capture->count += taken;
  return count;
}

// Decodes the current entry with every written byte going to `write`; true when it verified.
DecodeResult DecodeInto(uint32_t (*write)(EntryState&, const void*, uint32_t)) {
  const EntryStreams kept = EntryIo;
  EntryIo.Write = write;
  const DecodeResult result = DecodeEntryData();
  EntryIo = kept;
  return result;
}

// Why the install would refuse the current entry before reading its data, or null.
const char* Refusal(const Text& name) {
  if (!IsSafeEntryName(name)) return "nome non sicuro";
  if (!IsKnownMethod(LocalHeader.Method) || (LocalHeader.Flags & FlagStrongEncryption)) {
    return "tipo di compressione sconosciuto";
  }
  return nullptr;
}

bool EqualsIgnoringAsciiCase(const Text& a, const Text& b) {
  return a.size() == b.size() && std::memcmp(LowerCaseAscii(a).c_str(), LowerCaseAscii(b).c_str(),
                                             static_cast<size_t>(a.size())) == 0;
}

void Report(const char* prefix, const Text& text) {
  Text line(prefix);
  line.Append(text);
  WriteReportLine(line.c_str());
}

// Runs `visit` for every entry the reader gives (Name, LocalHeader, ArchiveHandle at its data),
// after the image's size check. Returns false, with a report line, when the image or archive
// is damaged.
template <typename Visit>
bool ForEachEntry(Visit visit) {
  ResetWalkState();
  if (!StoredSizeMatches()) {
    WriteReportLine("Errore nella dimensione del file. Ripetere il download.");
    return false;
  }
  ArchiveEntries entries;
  EntryRead read = OpenArchiveEntries(&entries) ? EntryRead::Entry : EntryRead::Damaged;
  while (read == EntryRead::Entry && (read = NextArchiveEntry(&entries)) == EntryRead::Entry) {
    visit(TextFromCounted(entries.Name, static_cast<uint16_t>(entries.NameLength)));
  }
  if (read == EntryRead::Damaged) Report("Impossibile leggere header: ", entries.Why ? entries.Why : "");
  CloseArchiveEntries(&entries);
  return read == EntryRead::End;
}

// The command the licence's directive gives, as the catalogue pass finds it: the first licence
// entry that is not encrypted.
Text LicenceCommand() {
  LicenceCapture data{};
  bool read = false;
  ForEachEntry([&](const Text& name) {
    if (read || !IsLicenceName(name) || (LocalHeader.Flags & FlagEncrypted) || Refusal(name)) return;
    read = true;
    capture = &data;
    DecodeInto(CaptureOutput);
    capture = nullptr;
  });
  if (!read) return Text();
  data.bytes[data.count] = '\0';
  const LicenceView view = ReadLicenceDirective(data.bytes, data.count);
  return view.SetsCommand ? view.Command : Text();
}

}  // namespace

int ListArchive() {
  const Text licenceCommand = LicenceCommand();
  Text command = licenceCommand;
  bool named = false;
  uint32_t count = 0;
  uint64_t total = 0;
  WriteReportLine("  Dimensione   Compressa  Nome");
  const bool whole = ForEachEntry([&](const Text& name) {
    char sizes[64];
    std::snprintf(sizes, sizeof sizes, "%12" PRIu32 "%12" PRIu32 " %c ", LocalHeader.UncompressedSize,
                  LocalHeader.CompressedSize, (LocalHeader.Flags & FlagEncrypted) ? '*' : ' ');
    Text line(sizes);
    line.Append(name);
    const bool refused = Refusal(name) != nullptr;
    if (refused) line.Append("  (rifiutato)");
    WriteReportLine(line.c_str());
    ++count;
    total += LocalHeader.UncompressedSize;
    if (named || refused || IsFolderEntry(name)) return;
    const Text lowerFileName = LowerCaseAscii(FileNameOf(ToBackslashes(name)));
    if ((!licenceCommand.empty() && EqualsIgnoringAsciiCase(lowerFileName, licenceCommand)) ||
        (licenceCommand.empty() && IsLauncherName(lowerFileName))) {
      command = name;
      command.Append(LaunchArgument);
      named = true;
    }
  });
  if (command.empty()) {
    WriteReportLine("Nessun programma avviato.");
  } else {
    Report("Programma avviato: ", command);
  }
  char summary[64];
  std::snprintf(summary, sizeof summary, "%" PRIu32 " voci, %" PRIu64 " byte", count, total);
  WriteReportLine(summary);
  return static_cast<int>(whole ? ExitStatus::Installed : ExitStatus::Damaged);
}

int CheckArchive() {
  uint32_t count = 0;
  uint32_t failed = 0;
  const bool whole = ForEachEntry([&](const Text& name) {
    ++count;
    const char* why = Refusal(name);
    if (!why && (LocalHeader.Flags & FlagEncrypted)) {
      uint8_t headerBlock[2 * EncryptionHeaderSize] = {};
      uint32_t countRead = 0;
      ReadFile(ArchiveHandle, headerBlock + EncryptionHeaderSize, EncryptionHeaderSize, &countRead, nullptr);
      const uint32_t timeDate = LocalHeader.ModTime | static_cast<uint32_t>(LocalHeader.ModDate) << 16;
      auto unlocks = [&] {
        return CheckPassword(headerBlock, EncryptionHeaderSize, LocalHeader.Flags, LocalHeader.Crc32, timeDate,
                             Password.c_str(), Password.size());
      };
      bool unlocked = !Password.empty() && unlocks();
      if (!unlocked) {
        DialogBoxParamA(ProgramInstance(), "PASSWD", nullptr, InstallDialogs.Passwd, 0);
        TakeTypedPassword();
        unlocked = unlocks();
      }
      if (!unlocked) why = "password errata";
    }
    if (!why && DecodeInto(DiscardOutput) != DecodeResult::Verified) why = "Errore CRC";
    if (why) {
      ++failed;
      Text line(name);
      line.Append(": ");
      line.Append(why);
      Report("ERRORE ", line);
    } else {
      Report("OK ", name);
    }
  });
  char summary[80];
  std::snprintf(summary, sizeof summary, "%" PRIu32 " voci verificate, %" PRIu32 " con errori", count - failed,
                failed);
  WriteReportLine(summary);
  if (!whole) return static_cast<int>(ExitStatus::Damaged);
  return static_cast<int>(failed == 0 ? ExitStatus::Installed : ExitStatus::InstallFailed);
}

}  // namespace sfx
