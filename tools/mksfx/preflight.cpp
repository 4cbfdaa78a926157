/*
 * Both checks return silently when all is well and report through Error otherwise; neither writes
 * anything. The stub check judges a file by its last bytes alone. The output check looks first at
 * what already stands at the path, then resolves the folder that will hold it, and last compares
 * the resolved target with each input, so that different spellings of one place compare equal.
 */
#include "tools/mksfx/preflight.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sfx_package.h"
#include "tools/mksfx/error.h"

namespace sfx::mksfx {
namespace fs = std::filesystem;

void CheckStub(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot read '" + path + "': " + std::strerror(errno));
  std::string tail(package::StubMarkerSize, '\0');
  // In a file shorter than the marker this seek fails and sets the stream's fail state, which the
  // next condition tests before it reads or compares.
  in.seekg(-static_cast<std::streamoff>(tail.size()), std::ios::end);
  if (!in || !in.read(tail.data(), static_cast<std::streamsize>(tail.size())) ||
      tail != package::StubMarker) {
    throw Error("'" + path +
                "' is not an sfxkit stub (it lacks the marker that ends every stub the build"
                " makes); give posix, win32 or the path of a built sfxkit-stub");
  }
}

void CheckOutputPlace(const std::string& output, const std::vector<std::string>& inputs) {
  const fs::path given(output);
  std::error_code ec;
  // What the path leads to, a symbolic link followed: the installer replaces only a regular
  // file (a link to one is replaced by the installer, the file it led to left as it was).
  const fs::file_status existing = fs::status(given, ec);
  if (fs::is_directory(existing)) {
    throw Error("the output '" + output + "' is a folder; give the installer's file name");
  }
  if (fs::exists(existing) && !fs::is_regular_file(existing)) {
    const std::string kind = fs::is_character_file(existing) ? "a character device"
                             : fs::is_block_file(existing)   ? "a block device"
                             : fs::is_fifo(existing)         ? "a FIFO"
                             : fs::is_socket(existing)       ? "a socket"
                                                             : "not a regular file";
    throw Error("the output '" + output + "' is " + kind +
                "; mksfx replaces only a regular file (-o - writes to standard output)");
  }
  // A bare name such as "setup.exe" has no parent path, and an empty path could not be resolved
  // below, so "." stands in for it.
  const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec)) {
    throw Error("the folder of the output '" + output + "' does not exist: '" + folder.string() +
                "'");
  }
  // The output need not exist yet: its folder is resolved and its name kept.
  const fs::path target = fs::canonical(folder, ec) / given.filename();
  if (ec) throw Error("cannot read '" + folder.string() + "': " + ec.message());
  for (const std::string& input : inputs) {
    const fs::path resolved = fs::canonical(input, ec);
    if (ec) continue;
    // Comparing paths works before the output exists. equivalent needs both files to exist, but
    // also catches a hard link to the input or an output that is a symbolic link to it.
    if (resolved == target || (fs::exists(target) && fs::equivalent(resolved, target, ec))) {
      throw Error("the output '" + output + "' is the input '" + input + "'");
    }
    if (!fs::is_directory(resolved)) continue;
    // Both paths are resolved, so comparing them component by component is enough: /a/b/out
    // against /a gives "b/out", which is inside, while against /a/c it gives "../b/out", which is
    // not.
    const fs::path inside = target.lexically_relative(resolved);
    if (!inside.empty() && *inside.begin() != "..") {
      throw Error("the output '" + output + "' lies inside the input folder '" + input + "'");
    }
  }
}

}  // namespace sfx::mksfx
