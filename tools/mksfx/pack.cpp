#include "tools/mksfx/pack.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <thread>

#include "integrity/crc32.h"
#include "tools/mksfx/compress.h"
#include "tools/mksfx/error.h"
#include "tools/mksfx/host.h"
#include "tools/mksfx/ordered_jobs.h"
#include "tools/mksfx/plan.h"
#include "tools/mksfx/progress.h"
#include "tools/mksfx/sha256.h"
#include "tools/mksfx/zip_cipher.h"
#include "tools/mksfx/zip_reader.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {
namespace {

// Version made by: Unix in the high byte, so unzip restores the permission bits kept in the
// high half of the external attributes; 2.0 in the low byte.
constexpr uint16_t MadeByUnix = (MadeOnUnix << 8) | VersionDeflate;
constexpr uint16_t NeedsStored = VersionStored;
constexpr uint16_t NeedsDeflate = VersionDeflate;  // also folders and encryption
constexpr uint32_t FolderMode = UnixFolder | 0755;

// The content bytes read but not yet written, summed over the jobs in flight. With a piece's
// compressed copy and each thread's compressor this keeps mksfx well below 64 MiB.
constexpr uint64_t JobBudget = uint64_t(16) << 20;

// One unit of work: a whole entry, or one piece of a file larger than PieceSize.
struct Job {
  size_t Entry = 0;
  bool Piece = false;
  uint64_t Offset = 0;  // Piece: where in the file it starts
  size_t Size = 0;      // Piece: its content bytes
  bool Last = true;     // Piece: it ends the file
};

// What a job hands to the writer.
struct JobOutput {
  CentralEntry Record;          // whole entry: complete but for LocalOffset
  std::vector<uint8_t> Data;    // whole entry: its data as written; piece: deflated or stored bytes
  bool Descriptor = false;      // whole entry: a data descriptor follows the data
  uint32_t Crc = 0;             // piece: CRC-32 of its content
};

// The entry being written piece by piece.
struct StreamedEntry {
  CentralEntry Record;
  uint64_t DataStart = 0;
  uint32_t Crc = 0;
  Sha256Digest Digest{};         // with a password: of the content, found before writing
  std::optional<ZipKeyState> Keys;
};

bool HasHighBytes(const std::string& name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

[[noreturn]] void TooLarge(const std::string& where) {
  throw Error("the installer would reach 2 GiB " + where +
              "; it must stay smaller, because the installer handles file positions as signed"
              " 32-bit values");
}

[[noreturn]] void Changed(const std::string& path) {
  throw Error("'" + path + "' changed while it was being packed");
}

std::vector<Job> MakeJobs(const Plan& plan) {
  std::vector<Job> jobs;
  for (size_t i = 0; i < plan.Entries.size(); ++i) {
    const PlannedEntry& e = plan.Entries[i];
    if (e.From != PlannedEntry::Source::File || e.Size <= PieceSize) {
      jobs.push_back(Job{i});
      continue;
    }
    for (uint64_t at = 0; at < e.Size; at += PieceSize) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(PieceSize, e.Size - at));
      jobs.push_back(Job{i, true, at, size, at + size == e.Size});
    }
  }
  return jobs;
}

// The fields every entry starts with, from what the plan knows.
CentralEntry StartRecord(const PlannedEntry& planned) {
  CentralEntry r;
  r.Name = planned.Name;
  r.Time = planned.Time;
  r.UnixTime = planned.UnixTime;
  r.VersionMadeBy = MadeByUnix;
  r.VersionNeeded = NeedsStored;
  r.Method = MethodStored;
  r.Flags = HasHighBytes(planned.Name) ? FlagUtf8Name : 0;
  r.ExternalAttributes = planned.Mode << 16;
  return r;
}

