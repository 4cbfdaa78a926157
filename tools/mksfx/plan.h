// Planning: which entries an installer holds, in which order, under which names, and where
// each one's content comes from. Nothing is read here but folder listings, file facts, the
// licence and an input ZIP's directory; contents are read when the entries are written.
//
// Order: the licence entry first when a licence or a launch command is given, then each input
// in command-line order; a folder contributes its files depth-first, children sorted bytewise.
// A symbolic link below an input folder is packed as what it points to when that lies inside
// the same input; a link that leads outside it is refused, naming the link, unless
// FollowLinks is set. A link back to a folder being walked is always refused.
//
// MakePlan throws Error for an unreadable input, a bad or duplicate name, a name that would be
// marked UTF-8 but is not (a file's name beyond ASCII must be UTF-8), a licence entry longer
// than the installer shows (LicenceDisplayLimit), a file of 2 GiB or more, too many entries,
// and an input ZIP that cannot be read; warnings go to the summary (among them a .zip input
// beside others, which is stored as a file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/mksfx/pack.h"
#include "tools/mksfx/zip_reader.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {

// One entry to be written, before its content is read.
struct PlannedEntry {
  enum class Source { File, Folder, Text, ZipMember };
  Source From = Source::File;
  std::string Name;
  std::string Path;     // File, Folder: where it is
  std::string Text;     // Text: the content
  size_t ZipIndex = 0;  // ZipMember: index in the input ZIP's directory
  uint64_t Size = 0;    // content bytes: a File's size as examined; otherwise for progress only
  DosTime Time;
  std::optional<uint32_t> UnixTime;  // the same moment in UTC, when known and representable
  uint32_t Mode = 0;  // st_mode bits kept in the external attributes
};

struct Plan {
  std::vector<PlannedEntry> Entries;
  std::string ZipLabel;  // how errors name the input ZIP
  std::vector<uint8_t> ZipFile;
  ZipDirectory Zip;
};

Plan MakePlan(const PackOptions& options, PackSummary& summary);

// Where an error says an entry comes from: "from '<path>'", "from <zip label>", "the licence".
std::string OriginOf(const Plan& plan, const PlannedEntry& e);

}  // namespace sfx::mksfx
