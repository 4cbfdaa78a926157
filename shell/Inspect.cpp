#include "shell/Inspect.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/catalogue.h"
#include "archive/extract.h"
#include "archive/install.h"
#include "archive/ledger.h"
#include "archive/licence.h"
#include "archive/names.h"
#include "archive/outcome.h"
#include "archive/reader.h"
#include "archive/state.h"
#include "archive/verdict.h"
#include "support/paths.h"

namespace sfx {

namespace {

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

// Whether the install would refuse the current entry before reading its data.
bool IsRefused(const Text& name) {
  return RefusalOf(name, LocalHeader.Flags, LocalHeader.Method, StubNameRules) != Verdict::Accepted;
}

// The current entry unlocked as the install unlocks it: with the kept Password, else with what
// the password dialog returns. ArchiveHandle stands at the encryption header and is left after it.
Verdict UnlockCurrentEntry() {
  EncryptionHeader header = {};
  ReadEncryptionHeader(&header);
  if (Unlocks(&header, Password.c_str(), Password.size())) return Verdict::Accepted;
  DialogBoxParamA(ProgramInstance(), "PASSWD", nullptr, InstallDialogs.Passwd, 0);
  TakeTypedPassword();
  return PasswordVerdict(&header, Password.c_str(), Password.size());
}

void Report(const char* prefix, const Text& text) {
  Text line(prefix);
  line.Append(text);
  WriteReportLine(line.c_str());
}

// Runs `visit` for every entry the reader gives (its name as written, its ordinal and its
// directory record; LocalHeader holds it and ArchiveHandle stands at its data), after the
// image's size check, with the ledger opened for the archive's entries. Returns false, with a
// report line, when the image or archive is damaged.
template <typename Visit>
bool ForEachEntry(Visit visit) {
  ResetWalkState();
  if (!StoredSizeMatches()) {
    WriteReportProblem("Errore nella dimensione del file. Ripetere il download.");
    return false;
  }
  ArchiveEntries entries;
  EntryRead read = OpenArchiveEntries(&entries) ? EntryRead::Entry : EntryRead::Damaged;
  OpenLedger(read == EntryRead::Entry ? static_cast<uint16_t>(entries.EntryCount) : 0);
  while (read == EntryRead::Entry && (read = NextArchiveEntry(&entries)) == EntryRead::Entry) {
    visit(NameAsWritten(entries.Name, static_cast<uint16_t>(entries.NameLength), entries.Listed.Flags, StubNameRules),
          static_cast<int32_t>(entries.EntriesRead) - 1, entries.Listed);
  }
  if (read == EntryRead::Damaged) {
    Text line("Impossibile leggere header: ");
    line.Append(entries.Why ? entries.Why : "");
    WriteReportProblem(line.c_str());
  }
  CloseArchiveEntries(&entries);
  return read == EntryRead::End;
}

// The command the licence's directive gives, as the catalogue pass finds it: the first licence
// entry that is not encrypted.
Text LicenceCommand() {
  LicenceCapture data{};
  bool read = false;
  ForEachEntry([&](const Text& name, int32_t, const DirectoryEntry&) {
    if (read || !IsLicenceName(name) || (LocalHeader.Flags & FlagEncrypted) || IsRefused(name)) return;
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

// The method's name in a Fields listing: the two the installer reads by name, any other by its
// number.
void AppendMethod(Text* record, uint16_t method) {
  if (method == MethodStored) {
    record->Append("stored");
  } else if (method == MethodDeflated) {
    record->Append("deflated");
  } else {
    char number[16];
    std::snprintf(number, sizeof number, "method-%u", static_cast<unsigned>(method));
    record->Append(number);
  }
}

// `name` into `record` with '\\' and every control character escaped, so that a tab or a line
// break in a name cannot be taken for a field or a record's end.
void AppendEscaped(Text* record, const Text& name) {
  for (int32_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name.c_str()[i]);
    char escaped[8];
    if (c == '\\') {
      record->Append("\\\\");
    } else if (c == '\t') {
      record->Append("\\t");
    } else if (c == '\n') {
      record->Append("\\n");
    } else if (c == '\r') {
      record->Append("\\r");
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      record->Append(escaped);
    } else {
      record->Append(static_cast<char>(c));
    }
  }
}

// One entry of a Fields or NulFields listing: size, packed size, method, CRC-32 and name,
// separated by tabs.
void WriteEntryRecord(const Text& name, ListFormat format) {
  char fields[64];
  std::snprintf(fields, sizeof fields, "%" PRIu32 "\t%" PRIu32 "\t", LocalHeader.UncompressedSize,
                LocalHeader.CompressedSize);
  Text record(fields);
  AppendMethod(&record, LocalHeader.Method);
  std::snprintf(fields, sizeof fields, "\t%08" PRIx32 "\t", LocalHeader.Crc32);
  record.Append(fields);
  if (format == ListFormat::NulFields) {
    record.Append(name);
    WriteReportRecord(record.c_str(), static_cast<uint32_t>(record.size()) + 1);  // with its NUL
  } else {
    AppendEscaped(&record, name);
    record.Append('\n');
    WriteReportRecord(record.c_str(), static_cast<uint32_t>(record.size()));
  }
}

}  // namespace

int ListArchive() {
  const ListFormat format = RequestedListFormat();
  if (format != ListFormat::Table) {
    const bool whole =
        ForEachEntry([&](const Text& name, int32_t, const DirectoryEntry&) { WriteEntryRecord(name, format); });
    return static_cast<int>(whole ? ExitStatus::Installed : ExitStatus::Damaged);
  }
  const Text licenceCommand = LicenceCommand();
  const LaunchProgram licenceProgram = LaunchProgramOf(licenceCommand);
  Text command = licenceCommand;
  bool named = false;
  bool anyRefused = false;
  bool programWritten = false;
  uint32_t count = 0;
  uint64_t total = 0;
  WriteReportLine("  Dimensione   Compressa  Nome");
  const bool whole = ForEachEntry([&](const Text& name, int32_t, const DirectoryEntry&) {
    char sizes[64];
    std::snprintf(sizes, sizeof sizes, "%12" PRIu32 "%12" PRIu32 " %c ", LocalHeader.UncompressedSize,
                  LocalHeader.CompressedSize, (LocalHeader.Flags & FlagEncrypted) ? '*' : ' ');
    Text line(sizes);
    line.Append(name);
    const bool refused = IsRefused(name);
    if (refused) line.Append("  (rifiutato)");
    WriteReportLine(line.c_str());
    ++count;
    total += LocalHeader.UncompressedSize;
    // The install stops at a refused entry and then starts nothing.
    anyRefused = anyRefused || refused;
    if (anyRefused || IsFolderEntry(name)) return;
    const Text written = ToBackslashes(name);
    programWritten = programWritten || written.Equals(licenceProgram.Entry.c_str());
    if (named) return;
    const Text lowerFileName = LowerCaseAscii(FileNameOf(written));
    if ((!licenceCommand.empty() && CommandNamesFile(licenceCommand, lowerFileName)) ||
        (licenceCommand.empty() && IsLauncherName(lowerFileName))) {
      command = name;
      command.Append(LaunchArgument);
      named = true;
    }
  });
  // A licence command's relative program, unless a rule named an entry for it, is started only
  // when this install writes it; a bare name is looked for on PATH too.
  const bool relative = !named && !licenceCommand.empty() && !licenceProgram.Rooted;
  if (anyRefused || (relative && (licenceProgram.LeavesFolder || (!licenceProgram.BareName && !programWritten)))) {
    command.Clear();
  }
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
  const bool whole = ForEachEntry([&](const Text& name, int32_t ordinal, const DirectoryEntry& listed) {
    Verdict verdict = RefusalOf(name, LocalHeader.Flags, LocalHeader.Method, StubNameRules);
    bool refused = verdict != Verdict::Accepted;
    if (!refused && NeedsUnlocking(name, LocalHeader.Flags)) verdict = UnlockCurrentEntry();
    if (verdict == Verdict::Accepted && IsLinkEntry(listed, StubNameRules)) {
      // Made from its target, which the install reads and judges first.
      LinkTarget* target = static_cast<LinkTarget*>(std::malloc(sizeof(LinkTarget)));
      if (!target) std::abort();
      verdict = DecodeLinkTarget(name, listed.UncompressedSize, target);
      std::free(target);
      refused = verdict == Verdict::UnsafeLink;
    } else if (verdict == Verdict::Accepted && !IsFolderEntry(name) &&
               DecodeInto(DiscardOutput) != DecodeResult::Verified) {
      // A folder entry is made, never decoded.
      verdict = Verdict::CrcFailed;
    }
    const EntryFate fate =
        verdict == Verdict::Accepted ? EntryFate::Verified : refused ? EntryFate::Refused : EntryFate::Failed;
    MarkEntry(ordinal, {fate, verdict});
    if (verdict != Verdict::Accepted) {
      const char* why = VerdictText(verdict);
      Text line("ERRORE ");
      line.Append(name);
      line.Append(": ");
      line.Append(why);
      WriteReportProblem(line.c_str());
    } else {
      Report("OK ", name);
    }
  });
  const LedgerTally tally = TallyLedger();
  const int32_t failed = tally.Failed + tally.Refused;
  char summary[80];
  std::snprintf(summary, sizeof summary, "%" PRId32 " voci verificate, %" PRId32 " con errori", tally.Verified,
                failed);
  WriteReportLine(summary);
  if (!whole) return static_cast<int>(ExitStatus::Damaged);
  return static_cast<int>(failed == 0 ? ExitStatus::Installed : ExitStatus::InstallFailed);
}

}  // namespace sfx
