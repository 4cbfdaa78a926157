// Compiled terminfo descriptions of the common terminals, built into the stub, so that the
// terminal front end can describe a terminal on a system without a terminfo database (a bare
// container, a chroot).
//
// The table is generated when the stub is built (platform/posix/CMakeLists.txt) from the build
// machine's compiled entries, byte for byte: xterm, xterm-256color, linux, screen,
// screen-256color, tmux, tmux-256color, vt100. The terminal library reads a description only
// from a file, so an entry is written where it looks when $TERMINFO names a folder:
// <folder>/<first letter>/<name>.
#pragma once

#include <cstddef>

namespace sfx {

// One table entry: the terminal type as $TERM names it, and its compiled description (the
// file's bytes; `size` of them). The table and every byte belong to the program.
struct BuiltInTerminfo {
  const char* name;
  const unsigned char* bytes;
  size_t size;
};

// The table, generated (builtin_terminfo_data.cpp): one entry per terminal above.
extern const BuiltInTerminfo BuiltInTerminfoTable[];
extern const size_t BuiltInTerminfoCount;

// The entry for terminal type `name`, compared exactly; null when there is none (also for a
// null or empty name).
const BuiltInTerminfo* FindBuiltInTerminfo(const char* name);

// Writes `entry` as `database`/<first letter>/<name>, creating `database` and the letter's
// folder as needed (mode 0700; a file 0600). `database` is a folder private to the user (below
// GetTempPathA's folder). Never follows a symbolic link where the file goes. False when the
// file could not be written whole; then no file is left.
bool WriteBuiltInTerminfo(const char* database, const BuiltInTerminfo& entry);

// Removes what WriteBuiltInTerminfo wrote for `entry`: the file, then the letter's folder and
// `database` when they are empty.
void RemoveBuiltInTerminfo(const char* database, const BuiltInTerminfo& entry);

}  // namespace sfx
