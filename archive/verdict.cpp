/*
 * Judges archive entries and the launch command, the entries as Verdict values that VerdictText
 * puts into words. Names and methods are judged from the arguments, whereas the password and link
 * checks also use process-wide entry state (LocalHeader, ArchiveHandle, EntryIo), which must
 * belong to the entry in question. For an encrypted entry ReadEncryptionHeader comes first, then
 * PasswordVerdict. The launch functions work on text only: they pick the program out of a command
 * and reduce a relative path to an entry name.
 */
#include "archive/verdict.h"

#include <cstring>

#include "archive/entry_data.h"
#include "archive/reader.h"
#include "inflate/entry_io.h"
#include "integrity/zipcrypto.h"

namespace sfx {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A drive form without a separator, such as C:x.exe, counts as rooted too.
bool IsRooted(const Text& path) {
  return (!path.empty() && IsSeparator(path[0])) || (path.size() >= 2 && path[1] == ':');
}

// `path`, relative, without "." components and repeated separators, each ".." taking back the
// component before it, joined by the build separator. False when a ".." would leave the folder
// the path starts from.
bool NormaliseRelativePath(const Text& path, Text* result) {
  const char* p = path.c_str();
  while (*p) {
    const char* end = p;
    while (*end && !IsSeparator(*end)) ++end;
    const int32_t length = static_cast<int32_t>(end - p);
    if (length == 2 && p[0] == '.' && p[1] == '.') {
      if (result->empty()) return false;
      // Drops the last component with the separator before it: a/b is cut to a, and a alone to
      // nothing.
      int32_t cut = result->size() - 1;
      while (cut > 0 && (*result)[cut - 1] != config::NativeSeparator) --cut;
      result->Resize(cut > 0 ? cut - 1 : 0);
    } else if (length > 0 && !(length == 1 && p[0] == '.')) {
      if (!result->empty()) result->Append(config::NativeSeparator);
      result->Append(p, length);
    }
    p = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace

Verdict NameVerdict(const Text& name, NameRules rules) {
  return IsSafeEntryName(name, rules.WindowsNames) ? Verdict::Accepted : Verdict::UnsafeName;
}

// A folder entry passes whatever its method and flags; for others strong encryption is refused
// even with a known method.
Verdict MethodVerdict(const Text& name, uint16_t flags, uint16_t method) {
  if (IsFolderEntry(name)) return Verdict::Accepted;
  const bool readable = (method == MethodStored || method == MethodDeflated) && (flags & FlagStrongEncryption) == 0;
  return readable ? Verdict::Accepted : Verdict::UnknownMethod;
}

Verdict RefusalOf(const Text& name, uint16_t flags, uint16_t method, NameRules rules) {
  const Verdict verdict = NameVerdict(name, rules);
  return verdict != Verdict::Accepted ? verdict : MethodVerdict(name, flags, method);
}

bool NeedsUnlocking(const Text& name, uint16_t flags) { return (flags & FlagEncrypted) && !IsFolderEntry(name); }

namespace {

// The write callback has no parameter for its destination, so DecodeLinkTarget leaves it here
// while decoding; two decodes cannot overlap.
LinkTarget* Decoding = nullptr;

// Length never passes MaxLinkTargetLength, so room cannot wrap below zero; bytes beyond it are
// dropped and the shorter count is returned.
uint32_t WriteLinkTarget(EntryState&, const void* data, uint32_t count) {
  const uint32_t room = MaxLinkTargetLength - Decoding->Length;
  if (count > room) count = room;
  std::memcpy(Decoding->Bytes + Decoding->Length, data, count);
  Decoding->Length += count;
  return count;
}

}  // namespace

Verdict DecodeLinkTarget(const Text& name, uint32_t listedSize, LinkTarget* target) {
  target->Length = 0;
  target->Bytes[0] = '\0';
  if (listedSize > static_cast<uint32_t>(MaxLinkTargetLength)) return Verdict::UnsafeLink;
  // The whole EntryIo is saved and put back, or later entries would still be written through the
  // link callback.
  const EntryStreams streams = EntryIo;
  EntryIo.Write = WriteLinkTarget;
  Decoding = target;
  const DecodeResult decoded = DecodeEntryData();
  Decoding = nullptr;
  EntryIo = streams;
  target->Bytes[target->Length] = '\0';
  // Any result but Verified becomes CrcFailed, and the containment check sees only verified bytes.
  if (decoded != DecodeResult::Verified) return Verdict::CrcFailed;
  return IsContainedLinkTarget(FolderDepth(name), target->Bytes, static_cast<int32_t>(target->Length))
             ? Verdict::Accepted
             : Verdict::UnsafeLink;
}

// Fills Block from offset EncryptionHeaderSize on, so Block must hold twice that size. Success is
// judged by countRead alone, which a short read leaves too small.
bool ReadEncryptionHeader(EncryptionHeader* header) {
  uint32_t countRead = 0;
  ReadFile(ArchiveHandle, header->Block + EncryptionHeaderSize, EncryptionHeaderSize, &countRead, nullptr);
  return countRead == static_cast<uint32_t>(EncryptionHeaderSize);
}

bool Unlocks(EncryptionHeader* header, const char* password, int32_t length) {
  // Time goes in the low half, date in the high: 0x6000 and 0x5821 give 0x58216000.
  const uint32_t timeDate = static_cast<uint32_t>(LocalHeader.ModTime) | static_cast<uint32_t>(LocalHeader.ModDate) << 16;
  return CheckPassword(header->Block, EncryptionHeaderSize, LocalHeader.Flags, LocalHeader.Crc32, timeDate, password,
                       length);
}

Verdict PasswordVerdict(EncryptionHeader* header, const char* password, int32_t length) {
  if (length == 0) return Verdict::NeedsPassword;
  return Unlocks(header, password, length) ? Verdict::Accepted : Verdict::WrongPassword;
}

namespace {

// The words of each verdict, in the order of the enumeration.
constexpr const char* VerdictWords[] = {
    "",                                                       // Accepted
    "Errore di filename in archivio.",                        // UnsafeName
    "Tipo di compressione sconosciuto",                       // UnknownMethod
    "collegamento che esce dalla cartella di installazione",  // UnsafeLink
    "serve una password",                                     // NeedsPassword
    "password errata",                                        // WrongPassword
    "Errore CRC",                                             // CrcFailed
    "",                                                       // NotWritten
};
static_assert(sizeof VerdictWords / sizeof VerdictWords[0] == static_cast<size_t>(Verdict::NotWritten) + 1,
              "one wording per verdict");

}  // namespace

const char* VerdictText(Verdict verdict) { return VerdictWords[static_cast<size_t>(verdict)]; }

// The command "a b/x.exe" /s gives a b/x.exe; without a closing quote the rest of the command is
// taken.
Text ProgramOfCommand(const Text& command) {
  const char* start = command.c_str();
  while (*start == ' ' || *start == '\t') ++start;
  const char* end = start;
  if (*start == '"') {
    end = ++start;
    while (*end && *end != '"') ++end;
  } else {
    while (*end && *end != ' ' && *end != '\t') ++end;
  }
  return Text(start, static_cast<int32_t>(end - start));
}

LaunchProgram LaunchProgramOf(const Text& command) {
  LaunchProgram launch{};
  launch.Program = ProgramOfCommand(command);
  launch.Rooted = IsRooted(launch.Program);
  launch.BareName = true;
  for (int32_t i = 0; i < launch.Program.size(); ++i) launch.BareName = launch.BareName && !IsSeparator(launch.Program[i]);
  if (!launch.Rooted && !launch.Program.empty()) {
    // Entry is empty whenever this is true: a/../../b fails with nothing left, and a/.. names the
    // folder itself.
    launch.LeavesFolder = !NormaliseRelativePath(launch.Program, &launch.Entry) || launch.Entry.empty();
  }
  return launch;
}

// The whole command is compared, so quotes or arguments make it differ; lowerFileName must already
// be lower case.
bool CommandNamesFile(const Text& command, const Text& lowerFileName) {
  return command.size() == lowerFileName.size() &&
         std::memcmp(LowerCaseAscii(command).c_str(), lowerFileName.c_str(), static_cast<size_t>(command.size())) == 0;
}

// zant.exe and zanta.exe match, while an r as the sixth character rules a name out, as in
// zantar.exe.
bool IsLauncherName(const Text& lowerFileName) {
  const int32_t n = lowerFileName.size();
  return n >= 4 && std::memcmp(lowerFileName.c_str(), "zant", 4) == 0 && (n < 6 || lowerFileName[5] != 'r') &&
         std::memcmp(lowerFileName.c_str() + n - 4, ".exe", 4) == 0;
}

}  // namespace sfx
