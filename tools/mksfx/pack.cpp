#include "tools/mksfx/pack.h"

#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "tools/mksfx/entry_names.h"
#include "tools/mksfx/error.h"
#include "tools/mksfx/host.h"
#include "tools/mksfx/sha256.h"
#include "tools/mksfx/zip_cipher.h"
#include "tools/mksfx/zip_links.h"
#include "tools/mksfx/zip_reader.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {
namespace {

// Version made by: Unix (3) in the high byte, so unzip restores the permission bits kept in
// the high half of the external attributes; 2.0 in the low byte.
constexpr uint16_t MadeByUnix = (3 << 8) | 20;
constexpr uint16_t NeedsStored = 10;
constexpr uint16_t NeedsDeflate = 20;  // also folders and encryption
constexpr uint32_t RegularFileMode = UnixRegularFile | 0644;
constexpr uint32_t FolderMode = UnixFolder | 0755;

// One entry to be written, before its content is read.
struct PlannedEntry {
  enum class Source { File, Folder, Text, ZipMember };
  Source From = Source::File;
  std::string Name;
  std::string Path;     // File, Folder: where it is
  std::string Text;     // Text: the content
  size_t ZipIndex = 0;  // ZipMember: index in the input ZIP's directory
  uint64_t Size = 0;    // content bytes, for the progress bar
  DosTime Time;
  uint32_t Mode = 0;  // st_mode bits kept in the external attributes
};

struct Plan {
  std::vector<PlannedEntry> Entries;
  std::string ZipLabel;
  std::vector<uint8_t> ZipFile;
  ZipDirectory Zip;
};

// What the central directory repeats of each entry.
struct CentralRecord {
  std::string Name;
  uint16_t VersionMadeBy = MadeByUnix;
  uint16_t VersionNeeded = NeedsStored;
  uint16_t Flags = 0;
  uint16_t Method = MethodStored;
  DosTime Time;
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalOffset = 0;
};

std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

bool EndsWithZip(const std::string& path) {
  if (path.size() < 4) return false;
  return LowerAscii(path.substr(path.size() - 4)) == ".zip";
}

bool HasHighBytes(const std::string& name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string JoinName(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

DosTime TimeOf(const PackOptions& options, std::time_t modified) {
  return options.FixedTime ? ToDosTime(*options.FixedTime, true) : ToDosTime(modified, false);
}

void AddFile(const PackOptions& options, Plan& plan, const std::string& path,
             const std::string& name, const FileFacts& facts) {
  if (facts.Size > MaxInstallerSize) throw Error("'" + path + "' is larger than 2 GiB");
  PlannedEntry e;
  e.From = PlannedEntry::Source::File;
  e.Name = name;
  e.Path = path;
  e.Size = facts.Size;
  e.Time = TimeOf(options, facts.ModifiedAt);
  e.Mode = facts.Mode;
  plan.Entries.push_back(std::move(e));
}

// Walks a folder depth-first, children sorted bytewise. `ancestors` holds the resolved paths
// of the folders being walked, so a link back to one of them is refused instead of followed
// for ever.
void AddFolder(const PackOptions& options, Plan& plan, const std::string& path,
               const std::string& prefix, const FileFacts& facts,
               std::set<std::string>& ancestors) {
  const std::string resolved = ResolvedPath(path);
  if (!ancestors.insert(resolved).second) {
    throw Error("'" + path + "' links back to a folder that contains it");
  }
  std::vector<std::string> children = ListFolder(path);
  if (children.empty() && !prefix.empty()) {
    PlannedEntry e;
    e.From = PlannedEntry::Source::Folder;
    e.Name = prefix + "/";
    e.Path = path;
    e.Time = TimeOf(options, facts.ModifiedAt);
    e.Mode = facts.Mode;
    plan.Entries.push_back(std::move(e));
  }
  for (const std::string& child : children) {
    const std::string childPath = JoinPath(path, child);
    const std::string childName = JoinName(prefix, child);
    FileFacts childFacts = Examine(childPath);
    if (childFacts.IsFolder) {
      AddFolder(options, plan, childPath, childName, childFacts, ancestors);
    } else if (childFacts.IsRegular) {
      AddFile(options, plan, childPath, childName, childFacts);
    } else {
      throw Error("'" + childPath + "' is neither a regular file nor a folder");
    }
  }
  ancestors.erase(resolved);
}

void AddZipMembers(Plan& plan, const std::string& path, const std::string& label,
                   bool followLinks) {
  plan.ZipLabel = label;
  plan.ZipFile = ReadWholeFile(path);
  plan.Zip = ReadZipDirectory(plan.ZipFile.data(), plan.ZipFile.size(), label);
  for (size_t i = 0; i < plan.Zip.Entries.size(); ++i) {
    const ZipEntry& z = plan.Zip.Entries[i];
    PlannedEntry e;
    e.From = PlannedEntry::Source::ZipMember;
    e.Name = ZipMemberName(z.Name);
    e.ZipIndex = PackedZipIndex(plan.Zip, plan.ZipFile.data(), i, label, followLinks);
    e.Size = plan.Zip.Entries[e.ZipIndex].UncompressedSize;
    e.Time = z.LocalTime;
    if ((z.Flags & FlagEncrypted) && z.Method != MethodStored && z.Method != MethodDeflated) {
      throw Error(label + ": '" + z.Name + "' is encrypted and uses " + MethodName(z.Method) +
                  " compression; the installer reads only stored or deflated entries, and an"
                  " encrypted entry cannot be re-compressed without its password");
    }
    plan.Entries.push_back(std::move(e));
  }
}

// Whether the program a launch command starts (its first word, or the whole command when
// quoted) is one of the entries: by its file name when the command names no folder, as the
// installer matches it, otherwise by its path below the install folder.
bool RunCommandNamesAnEntry(const std::string& command, const Plan& plan) {
  std::string program;
  if (!command.empty() && command[0] == '"') {
    program = command.substr(1, command.find('"', 1) - 1);
  } else {
    program = command.substr(0, command.find(' '));
  }
  const bool bare = program.find('/') == std::string::npos;
  program = LowerAscii(program);
  for (const PlannedEntry& e : plan.Entries) {
    std::string name = LowerAscii(e.Name);
    if (bare) name = name.substr(name.rfind('/') + 1);
    if (name == program) return true;
  }
  return false;
}

Plan MakePlan(const PackOptions& options, PackSummary& summary) {
  Plan plan;
  if (options.LicencePath || options.RunCommand) {
    std::optional<std::string> licence;
    DosTime time = options.FixedTime ? ToDosTime(*options.FixedTime, true) : DosEpoch;
    if (options.LicencePath) {
      std::vector<uint8_t> bytes = ReadWholeFile(*options.LicencePath);
      licence.emplace(bytes.begin(), bytes.end());
      time = TimeOf(options, Examine(*options.LicencePath).ModifiedAt);
      if (!options.RunCommand && !licence->empty() &&
          std::string("adpr").find((*licence)[0]) != std::string::npos) {
        summary.Warnings.push_back("the licence's first line begins with '" +
                                   licence->substr(0, 1) +
                                   "', so the installer takes it for a directive and hides it"
                                   " (a line beginning with 'a' names a program to start)");
      }
    }
    PlannedEntry e;
    e.From = PlannedEntry::Source::Text;
    e.Name = LicenceEntryName;
    e.Text = LicenceEntryText(licence, options.RunCommand);
    e.Size = e.Text.size();
    e.Time = time;
    e.Mode = RegularFileMode;
    if (e.Text.size() > LicenceDisplayLimit) {
      summary.Warnings.push_back("the licence entry holds " + std::to_string(e.Text.size()) +
                                 " bytes; the installer shows only the first " +
                                 std::to_string(LicenceDisplayLimit));
    }
    plan.Entries.push_back(std::move(e));
  }

  const bool oneZip = options.Inputs.size() == 1 && EndsWithZip(options.Inputs[0]);
  for (const std::string& input : options.Inputs) {
    const std::string path =
        !input.empty() && input[0] == '/' ? input : JoinPath(options.BaseFolder, input);
    if (oneZip && Examine(path).IsRegular) {
      // The archive's own name plays no part in the entry names.
      AddZipMembers(plan, path, "'" + path + "'", options.FollowLinks);
      continue;
    }
    const std::string prefix = EntryPrefixFor(input);
    FileFacts facts = Examine(path);
    if (facts.IsFolder) {
      std::set<std::string> ancestors;
      AddFolder(options, plan, path, prefix, facts, ancestors);
    } else if (facts.IsRegular) {
      if (prefix.empty()) throw Error("input '" + input + "' names no file");
      AddFile(options, plan, path, prefix, facts);
    } else {
      throw Error("'" + path + "' is neither a regular file nor a folder");
    }
  }

  if (plan.Entries.empty()) throw Error("nothing to pack: the inputs hold no files");
  if (plan.Entries.size() > MaxEntries) {
    throw Error(std::to_string(plan.Entries.size()) + " entries; an installer holds at most " +
                std::to_string(MaxEntries));
  }
  if (options.RunCommand && !RunCommandNamesAnEntry(*options.RunCommand, plan)) {
    summary.Warnings.push_back("no entry is named after the program that --run starts ('" +
                               *options.RunCommand +
                               "'); the installer will look for it in the install folder and on"
                               " PATH");
  }
  std::set<std::string> seen;
  for (const PlannedEntry& e : plan.Entries) {
    const std::string origin = e.From == PlannedEntry::Source::ZipMember ? "from " + plan.ZipLabel
                               : e.From == PlannedEntry::Source::Text    ? "the licence"
                                                                         : "from '" + e.Path + "'";
    CheckEntryName(e.Name, origin);
    if (!seen.insert(e.Name).second) throw Error("two entries are named '" + e.Name + "'");
  }
  return plan;
}

// The progress bar on standard error: the share of content bytes packed and the entry being
// packed. It appears once packing has taken half a second, or at once before an entry large
// enough to take that long by itself; it is redrawn at most ten times a second and erased at
// the end.
class ProgressBar {
 public:
  ProgressBar(bool enabled, uint64_t total) : enabled_(enabled), total_(total ? total : 1) {}
  ~ProgressBar() {
    if (drawn_) std::fprintf(stderr, "\r%*s\r", LineWidth, "");
  }
  void Begin(const std::string& name, uint64_t size) {
    name_ = name.size() > NameWidth ? "..." + name.substr(name.size() - (NameWidth - 3)) : name;
    Draw(size >= LargeEntry);
  }
  void End(uint64_t size) {
    done_ += size;
    Draw(false);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int BarWidth = 30;
  static constexpr size_t NameWidth = 32;
  static constexpr int LineWidth = BarWidth + static_cast<int>(NameWidth) + 16;
  static constexpr uint64_t LargeEntry = 8 << 20;

  void Draw(bool now) {
    if (!enabled_) return;
    const auto t = Clock::now();
    if (!now && (t - start_ < std::chrono::milliseconds(500) ||
                 t - last_ < std::chrono::milliseconds(100))) {
      return;
    }
    last_ = t;
    drawn_ = true;
    const uint64_t done = std::min(done_, total_);
    std::string bar(static_cast<size_t>(BarWidth * done / total_), '#');
    bar.resize(BarWidth, '.');
    std::fprintf(stderr, "\r%*s\rmksfx [%s] %3d%% %s", LineWidth, "", bar.c_str(),
                 static_cast<int>(100 * done / total_), name_.c_str());
    std::fflush(stderr);
  }

  bool enabled_;
  uint64_t total_;
  uint64_t done_ = 0;
  bool drawn_ = false;
  std::string name_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_ = start_;
};

// An entry's bytes as they go into the archive, with their central directory record.
struct WrittenEntry {
  CentralRecord Record;
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Descriptor;  // empty unless flags bit 3 is kept
};

std::vector<uint8_t> DescriptorBytes(const CentralRecord& r) {
  std::vector<uint8_t> d(descriptor::Size);
  Put32(d.data(), descriptor::Signature, DescriptorSignature);
  Put32(d.data(), descriptor::Crc, r.Crc);
  Put32(d.data(), descriptor::CompressedSize, r.CompressedSize);
  Put32(d.data(), descriptor::UncompressedSize, r.UncompressedSize);
  return d;
}

class Deflater {
 public:
  explicit Deflater(int level)
      : compressor_(level > 0 ? libdeflate_alloc_compressor(level) : nullptr, Free) {
    if (level > 0 && !compressor_) throw std::bad_alloc();
  }
  // The raw Deflate stream of `content`, or nothing when it would not be smaller.
  std::optional<std::vector<uint8_t>> Compress(const std::vector<uint8_t>& content) {
    if (!compressor_ || content.empty()) return std::nullopt;
    std::vector<uint8_t> out(content.size() - 1);
    size_t n = libdeflate_deflate_compress(compressor_.get(), content.data(), content.size(),
                                           out.data(), out.size());
    if (n == 0) return std::nullopt;  // did not fit in fewer bytes than the content
    out.resize(n);
    return out;
  }

 private:
  static void Free(libdeflate_compressor* c) { libdeflate_free_compressor(c); }
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor_;
};

WrittenEntry BuildEntry(const PackOptions& options, const Plan& plan, const PlannedEntry& planned,
                        Deflater& deflater) {
  WrittenEntry out;
  CentralRecord& r = out.Record;
  r.Name = planned.Name;
  r.Time = planned.Time;
  r.Flags = HasHighBytes(planned.Name) ? FlagUtf8Name : 0;
  r.ExternalAttributes = planned.Mode << 16;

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
    case PlannedEntry::Source::File:
      content = ReadWholeFile(planned.Path);
      if (content.size() > MaxInstallerSize)
        throw Error("'" + planned.Path + "' is larger than 2 GiB");
      break;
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
        r.Flags = static_cast<uint16_t>((z.Flags & (FlagEncrypted | FlagUtf8Name | 0x0006)) |
                                        (z.LocalFlags & FlagDataDescriptor));
        r.Method = z.Method;
        r.VersionNeeded = NeedsDeflate;
        r.Crc = z.Crc;
        r.UncompressedSize = z.UncompressedSize;
        r.CompressedSize = z.CompressedSize;
        out.Data.assign(raw, raw + z.CompressedSize);
        if (r.Flags & FlagDataDescriptor) out.Descriptor = DescriptorBytes(r);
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
  std::optional<std::vector<uint8_t>> deflated = deflater.Compress(content);
  if (options.Level > 0 && sourceStream && sourceStream->size() < content.size() &&
      (!deflated || sourceStream->size() < deflated->size())) {
    deflated = std::move(sourceStream);
  }
  if (deflated) {
    r.Method = MethodDeflated;
    r.VersionNeeded = NeedsDeflate;
    out.Data = std::move(*deflated);
  } else {
    r.Method = MethodStored;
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

std::vector<uint8_t> LocalHeaderBytes(const CentralRecord& r) {
  std::vector<uint8_t> h(local::Size + r.Name.size());
  uint8_t* p = h.data();
  Put32(p, local::Signature, LocalSignature);
  Put16(p, local::VersionNeeded, r.VersionNeeded);
  Put16(p, local::Flags, r.Flags);
  Put16(p, local::Method, r.Method);
  Put16(p, local::Time, r.Time.Time);
  Put16(p, local::Date, r.Time.Date);
  Put32(p, local::Crc, r.Crc);
  Put32(p, local::CompressedSize, r.CompressedSize);
  Put32(p, local::UncompressedSize, r.UncompressedSize);
  Put16(p, local::NameLength, static_cast<uint16_t>(r.Name.size()));
  Put16(p, local::ExtraLength, 0);
  std::memcpy(p + local::Size, r.Name.data(), r.Name.size());
  return h;
}

std::vector<uint8_t> CentralHeaderBytes(const CentralRecord& r) {
  std::vector<uint8_t> h(central::Size + r.Name.size());
  uint8_t* p = h.data();
  Put32(p, central::Signature, CentralSignature);
  Put16(p, central::VersionMadeBy, r.VersionMadeBy);
  Put16(p, central::VersionNeeded, r.VersionNeeded);
  Put16(p, central::Flags, r.Flags);
  Put16(p, central::Method, r.Method);
  Put16(p, central::Time, r.Time.Time);
  Put16(p, central::Date, r.Time.Date);
  Put32(p, central::Crc, r.Crc);
  Put32(p, central::CompressedSize, r.CompressedSize);
  Put32(p, central::UncompressedSize, r.UncompressedSize);
  Put16(p, central::NameLength, static_cast<uint16_t>(r.Name.size()));
  Put32(p, central::ExternalAttributes, r.ExternalAttributes);
  Put32(p, central::LocalOffset, r.LocalOffset);
  std::memcpy(p + central::Size, r.Name.data(), r.Name.size());
  return h;
}

[[noreturn]] void TooLarge(const std::string& where) {
  throw Error("the installer would reach 2 GiB " + where +
              "; it must stay smaller, because the installer handles file positions as signed"
              " 32-bit values");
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

PackSummary Pack(const PackOptions& options) {
  if (options.Level < 0 || options.Level > 12) throw Error("--level must be 0 to 12");
  if (options.Password.size() > MaxPasswordLength) {
    throw Error("the password is " + std::to_string(options.Password.size()) +
                " bytes long; the installer takes at most " + std::to_string(MaxPasswordLength));
  }
  PackSummary summary;
  if (Examine(options.StubPath).Size + 8 > MaxInstallerSize) TooLarge("with the stub alone");
  const std::vector<uint8_t> stub = ReadWholeFile(options.StubPath);
  if (stub.empty()) throw Error("the stub '" + options.StubPath + "' is empty");
  const uint8_t signature[4] = {0x50, 0x4B, 0x03, 0x04};
  if (std::search(stub.begin(), stub.end(), signature, signature + 4) != stub.end()) {
    throw Error("the stub '" + options.StubPath +
                "' holds the bytes of a ZIP local header, so the"
                " installer's archive could not be told apart from it");
  }

  Plan plan = MakePlan(options, summary);
  uint64_t totalContent = 0;
  for (const PlannedEntry& e : plan.Entries) totalContent += e.Size;
  ProgressBar progress(options.ShowProgress, totalContent);

  PendingFile file(options.Output);
  file.Write(stub.data(), stub.size());
  const uint8_t prefix[8] = {};
  file.Write(prefix, sizeof prefix);
  summary.ArchiveOffset = file.Position();

  Deflater deflater(options.Level);
  std::vector<CentralRecord> records;
  for (const PlannedEntry& planned : plan.Entries) {
    progress.Begin(planned.Name, planned.Size);
    WrittenEntry e = BuildEntry(options, plan, planned, deflater);
    e.Record.LocalOffset = static_cast<uint32_t>(file.Position());
    std::vector<uint8_t> header = LocalHeaderBytes(e.Record);
    if (file.Position() + header.size() + e.Data.size() + e.Descriptor.size() > MaxInstallerSize) {
      TooLarge("at '" + planned.Name + "'");
    }
    file.Write(header.data(), header.size());
    file.Write(e.Data.data(), e.Data.size());
    file.Write(e.Descriptor.data(), e.Descriptor.size());
    records.push_back(std::move(e.Record));
    progress.End(planned.Size);
  }

  const uint64_t directoryOffset = file.Position();
  std::vector<uint8_t> directory;
  for (const CentralRecord& r : records) {
    std::vector<uint8_t> h = CentralHeaderBytes(r);
    directory.insert(directory.end(), h.begin(), h.end());
  }
  uint8_t endRecord[end::Size] = {};
  Put32(endRecord, end::Signature, EndSignature);
  Put16(endRecord, end::DiskEntries, static_cast<uint16_t>(records.size()));
  Put16(endRecord, end::TotalEntries, static_cast<uint16_t>(records.size()));
  Put32(endRecord, end::DirectorySize, static_cast<uint32_t>(directory.size()));
  Put32(endRecord, end::DirectoryOffset, static_cast<uint32_t>(directoryOffset));
  const uint64_t total = directoryOffset + directory.size() + sizeof endRecord;
  if (total > MaxInstallerSize) TooLarge("with its central directory");
  file.Write(directory.data(), directory.size());
  file.Write(endRecord, sizeof endRecord);

  uint8_t storedSize[4];
  Put32(storedSize, 0, static_cast<uint32_t>(total));
  file.WriteAt(stub.size(), storedSize, sizeof storedSize);
  file.Commit();

  summary.Entries = records.size();
  summary.InstallerSize = total;
  return summary;
}

}  // namespace sfx::mksfx