// A whole entry, compressed and enciphered as it will be written.
JobOutput BuildWhole(const PackOptions& options, const Plan& plan, const PlannedEntry& planned) {
  JobOutput out;
  CentralEntry& r = out.Record;
  r = StartRecord(planned);

  std::vector<uint8_t> content;
  std::optional<std::vector<uint8_t>> sourceStream;  // an input ZIP's own Deflate stream
  switch (planned.From) {
    case PlannedEntry::Source::Folder:
      r.VersionNeeded = NeedsDeflate;
      r.ExternalAttributes =
          ((planned.Mode ? planned.Mode : FolderMode) << 16) | DosFolderAttribute;
      return out;
    case PlannedEntry::Source::Text:
      content.assign(planned.Text.begin(), planned.Text.end());
      break;
    case PlannedEntry::Source::File: {
      InputFile file(planned.Path);
      content.resize(planned.Size);
      file.ReadAt(0, content.size(), content.data());
      if (!file.EndsAt(content.size())) Changed(planned.Path);
      break;
    }
    case PlannedEntry::Source::ZipMember: {
      const ZipEntry& z = plan.Zip.Entries[planned.ZipIndex];
      const uint8_t* raw = plan.ZipFile.data() + z.DataOffset;
      r.VersionMadeBy = z.VersionMadeBy;
      r.ExternalAttributes = z.ExternalAttributes;
      r.Flags = z.Flags & FlagUtf8Name;
      if (z.Flags & FlagEncrypted) {
        // Copied as it is: the check byte in its header depends on flags bit 3 (then the
        // local time's high byte) or on the CRC, so both stay; the sizes come from the
        // central directory. Bit 3 tells every reader, the installer too, that a descriptor
        // follows the data, so one is written (with its signature) after the entry.
        r.Flags = static_cast<uint16_t>(
            (z.Flags & (FlagEncrypted | FlagUtf8Name | FlagCompressionOption)) |
            (z.LocalFlags & FlagDataDescriptor));
        r.Method = z.Method;
        r.VersionNeeded = NeedsDeflate;
        r.Crc = z.Crc;
        r.UncompressedSize = z.UncompressedSize;
        r.CompressedSize = z.CompressedSize;
        out.Data.assign(raw, raw + z.CompressedSize);
        out.Descriptor = (r.Flags & FlagDataDescriptor) != 0;
        return out;
      }
      if (IsFolderName(z.Name)) {
        if (z.UncompressedSize != 0) {
          throw Error(plan.ZipLabel + ": folder entry '" + z.Name + "' holds data");
        }
        r.VersionNeeded = NeedsDeflate;
        return out;
      }
      content = DecodeEntry(plan.ZipFile.data(), z, plan.ZipLabel);
      if (z.Method == MethodDeflated) sourceStream.emplace(raw, raw + z.CompressedSize);
      break;
    }
  }

  r.Crc = static_cast<uint32_t>(libdeflate_crc32(0, content.data(), content.size()));
  r.UncompressedSize = static_cast<uint32_t>(content.size());
  std::optional<std::vector<uint8_t>> deflated;
  if (options.Level > 0) deflated = DeflateWhole(options.Level, content.data(), content.size());
  if (options.Level > 0 && sourceStream && sourceStream->size() < content.size() &&
      (!deflated || sourceStream->size() < deflated->size())) {
    deflated = std::move(sourceStream);
  }
  if (deflated) {
    r.Method = MethodDeflated;
    r.VersionNeeded = NeedsDeflate;
    out.Data = std::move(*deflated);
  } else {
    out.Data = content;
  }
  if (!options.Password.empty() && planned.From != PlannedEntry::Source::Text) {
    Sha256Digest digest = Sha256Of(content.data(), content.size());
    out.Data = EncryptEntry(out.Data, options.Password, r.Name, digest, r.Crc);
    r.Flags |= FlagEncrypted;
    r.VersionNeeded = NeedsDeflate;
  }
  r.CompressedSize = static_cast<uint32_t>(out.Data.size());
  return out;
}

