// Symbolic links inside an input ZIP.
//
// A link is an entry whose central directory record was made on Unix (version made by, high
// byte 3) and whose external attributes hold the file type S_IFLNK in their high half, as
// Info-ZIP `zip -y`, 7z and bsdtar write it; its content is the link's target. The installer
// cannot make links, and packing the target text as a file would install a small text file in
// place of the program the publisher meant, so a link is never packed as it is.
//
// PackedZipIndex(zip, file, index, label, followLinks) gives the index of the entry whose
// content and attributes are packed under entry `index`'s name: `index` itself for anything
// but a link. For a link it throws Error
//   "<label>: '<name>' is a symbolic link (to '<target>'); ..." without followLinks, and with
//   followLinks returns the entry the link resolves to (relative to the link's folder, through
//   further links) when that is a file of the same archive; otherwise it throws
//   "<label>: '<name>' is a symbolic link to '<target>', which is not a file of the archive",
//   also for a target that leaves the archive's top, an absolute target, a folder, a chain of
//   links that loops, or an encrypted link whose target cannot be read.
// `file` is the whole archive that `zip` was read from (zip_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/mksfx/zip_reader.h"

namespace sfx::mksfx {

bool IsZipSymbolicLink(const ZipEntry& entry);

size_t PackedZipIndex(const ZipDirectory& zip, const uint8_t* file, size_t index,
                      const std::string& label, bool followLinks);

}  // namespace sfx::mksfx
