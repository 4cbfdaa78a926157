/*
 * Splits paths at '/' and judges the parts, either to turn an input path into an entry prefix or
 * to refuse a finished name. Both EntryPrefixFor and CheckEntryName pass the untouched text
 * through CheckCommonRules and escape it with Printable for their messages. They differ over empty
 * and '.' components: the first drops them, the second refuses them. Nothing is kept between
 * calls, and a refusal leaves as an Error.
 */
#include "tools/mksfx/entry_names.h"

#include <vector>

#include "tools/mksfx/error.h"

namespace sfx::mksfx {
namespace {

// Empty components are kept: "a//b" gives "a", "", "b", and "" gives one empty string, so the
// result is never empty and front() is valid.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // With <= the pass at start == size still runs, which adds the empty component after a trailing
  // slash.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool IsDrivePrefix(const std::string& component) {
  return component.size() == 2 && component[1] == ':' &&
         ((component[0] >= 'a' && component[0] <= 'z') ||
          (component[0] >= 'A' && component[0] <= 'Z'));
}

// The rules every name and every input path share; `what` names the thing for the message.
void CheckCommonRules(const std::string& path, const std::string& what) {
  if (!path.empty() && path[0] == '/') {
    throw Error(what +
                " is absolute; entries must stay below the install folder"
                " (give a relative path, with -C to start elsewhere)");
  }
  if (path.find('\\') != std::string::npos) {
    throw Error(what + " contains a backslash, which the installer reads as a folder separator");
  }
  std::vector<std::string> parts = Components(path);
  // Only a whole first component counts: "c:/x" is refused, while "a:b" is three characters long
  // and passes.
  if (IsDrivePrefix(parts.front())) {
    throw Error(what + " begins with a drive prefix; entries must stay below the install folder");
  }
  for (const std::string& part : parts) {
    // Compared as a whole component, so a name such as "a..b" passes.
    if (part == "..") {
      throw Error(what + " contains a '..' component; entries must stay below the install folder");
    }
  }
}

// The name with control bytes written as \xNN, so a message shows it whole.
std::string Printable(const std::string& name) {
  std::string out;
  // Unsigned, so that UTF-8 bytes from 0x80 up are not negative, which would put them below 0x20
  // and escape them.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string EntryPrefixFor(const std::string& inputPath) {
  const std::string what = "input '" + Printable(inputPath) + "'";
  if (inputPath.empty()) throw Error("an empty input path was given");
  CheckCommonRules(inputPath, what);
  std::string prefix;
  for (const std::string& part : Components(inputPath)) {
    if (part.empty() || part == ".") continue;
    if (!prefix.empty()) prefix += '/';
    prefix += part;
  }
  return prefix;
}

void CheckEntryName(const std::string& name, const std::string& origin) {
  const std::string what = "entry name '" + Printable(name) + "' (" + origin + ")";
  if (name.empty()) throw Error("an empty entry name (" + origin + ")");
  if (name.size() > MaxNameLength) {
    throw Error(what + " is " + std::to_string(name.size()) +
                " bytes long; the installer reads at most " + std::to_string(MaxNameLength));
  }
  if (name.find('\0') != std::string::npos) throw Error(what + " contains a NUL byte");
  CheckCommonRules(name, what);
  std::vector<std::string> parts = Components(name);
  // A folder entry ends in '/', which leaves one empty last component.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") throw Error(what + " has an empty or '.' component");
  }
}

// Checks nothing itself. It has to run before CheckEntryName, which refuses any backslash still in
// the name.
std::string ZipMemberName(const std::string& stored) {
  std::string name = stored;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

}  // namespace sfx::mksfx