// One piece of a large file: its content read with the history before it, then deflated
// (level 0: as it is).
JobOutput BuildPiece(const PackOptions& options, const PlannedEntry& planned, const Job& job) {
  const size_t history = static_cast<size_t>(std::min<uint64_t>(job.Offset, PieceHistory));
  std::vector<uint8_t> bytes(history + job.Size);
  InputFile file(planned.Path);
  file.ReadAt(job.Offset - history, bytes.size(), bytes.data());
  if (job.Last && !file.EndsAt(job.Offset + job.Size)) Changed(planned.Path);
  JobOutput out;
  const uint8_t* content = bytes.data() + history;
  out.Crc = static_cast<uint32_t>(libdeflate_crc32(0, content, job.Size));
  if (options.Level > 0) {
    out.Data = DeflatePiece(options.Level, bytes.data(), history, content, job.Size, job.Last);
  } else {
    out.Data.assign(content, content + job.Size);
  }
  return out;
}

// The CRC-32 and SHA-256 of a whole file, read in pieces.
void DigestFile(const PlannedEntry& planned, uint32_t& crc, Sha256Digest& digest) {
  InputFile file(planned.Path);
  std::vector<uint8_t> buffer(PieceSize);
  Sha256 sha;
  crc = 0;
  for (uint64_t at = 0; at < planned.Size; at += PieceSize) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(PieceSize, planned.Size - at));
    file.ReadAt(at, n, buffer.data());
    crc = static_cast<uint32_t>(libdeflate_crc32(crc, buffer.data(), n));
    sha.Update(buffer.data(), n);
  }
  digest = sha.Finish();
}

// Writes the installer: the stub, the prefix, then the entries as the jobs finish, in order.
class InstallerWriter {
 public:
  InstallerWriter(const PackOptions& options, const Plan& plan, const std::vector<uint8_t>& stub)
      : options_(options), plan_(plan), file_(options.Output), stubSize_(stub.size()) {
    file_.Write(stub.data(), stub.size());
    const uint8_t prefix[PayloadPrefixSize] = {};
    file_.Write(prefix, sizeof prefix);
  }

  uint64_t ArchiveOffset() const { return stubSize_ + PayloadPrefixSize; }
  size_t Entries() const { return records_.size(); }

  void WriteWhole(const PlannedEntry& planned, JobOutput& out) {
    out.Record.LocalOffset = file_.Position();
    Write(planned, LocalHeaderBytes(out.Record));
    Write(planned, out.Data);
    if (out.Descriptor) {
      const auto d = DescriptorBytes(out.Record);
      Write(planned, std::vector<uint8_t>(d.begin(), d.end()));
    }
    records_.push_back(std::move(out.Record));
  }

  void WritePiece(const PlannedEntry& planned, const Job& job, JobOutput& out) {
    if (job.Offset == 0) BeginStreamed(planned);
    StreamedEntry& s = streamed_;
    if (s.Keys) EncipherBuffer(&*s.Keys, out.Data.data(), out.Data.size());
    Write(planned, out.Data);
    s.Crc = job.Offset == 0
                ? out.Crc
                : static_cast<uint32_t>(crc32_combine(s.Crc, out.Crc, static_cast<z_off_t>(job.Size)));
    if (job.Last) EndStreamed(planned);
  }

  // Writes the central directory and the end record, stores the total size in the prefix and
  // puts the installer in place. Returns the installer's size.
  uint64_t Finish() {
    const uint64_t directoryOffset = file_.Position();
    std::vector<uint8_t> directory;
    for (const CentralEntry& r : records_) {
      std::vector<uint8_t> h = CentralHeaderBytes(r);
      directory.insert(directory.end(), h.begin(), h.end());
    }
    const auto endRecord =
        EndRecordBytes(static_cast<uint16_t>(records_.size()),
                       static_cast<uint32_t>(directory.size()),
                       static_cast<uint32_t>(directoryOffset));
    const uint64_t total = directoryOffset + directory.size() + endRecord.size();
    if (total > MaxInstallerSize) TooLarge("with its central directory");
    file_.Write(directory.data(), directory.size());
    file_.Write(endRecord.data(), endRecord.size());
    uint8_t storedSize[4];
    Put32(storedSize, 0, static_cast<uint32_t>(total));
    file_.WriteAt(stubSize_, storedSize, sizeof storedSize);
    file_.Commit();
    return total;
  }

