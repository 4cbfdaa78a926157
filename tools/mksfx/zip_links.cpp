/*
 * Finds the entry whose content is packed under a given entry's name, following symbolic links
 * inside the archive. PackedZipIndex decodes a link's content to get its target, resolves that
 * against the link's own folder, looks the resulting name up in the directory and repeats from the
 * entry found until it meets one that is not a link. The helpers report an unusable target as an
 * empty string, which PackedZipIndex turns into an error about the link it started from.
 */
#include "tools/mksfx/zip_links.h"

#include <vector>

#include "format/zip_format.h"
#include "tools/mksfx/error.h"

namespace sfx::mksfx {
namespace {


// More hops than any real chain of links; a longer chain is taken for a loop.
constexpr int MaxLinkHops = 40;

std::string LinkTarget(const uint8_t* file, const ZipEntry& link, const std::string& label) {
  // Without a password the content is only ciphertext; the empty target makes ResolveBeside give
  // "" too.
  if (link.Flags & FlagEncrypted) return "";
  std::vector<uint8_t> bytes = DecodeEntry(file, link, label);
  return std::string(bytes.begin(), bytes.end());
}

// The entry name a link's target stands for, or "" when the target leaves the archive's top or
// is absolute. Components "." and empty ones vanish, ".." removes the one before it.
std::string ResolveBeside(const std::string& linkName, const std::string& target) {
  if (target.empty() || target[0] == '/') return "";
  std::vector<std::string> parts;
  const size_t slash = linkName.rfind('/');
  std::string path =
      (slash == std::string::npos ? std::string() : linkName.substr(0, slash + 1)) + target;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // For link "bin/tool" with target "../lib/x" the path is "bin/../lib/x": ".." removes "bin"
    // and the name becomes "lib/x". A target "lib/" gives "lib", which does not match a folder
    // entry named "lib/".
    if (part == "..") {
      if (parts.empty()) return "";
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string name;
  for (const std::string& p : parts) name += (name.empty() ? "" : "/") + p;
  return name;
}

}  // namespace

bool IsZipSymbolicLink(const ZipEntry& entry) {
  return (entry.VersionMadeBy >> 8) == MadeOnUnix &&
         ((entry.ExternalAttributes >> 16) & UnixFileTypeMask) == UnixSymbolicLink;
}

size_t PackedZipIndex(const ZipDirectory& zip, const uint8_t* file, size_t index,
                      const std::string& label, bool followLinks) {
  const ZipEntry& link = zip.Entries[index];
  if (!IsZipSymbolicLink(link)) return index;
  const std::string target = LinkTarget(file, link, label);
  if (!followLinks) {
    throw Error(label + ": '" + link.Name + "' is a symbolic link (to '" + target +
                "'); the installer cannot make links: give --follow-links to pack the file it"
                " points to");
  }
  const auto notAFile = [&]() {
    return Error(label + ": '" + link.Name + "' is a symbolic link to '" + target +
                 "', which is not a file of the archive");
  };
  size_t at = index;
  for (int hop = 0; hop < MaxLinkHops; ++hop) {
    const ZipEntry& current = zip.Entries[at];
    const std::string name = ResolveBeside(current.Name, LinkTarget(file, current, label));
    if (name.empty()) throw notAFile();
    size_t found = zip.Entries.size();
    for (size_t i = 0; i < zip.Entries.size(); ++i) {
      // The scan runs to the end, so among entries of the same name the last one is taken.
      if (zip.Entries[i].Name == name) found = i;
    }
    if (found == zip.Entries.size()) throw notAFile();
    if (!IsZipSymbolicLink(zip.Entries[found])) return found;
    at = found;
  }
  throw notAFile();
}

}  // namespace sfx::mksfx
