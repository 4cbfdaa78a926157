/*
 * Turns the command's inputs into the ordered list of entries to pack, compressing nothing yet.
 * The licence text comes first, then the inputs in turn: a lone ZIP is read into memory and its
 * members listed, a folder is walked recursively, and another regular file becomes one entry.
 * These steps append to one shared Plan, whose entries refer to their content by path or by index
 * into the ZIP. The checks on the entry count, the launch command and the names come last, because
 * they need the complete list.
 */
#include "tools/mksfx/plan.h"

#include <algorithm>
#include <set>

#include "archive/names.h"
#include "archive/verdict.h"
#include "support/paths.h"
#include "tools/mksfx/entry_names.h"
#include "tools/mksfx/error.h"
#include "tools/mksfx/host.h"
#include "tools/mksfx/zip_links.h"

namespace sfx::mksfx {
namespace {

constexpr uint32_t RegularFileMode = UnixRegularFile | 0644;

// Changes A to Z alone, so the result does not depend on the locale and the bytes of UTF-8 names
// pass unchanged.
std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

bool EndsWithZip(const std::string& path) {
  // Keeps the subtraction below from wrapping round for a path shorter than the suffix.
  if (path.size() < 4) return false;
  return LowerAscii(path.substr(path.size() - 4)) == ".zip";
}

// An empty folder leaves the name relative to the current folder; the test for a final '/' keeps
// "/" and "etc" from becoming "//etc".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// With an empty prefix the name must not gain a leading '/'.
std::string JoinName(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

// A fixed time is converted as UTC, so the machine's time zone does not change the bytes written;
// a file's own time is converted as local time.
DosTime TimeOf(const PackOptions& options, std::time_t modified) {
  return options.FixedTime ? ToDosTime(*options.FixedTime, true) : ToDosTime(modified, false);
}

// The entry's times from a file's modification time: the DOS time and the same moment in UTC.
void SetTimes(const PackOptions& options, std::time_t modified, PlannedEntry& e) {
  e.Time = TimeOf(options, modified);
  e.UnixTime = UnixTimeOf(options.FixedTime ? *options.FixedTime : modified);
}

void AddFile(const PackOptions& options, Plan& plan, const std::string& path,
             const std::string& name, const FileFacts& facts) {
  // The limit holds for the content, however well it would compress, so the packer's later casts
  // of this size to 32 bits lose nothing.
  if (facts.Size > MaxInstallerSize) throw Error("'" + path + "' is larger than 2 GiB");
  PlannedEntry e;
  e.From = PlannedEntry::Source::File;
  e.Name = name;
  e.Path = path;
  e.Size = facts.Size;
  SetTimes(options, facts.ModifiedAt, e);
  e.Mode = facts.Mode;
  plan.Entries.push_back(std::move(e));
}

// One input folder being walked: its resolved path, the limit of where links may lead, and the
// resolved paths of the folders being walked, so a link back to one of them is refused
// instead of followed for ever.
struct Walk {
  // As given on the command line, for messages only.
  std::string Input;
  // Stays that of the input through the whole recursion, so a link from one subfolder to another
  // below the same input is accepted.
  std::string Root;
  std::set<std::string> Ancestors;
};

// Walks a folder depth-first, children sorted bytewise.
void AddFolder(const PackOptions& options, Plan& plan, const std::string& path,
               const std::string& prefix, const FileFacts& facts, Walk& walk) {
  std::set<std::string>& ancestors = walk.Ancestors;
  const std::string resolved = ResolvedPath(path);
  // If a/b/up links to a, the walk enters a, then a/b, and at a/b/up finds the resolved path of a
  // already in the set. With FollowLinks this is the only guard against endless recursion.
  if (!ancestors.insert(resolved).second) {
    throw Error("'" + path + "' links back to a folder that contains it");
  }
  std::vector<std::string> children = ListFolder(path);
  // A folder with children needs no entry, since their names carry its path. An empty folder with
  // an empty prefix has no name to store, so it adds nothing.
  if (children.empty() && !prefix.empty()) {
    PlannedEntry e;
    e.From = PlannedEntry::Source::Folder;
    e.Name = prefix + "/";
    e.Path = path;
    SetTimes(options, facts.ModifiedAt, e);
    e.Mode = facts.Mode;
    plan.Entries.push_back(std::move(e));
  }
  for (const std::string& child : children) {
    const std::string childPath = JoinPath(path, child);
    const std::string childName = JoinName(prefix, child);
    FileFacts childFacts = Examine(childPath);
    if (childFacts.IsLink && !options.FollowLinks) {
      const std::string target = ResolvedPath(childPath);
      // Both sides are resolved paths, so an input folder that is itself a link does not make its
      // own contents look as if they lay outside.
      if (!IsWithin(target, walk.Root)) {
        throw Error("'" + childPath + "' is a symbolic link to '" + target + "', outside '" +
                    walk.Input + "'; give --follow-links to pack what it points to");
      }
    }
    if (childFacts.IsFolder) {
      AddFolder(options, plan, childPath, childName, childFacts, walk);
    } else if (childFacts.IsRegular) {
      AddFile(options, plan, childPath, childName, childFacts);
    } else {
      throw Error("'" + childPath + "' is neither a regular file nor a folder");
    }
  }
  // Only the folders still open may stay in the set; otherwise a second link to a folder already
  // walked and left would be refused as a loop.
  ancestors.erase(resolved);
}

void AddZipMembers(Plan& plan, const std::string& path, const std::string& label,
                   bool followLinks) {
  plan.ZipLabel = label;
  // The bytes stay in the plan because the packer reads each member's data from them by offset.
  // The plan has room for one ZIP, which suffices because a ZIP is unpacked only as the sole
  // input.
  plan.ZipFile = ReadWholeFile(path);
  plan.Zip = ReadZipDirectory(plan.ZipFile.data(), plan.ZipFile.size(), label);
  for (size_t i = 0; i < plan.Zip.Entries.size(); ++i) {
    const ZipEntry& z = plan.Zip.Entries[i];
    PlannedEntry e;
    e.From = PlannedEntry::Source::ZipMember;
    e.Name = ZipMemberName(z.Name);
    // For a link that is followed, this is the index of the entry it leads to: if entry 3 links to
    // entry 5, the name and time come from 3, the size and data from 5.
    e.ZipIndex = PackedZipIndex(plan.Zip, plan.ZipFile.data(), i, label, followLinks);
    e.Size = plan.Zip.Entries[e.ZipIndex].UncompressedSize;
    e.Time = z.LocalTime;
    // An encrypted entry is copied as it is and must keep its method. Without encryption, other
    // methods can pass here, since the packer decodes and compresses those entries again.
    if ((z.Flags & FlagEncrypted) && z.Method != MethodStored && z.Method != MethodDeflated) {
      throw Error(label + ": '" + z.Name + "' is encrypted and uses " + MethodName(z.Method) +
                  " compression; the installer reads only stored or deflated entries, and an"
                  " encrypted entry cannot be re-compressed without its password");
    }
    plan.Entries.push_back(std::move(e));
  }
}

// Why the installer would start no entry for the launch command, or "" when it starts one,
// decided by the installer's own launch rules (archive/verdict.h): a file entry whose file name
// is the whole command, or else the entry a relative program names below the install folder. A
// program at an absolute path is the system's, and draws nothing.
std::string LaunchCommandProblem(const std::string& command, const Plan& plan) {
  const Text text(command.c_str());
  const LaunchProgram launch = LaunchProgramOf(text);
  if (launch.Rooted) return "";
  for (const PlannedEntry& e : plan.Entries) {
    if (e.From == PlannedEntry::Source::Folder) continue;
    const Text name(e.Name.c_str());
    if (CommandNamesFile(text, LowerCaseAscii(FileNameOf(name)))) return "";
    if (!launch.LeavesFolder && name.Equals(launch.Entry.c_str())) return "";
  }
  // No entry matched. The caller appends the returned text to its warning after a semicolon, so
  // each reason is worded as a continuation.
  if (launch.LeavesFolder) return "it leads out of the install folder, so the installer never starts it";
  if (launch.BareName) return "the installer will look for it in the install folder and on PATH";
  return "the installer starts a program below the install folder only when it installed it, so it"
         " starts nothing";
}

// Whether the entry's name will be marked UTF-8: as its input ZIP marks it, or, for a name mksfx
// makes, when it holds a byte beyond ASCII (the packer marks those).
bool IsMarkedUtf8(const Plan& plan, const PlannedEntry& e) {
  if (e.From == PlannedEntry::Source::ZipMember) {
    return (plan.Zip.Entries[e.ZipIndex].Flags & FlagUtf8Name) != 0;
  }
  // Must stay the same test as the packer's when it sets the flag, or names would be checked under
  // a different marking from the one written.
  return std::any_of(e.Name.begin(), e.Name.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::string OriginOf(const Plan& plan, const PlannedEntry& e) {
  switch (e.From) {
    case PlannedEntry::Source::ZipMember:
      return "from " + plan.ZipLabel;
    case PlannedEntry::Source::Text:
      return "the licence";
    // Files and folders both have Path set, unlike the other two kinds.
    default:
      return "from '" + e.Path + "'";
  }
}

// Adds only warnings to the summary; the packer fills in its sizes and counts after writing.
Plan MakePlan(const PackOptions& options, PackSummary& summary) {
  Plan plan;
  if (options.LicencePath || options.RunCommand) {
    std::optional<std::string> licence;
    PlannedEntry e;
    // A launch command alone has no file to take a time from, so a constant stands in and equal
    // inputs still give equal bytes. With a licence file, SetTimes below replaces it.
    e.Time = options.FixedTime ? ToDosTime(*options.FixedTime, true) : DosEpoch;
    if (options.FixedTime) e.UnixTime = UnixTimeOf(*options.FixedTime);
    if (options.LicencePath) {
      std::vector<uint8_t> bytes = ReadWholeFile(*options.LicencePath);
      licence.emplace(bytes.begin(), bytes.end());
      SetTimes(options, Examine(*options.LicencePath).ModifiedAt, e);
      // With a launch command the entry begins with the "a=" line instead, so the licence's first
      // letter does not matter. The test is case-sensitive: "privacy" draws the warning, "Privacy"
      // does not.
      if (!options.RunCommand && !licence->empty() &&
          std::string("adpr").find((*licence)[0]) != std::string::npos) {
        summary.Warnings.push_back("the licence's first line begins with '" +
                                   licence->substr(0, 1) +
                                   "', so the installer takes it for a directive and hides it"
                                   " (a line beginning with 'a' names a program to start)");
      }
    }
    e.From = PlannedEntry::Source::Text;
    e.Name = LicenceEntryName;
    e.Text = LicenceEntryText(licence, options.RunCommand);
    // Includes the launch line, which therefore uses up part of the display limit: "setup.sh"
    // takes 12 bytes with its "a=" and CR LF.
    e.Size = e.Text.size();
    e.Mode = RegularFileMode;
    // Users would accept a text that ends mid-sentence: it is refused rather than cut.
    if (e.Text.size() > LicenceDisplayLimit) {
      const std::string what = options.LicencePath ? "the licence '" + *options.LicencePath + "'"
                                                   : std::string("the --run line");
      throw Error(what + " makes a licence entry of " + std::to_string(e.Text.size()) +
                  " bytes" + (options.LicencePath && options.RunCommand ? " with the --run line" : "") +
                  "; the installer shows at most " + std::to_string(LicenceDisplayLimit) +
                  " bytes of it: shorten the text");
    }
    plan.Entries.push_back(std::move(e));
  }

  // Goes by the name alone; the loop also asks for a regular file, so a folder called "x.zip" is
  // still walked as a folder.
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
    if (!oneZip && facts.IsRegular && EndsWithZip(input)) {
      summary.Warnings.push_back("'" + input + "' is stored as a file; only a .zip given alone is"
                                 " unpacked into the installer");
    }
    if (facts.IsFolder) {
      // Each input gets a fresh Walk, so naming a folder twice is not taken for a loop; the entry
      // names that repeat are caught at the end.
      Walk walk{input, ResolvedPath(path), {}};
      AddFolder(options, plan, path, prefix, facts, walk);
    } else if (facts.IsRegular) {
      // An empty prefix is fine for a folder, whose children bring their own names, but would
      // leave a file nameless.
      if (prefix.empty()) throw Error("input '" + input + "' names no file");
      AddFile(options, plan, path, prefix, facts);
    } else {
      throw Error("'" + path + "' is neither a regular file nor a folder");
    }
  }

  // A licence or launch command has already added an entry, so it passes even without inputs.
  if (plan.Entries.empty()) throw Error("nothing to pack: the inputs hold no files");
  // The ZIP end record stores the number of entries in 16 bits.
  if (plan.Entries.size() > MaxEntries) {
    throw Error(std::to_string(plan.Entries.size()) + " entries; an installer holds at most " +
                std::to_string(MaxEntries));
  }
  // Only ever a warning, because the program may still be found on PATH.
  const std::string launchProblem = options.RunCommand ? LaunchCommandProblem(*options.RunCommand, plan) : "";
  if (!launchProblem.empty()) {
    summary.Warnings.push_back("no entry is named after the program that --run starts ('" + *options.RunCommand +
                               "'); " + launchProblem);
  }
  std::set<std::string> seen;
  for (const PlannedEntry& e : plan.Entries) {
    CheckEntryName(e.Name, OriginOf(plan, e));
    // A name marked UTF-8 that is not would be shown and written as other characters.
    if (IsMarkedUtf8(plan, e) && !IsValidUtf8(e.Name.data(), static_cast<int32_t>(e.Name.size()))) {
      throw Error((e.From == PlannedEntry::Source::ZipMember
                       ? "the entry '" + e.Name + "' of " + plan.ZipLabel + " is marked UTF-8 but its name is not"
                       : "the name of '" + e.Path + "' is not UTF-8") +
                  "; the installer would show and write it as other characters: rename it");
    }
    // Names are compared byte for byte, so "A" and "a" count as different.
    if (!seen.insert(e.Name).second) throw Error("two entries are named '" + e.Name + "'");
  }
  return plan;
}

}  // namespace sfx::mksfx