 private:
  void Write(const PlannedEntry& planned, const std::vector<uint8_t>& bytes) {
    if (file_.Position() + bytes.size() > MaxInstallerSize) TooLarge("at '" + planned.Name + "'");
    file_.Write(bytes.data(), bytes.size());
  }

  // A placeholder local header (the sizes and CRC are known only at the end), and with a
  // password the encryption header, which needs the content's CRC and digest first.
  void BeginStreamed(const PlannedEntry& planned) {
    StreamedEntry& s = streamed_;
    s = StreamedEntry{};
    s.Record = StartRecord(planned);
    if (options_.Level > 0) {
      s.Record.Method = MethodDeflated;
      s.Record.VersionNeeded = NeedsDeflate;
    }
    s.Record.LocalOffset = file_.Position();
    Write(planned, LocalHeaderBytes(s.Record));
    s.DataStart = file_.Position();
    if (!options_.Password.empty()) {
      s.Record.Flags |= FlagEncrypted;
      s.Record.VersionNeeded = NeedsDeflate;
      DigestFile(planned, s.Record.Crc, s.Digest);
      WriteEncryptionHeader(planned);
    }
  }

  void WriteEncryptionHeader(const PlannedEntry& planned) {
    StreamedEntry& s = streamed_;
    auto header = EncryptionHeader(options_.Password, s.Record.Name, s.Digest, s.Record.Crc);
    s.Keys = KeysOfPassword(options_.Password);
    EncipherBuffer(&*s.Keys, header.data(), header.size());
    Write(planned, std::vector<uint8_t>(header.begin(), header.end()));
  }

  void EndStreamed(const PlannedEntry& planned) {
    StreamedEntry& s = streamed_;
    CentralEntry& r = s.Record;
    if (s.Keys && s.Crc != r.Crc) Changed(planned.Path);
    r.Crc = s.Crc;
    r.UncompressedSize = static_cast<uint32_t>(planned.Size);
    const uint64_t overhead = s.Keys ? EncryptionHeaderSize : 0;
    if (r.Method == MethodDeflated && file_.Position() - s.DataStart - overhead >= planned.Size) {
      StoreInstead(planned);
    }
    r.CompressedSize = static_cast<uint32_t>(file_.Position() - s.DataStart);
    const std::vector<uint8_t> header = LocalHeaderBytes(r);
    file_.WriteAt(r.LocalOffset, header.data(), header.size());
    records_.push_back(std::move(r));
  }

  // Deflate did not make the file smaller: its data is written again as it is.
  void StoreInstead(const PlannedEntry& planned) {
    StreamedEntry& s = streamed_;
    s.Record.Method = MethodStored;
    if (!s.Keys) s.Record.VersionNeeded = NeedsStored;
    file_.TruncateTo(s.DataStart);
    if (s.Keys) WriteEncryptionHeader(planned);
    InputFile file(planned.Path);
    std::vector<uint8_t> buffer;
    uint32_t crc = 0;
    for (uint64_t at = 0; at < planned.Size; at += PieceSize) {
      buffer.resize(static_cast<size_t>(std::min<uint64_t>(PieceSize, planned.Size - at)));
      file.ReadAt(at, buffer.size(), buffer.data());
      crc = static_cast<uint32_t>(libdeflate_crc32(crc, buffer.data(), buffer.size()));
      if (s.Keys) EncipherBuffer(&*s.Keys, buffer.data(), buffer.size());
      Write(planned, buffer);
    }
    if (crc != s.Record.Crc) Changed(planned.Path);
  }

