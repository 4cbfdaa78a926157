// Entry names as the installer needs them: 1 to MaxNameLength bytes, folders separated by '/',
// relative and confined to the install folder.
//
// EntryPrefixFor turns an input path given on the command line into the name its entries get:
// "docs//./guide" -> "docs/guide", "." -> "" (a folder's contents land at the top). It refuses
// absolute paths, ".." components, a drive prefix ("c:") and backslashes.
//
// CheckEntryName refuses a finished name that breaks a rule: empty, longer than MaxNameLength,
// absolute, a ".." or empty component, a drive prefix, a NUL byte, a backslash. `origin` says
// where the name came from, for the message. All refusals throw Error.
//
// ZipMemberName is the name an entry of an input ZIP keeps: its own, with '\' read as '/'.
#pragma once

#include <cstddef>
#include <string>

#include "format/zip_format.h"

namespace sfx::mksfx {

std::string EntryPrefixFor(const std::string& inputPath);

void CheckEntryName(const std::string& name, const std::string& origin);

std::string ZipMemberName(const std::string& stored);

}  // namespace sfx::mksfx
