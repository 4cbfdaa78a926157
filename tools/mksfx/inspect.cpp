/*
 * Finds an installer's archive by its stub image, walks the entries through the archive reader,
 * and reports them as a listing or as a test. ReadInstaller does the shared work: IdentifyStub
 * fixes the archive's offset, then the entry loop runs inside WithArchiveHandle, because the
 * reader works on process-wide state such as ArchiveHandle, ArchiveOffset and LocalHeader.
 * ListInstaller prints the finished layout. TestInstaller instead passes a visitor, which decodes
 * an entry through VerifyEntry while that shared state still describes it. The shared state allows
 * one installer to be inspected at a time.
 */
#include "tools/mksfx/inspect.h"

#include <cstdio>
#include <cstring>
#include <iomanip>
#include <memory>

#include "archive/entry_data.h"
#include "archive/reader.h"
#include "archive/verdict.h"
#include "integrity/crc32.h"
#include "platform/platform.h"
#include "platform/posix/shown_text.h"
#include "sfx_package.h"
#include "support/text.h"
#include "tools/mksfx/error.h"
#include "tools/mksfx/host.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {
namespace {

// A stub this package makes, as an installer's first bytes show it.
struct StubKind {
  const char* Name;
  const char* Magic;
  size_t MagicSize;
  // Bytes from the start of the file through the end of the stub marker; the payload prefix
  // follows, then the archive.
  int64_t ImageSize;
  NameRules Rules;
};

// The ELF magic is written as two literals because E is a hexadecimal digit: joined, the escape
// would take it in as \x7FE.
constexpr StubKind StubKinds[] = {
    {"Windows", "MZ", 2, package::WindowsStubImageSize, NameRules{true, false, false}},
    {"POSIX", "\x7F" "ELF", 4, package::PosixStubImageSize, NameRules{false, true, true}},
};

// Offsets in `file` from `from` up to `to` where `needle` starts.
std::vector<uint64_t> Occurrences(const std::vector<uint8_t>& file, uint64_t from, uint64_t to,
                                  const void* needle, size_t size) {
  std::vector<uint64_t> found;
  // A match has to end by `to`, so with from 0, to 10 and size 4 the last offset tried is 6. The
  // caller keeps `to` within the file, since nothing here checks it.
  for (uint64_t at = from; at + size <= to; ++at) {
    if (std::memcmp(file.data() + at, needle, size) == 0) found.push_back(at);
  }
  return found;
}

// The stub of the installer in `file` and so where it reads its archive: the stub's kind from
// the file's first bytes, its image from the kind's image size, which must end with the stub
// marker. A reader that took the archive from anywhere else could be shown another archive
// than the one the stub installs, so an image holding a second start (another marker, or a
// local header signature, which no stub holds) is refused as well.
StubKind IdentifyStub(const std::vector<uint8_t>& file, const std::string& path) {
  const StubKind* kind = nullptr;
  for (const StubKind& k : StubKinds) {
    // The size test comes first so that a file shorter than the magic, even an empty one, is not
    // read past its end. The magics differ in their first byte, so at most one kind matches.
    if (file.size() >= k.MagicSize && std::memcmp(file.data(), k.Magic, k.MagicSize) == 0) kind = &k;
  }
  if (!kind) throw Error("'" + path + "' is not an installer: it begins neither with a Windows nor a POSIX stub");
  const uint64_t image = static_cast<uint64_t>(kind->ImageSize);
  const uint64_t marker = image - package::StubMarkerSize;
  // The length is tested before the marker is compared. It includes the payload prefix, which lets
  // ReadInstaller load the stored size later without a bounds check of its own.
  if (file.size() < image + PayloadPrefixSize ||
      std::memcmp(file.data() + marker, package::StubMarker, package::StubMarkerSize) != 0) {
    throw Error("'" + path + "' is not an installer of this package's " + kind->Name + " stub: its image of " +
                std::to_string(image) + " bytes does not end with the stub marker");
  }
  // The search stops at `marker`, which leaves out the genuine marker ending the image; whatever
  // it finds is an extra one.
  std::vector<uint64_t> starts = Occurrences(file, 0, marker, package::StubMarker, package::StubMarkerSize);
  uint8_t signature[4];
  Put32(signature, 0, LocalSignature);
  // Unlike the marker search, this one runs to the end of the image, because a local header
  // signature is not expected anywhere in it.
  for (uint64_t at : Occurrences(file, 0, image, signature, sizeof signature)) {
    starts.push_back(at);
  }
  if (!starts.empty()) {
    throw Error("'" + path + "' holds more than one place an archive could start (offset " +
                std::to_string(starts.front()) + " besides " + std::to_string(image + PayloadPrefixSize) +
                ", where the stub reads it): its stub image was altered, so it is not inspected");
  }
  return *kind;
}

// How mksfx words each verdict (archive/verdict.h).
std::string VerdictWords(Verdict verdict, uint16_t method) {
  switch (verdict) {
    case Verdict::UnsafeName:
      return "a name the installer must not write";
    case Verdict::UnknownMethod:
      return MethodName(method) + " compression, which the installer cannot read";
    case Verdict::UnsafeLink:
      return "a link that would lead out of the install folder";
    case Verdict::NeedsPassword:
      return "encrypted; give a password to check it";
    case Verdict::WrongPassword:
      return "wrong password";
    case Verdict::CrcFailed:
      return "CRC-32 mismatch";
    // These verdicts have no wording. The callers test for Accepted before they ask for words.
    case Verdict::Accepted:
    case Verdict::NotWritten:
      break;
  }
  return "";
}

// Runs `body` with ArchiveHandle open on `path`, closing it on every way out.
template <typename Body>
void WithArchiveHandle(const std::string& path, Body body) {
  ArchiveHandle = CreateFileA(path.c_str(), GenericRead, FileShareRead, nullptr, OpenExisting,
                              FileAttributeNormal, InvalidHandleValue);
  if (ArchiveHandle == InvalidHandleValue) throw Error("cannot open '" + path + "'");
  try {
    body();
  } catch (...) {
    CloseHandle(ArchiveHandle);
    // The shared handle is reset as well as closed, so that no later code takes the closed handle
    // for an open one.
    ArchiveHandle = InvalidHandleValue;
    throw;
  }
  CloseHandle(ArchiveHandle);
  ArchiveHandle = InvalidHandleValue;
}

// Checks the entry LocalHeader holds, the archive standing at its data, as the install does.
Verdict VerifyEntry(const WalkedEntry& e, const std::string& password) {
  // The encryption header stands in front of the entry's data, so it has to be read before any
  // decoding. A password that is missing or wrong ends the check here, with that verdict instead
  // of a CRC failure.
  if (NeedsUnlocking(Text(e.Name.c_str()), e.Flags)) {
    EncryptionHeader header = {};
    ReadEncryptionHeader(&header);
    const Verdict unlocked = PasswordVerdict(&header, password.data(), static_cast<int32_t>(password.size()));
    if (unlocked != Verdict::Accepted) return unlocked;
  }
  // A folder entry is made, never decoded; a link is made from its target, judged first.
  if (IsFolderEntry(Text(e.Name.c_str()))) return Verdict::Accepted;
  if (e.Link) {
    auto target = std::make_unique<LinkTarget>();
    // The verdict on the target is passed on unchanged, so UnsafeLink can come from here although
    // the entry's Refusal is Accepted.
    return DecodeLinkTarget(Text(e.Name.c_str()), e.ListedSize, target.get());
  }
  // Decoding writes to OutputHandle, so it is pointed at the null device: the data is decoded and
  // verified in full and nothing is kept.
  OutputHandle = CreateFileA(NullDevicePath(), GenericWrite, 0, nullptr, CreateAlways,
                             FileAttributeNormal, InvalidHandleValue);
  if (OutputHandle == InvalidHandleValue) throw Error(std::string("cannot open ") + NullDevicePath());
  const DecodeResult result = DecodeEntryData();
  CloseHandle(OutputHandle);
  OutputHandle = InvalidHandleValue;
  return result == DecodeResult::Verified ? Verdict::Accepted : Verdict::CrcFailed;
}

// `text` as the stub's report lines show it (shown_text.h): no control or format character of a
// name reaches the terminal.
std::string Shown(const std::string& text) {
  // Room for three output bytes per input byte; the resize below then cuts the string to the
  // length actually written.
  std::string shown(3 * text.size(), '\0');
  shown.resize(AppendShownCharacters(shown.data(), text.data(), static_cast<uint32_t>(text.size())));
  return shown;
}

std::string Hex8(uint32_t v) {
  // Eight digits and the terminating null: 0x1a2b becomes "00001a2b".
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

}  // namespace

InstallerLayout ReadInstaller(const std::string& path,
                              const std::function<void(const WalkedEntry&)>& visit) {
  const std::vector<uint8_t> file = ReadWholeFile(path);
  const StubKind stub = IdentifyStub(file, path);
  InstallerLayout layout;
  layout.FileSize = file.size();
  layout.ArchiveOffset = static_cast<uint64_t>(stub.ImageSize) + PayloadPrefixSize;
  // The stored size is the first four bytes of the prefix, right behind the stub image.
  layout.StoredSize = LoadU32(file.data() + (layout.ArchiveOffset - PayloadPrefixSize));
  // Returning here leaves Entries empty with this one problem. It also keeps the narrowing of
  // ArchiveOffset to 32 bits below from losing anything, as the offset is never beyond the file
  // size.
  if (layout.FileSize > static_cast<uint64_t>(LargestPosition)) {
    layout.Problems.push_back("the file reaches 2 GiB");
    return layout;
  }

  WithArchiveHandle(path, [&] {
    ArchiveOffset = static_cast<int32_t>(layout.ArchiveOffset);
    FormSignature();
    // A mismatch is recorded but does not stop the walk, so the entries can still be listed.
    if (!StoredSizeMatches()) {
      layout.Problems.push_back("the stored size " + std::to_string(layout.StoredSize) + " differs from the file's " +
                                std::to_string(layout.FileSize) +
                                " bytes, and no signature accounts for the rest: the installer is cut off or damaged");
    }
    ArchiveEntries entries;
    EntryRead read = OpenArchiveEntries(&entries) ? EntryRead::Entry : EntryRead::Damaged;
    // A failed open starts as Damaged and skips the loop. Otherwise `read` keeps the result that
    // ended the walk, which tells damage from a normal end; entries met before the damage stay in
    // the layout.
    while (read == EntryRead::Entry && (read = NextArchiveEntry(&entries)) == EntryRead::Entry) {
      WalkedEntry e;
      const Text name =
          NameAsWritten(entries.Name, static_cast<uint16_t>(entries.NameLength), entries.Listed.Flags, stub.Rules);
      e.Name.assign(name.c_str(), static_cast<size_t>(name.size()));
      e.HeaderOffset = static_cast<uint64_t>(entries.Base + entries.Listed.LocalOffset);
      e.DataOffset = static_cast<uint64_t>(LastSeekPosition);
      // These fields are copied now because LocalHeader is shared and the next step of the walk
      // replaces it.
      e.Flags = LocalHeader.Flags;
      e.Method = LocalHeader.Method;
      e.Crc = LocalHeader.Crc32;
      e.CompressedSize = LocalHeader.CompressedSize;
      e.UncompressedSize = LocalHeader.UncompressedSize;
      e.ListedSize = entries.Listed.UncompressedSize;
      e.Link = IsLinkEntry(entries.Listed, stub.Rules);
      e.Refusal = RefusalOf(name, e.Flags, e.Method, stub.Rules);
      if (e.Refusal != Verdict::Accepted) {
        layout.Problems.push_back("the installer refuses '" + Shown(e.Name) + "': " + VerdictWords(e.Refusal, e.Method));
      }
      // The visitor runs before the move below empties `e`, and before the walk goes on from this
      // entry's data.
      if (visit) visit(e);
      layout.Entries.push_back(std::move(e));
    }
    if (read == EntryRead::Damaged) {
      layout.Damaged = true;
      layout.Problems.push_back(std::string("the archive is damaged, and the installer installs nothing: ") +
                                entries.Why);
    }
    CloseArchiveEntries(&entries);
  });
  // A damaged archive has already given its problem, so an empty one is reported here just when
  // the walk ended normally.
  if (layout.Entries.empty() && !layout.Damaged) {
    layout.Problems.push_back("the archive holds no entry the installer can read");
  }
  return layout;
}

int ListInstaller(const std::string& path, std::ostream& out, std::ostream& err) {
  InstallerLayout layout = ReadInstaller(path);
  // The widths match those of the rows below. Alignment persists on a stream, unlike setw, so it
  // is set back to right for the numbers that start the next row.
  out << std::setw(10) << "Length" << std::setw(11) << "Packed" << "  " << std::left << std::setw(9) << "Method"
      << std::setw(10) << "Encrypted" << std::setw(10) << "CRC-32" << "Name\n"
      << std::right;
  for (const WalkedEntry& e : layout.Entries) {
    out << std::setw(10) << e.UncompressedSize << std::setw(11) << e.CompressedSize << "  " << std::left
        << std::setw(9) << MethodName(e.Method) << std::setw(10) << ((e.Flags & FlagEncrypted) ? "yes" : "no")
        << std::setw(10) << Hex8(e.Crc) << Shown(e.Name) << std::right;
    if (e.Refusal != Verdict::Accepted) out << "  REFUSED: " << VerdictWords(e.Refusal, e.Method);
    out << "\n";
  }
  out << layout.Entries.size() << " entries; archive at offset " << layout.ArchiveOffset << "; installer "
      << layout.FileSize << " bytes\n";
  for (const std::string& p : layout.Problems) err << "mksfx: problem: " << p << "\n";
  return static_cast<int>(layout.Problems.size());
}

int TestInstaller(const std::string& path, const std::string& password, std::ostream& out,
                  std::ostream& err) {
  // The table must exist before ReadInstaller is called, because the visitor decodes entries
  // during the walk.
  AllocateCrcTable();
  int failures = 0;
  const InstallerLayout layout = ReadInstaller(path, [&](const WalkedEntry& e) {
    const Verdict verdict = e.Refusal == Verdict::Accepted ? VerifyEntry(e, password) : e.Refusal;
    // The installer stops at a link it refuses as at a refused name.
    const bool refused = e.Refusal != Verdict::Accepted || verdict == Verdict::UnsafeLink;
    if (verdict == Verdict::Accepted) {
      out << "OK      " << Shown(e.Name) << "\n";
    } else {
      out << "FAILED  " << Shown(e.Name) << ": " << (refused ? "refused: " : "") << VerdictWords(verdict, e.Method)
          << "\n";
      // An entry with a Refusal is already in Problems, which is added after the walk, so counting
      // it here would count it twice. One refused name and one CRC mismatch give 1 problem plus 1
      // failure, 2 in all.
      if (e.Refusal == Verdict::Accepted) ++failures;
    }
  });
  failures += static_cast<int>(layout.Problems.size());
  for (const std::string& p : layout.Problems) err << "mksfx: problem: " << p << "\n";
  // Zero failures implies at least one entry, since ReadInstaller records a problem whenever
  // Entries is empty.
  if (failures == 0) {
    out << "all " << layout.Entries.size() << " entries OK\n";
  } else {
    out << failures << " failure" << (failures == 1 ? "" : "s") << "\n";
  }
  return failures;
}

}  // namespace sfx::mksfx