  const PackOptions& options_;
  const Plan& plan_;
  PendingFile file_;
  size_t stubSize_;
  std::vector<CentralEntry> records_;
  StreamedEntry streamed_;
};

std::vector<uint8_t> ReadStub(const std::string& path) {
  if (Examine(path).Size + PayloadPrefixSize > MaxInstallerSize) TooLarge("with the stub alone");
  std::vector<uint8_t> stub = ReadWholeFile(path);
  if (stub.empty()) throw Error("the stub '" + path + "' is empty");
  uint8_t signature[4];
  Put32(signature, 0, LocalSignature);
  if (std::search(stub.begin(), stub.end(), signature, signature + 4) != stub.end()) {
    throw Error("the stub '" + path +
                "' holds the bytes of a ZIP local header, so the"
                " installer's archive could not be told apart from it");
  }
  return stub;
}

}  // namespace

std::string LicenceEntryText(const std::optional<std::string>& licence,
                             const std::optional<std::string>& runCommand) {
  std::string text;
  if (runCommand) {
    if (runCommand->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      throw Error("the command given with --run must be one line without NUL bytes");
    }
    // The installer drops the line's last character, the CR, so the command arrives whole.
    text = "a=" + *runCommand + "\r\n";
  }
  if (licence) text += *licence;
  return text;
}

std::optional<std::time_t> ParseSourceDateEpoch(const char* value) {
  if (!value || !*value) return std::nullopt;
  std::string s = value;
  if (s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos) {
    throw Error("SOURCE_DATE_EPOCH must be a number of seconds since 1970, not '" + s + "'");
  }
  return static_cast<std::time_t>(std::stoll(s));
}

unsigned DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

PackSummary Pack(const PackOptions& options) {
  if (options.Level < 0 || options.Level > 12) throw Error("--level must be 0 to 12");
  // The cipher's key schedule reads the CRC table.
  AllocateCrcTable();
  if (options.Password.size() > MaxPasswordLength) {
    throw Error("the password is " + std::to_string(options.Password.size()) +
                " bytes long; the installer takes at most " + std::to_string(MaxPasswordLength));
  }
  PackSummary summary;
  const std::vector<uint8_t> stub = ReadStub(options.StubPath);
  const Plan plan = MakePlan(options, summary);
  const std::vector<Job> jobs = MakeJobs(plan);

  uint64_t totalContent = 0;
  for (const PlannedEntry& e : plan.Entries) totalContent += e.Size;
  ProgressBar progress(options.ShowProgress, totalContent);
  InstallerWriter writer(options, plan, stub);

  const auto cost = [&](size_t i) -> uint64_t {
    return jobs[i].Piece ? jobs[i].Size + PieceHistory : plan.Entries[jobs[i].Entry].Size;
  };
  const auto work = [&](size_t i) {
    const PlannedEntry& planned = plan.Entries[jobs[i].Entry];
    return jobs[i].Piece ? BuildPiece(options, planned, jobs[i])
                         : BuildWhole(options, plan, planned);
  };
  const auto consume = [&](size_t i, JobOutput& out) {
    const Job& job = jobs[i];
    const PlannedEntry& planned = plan.Entries[job.Entry];
    if (job.Offset == 0) progress.Begin(planned.Name, planned.Size);
    if (job.Piece) {
      writer.WritePiece(planned, job, out);
      progress.Advance(job.Size);
    } else {
      writer.WriteWhole(planned, out);
      progress.Advance(planned.Size);
    }
  };
  RunInOrder<JobOutput>(jobs.size(), options.Threads ? options.Threads : DefaultThreads(),
                        JobBudget, cost, work, consume);

  summary.ArchiveOffset = writer.ArchiveOffset();
  summary.Entries = writer.Entries();
  summary.InstallerSize = writer.Finish();
  return summary;
}

}  // namespace sfx::mksfx
