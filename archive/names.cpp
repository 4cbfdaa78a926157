/*
 * Converts and judges the names and link targets an archive carries. Code page 437 bytes become
 * UTF-8 through a table built at compile time, while one strict decoder serves both the UTF-8
 * check and the Windows-1252 check. FolderDepth tells how many folders lie above an entry, the
 * number IsContainedLinkTarget needs to decide whether a link climbs too far. The path limit is
 * measured in UTF-16 units, counted straight from UTF-8 bytes. Apart from constant tables there is
 * no shared state.
 */
#include "archive/names.h"

namespace sfx {

namespace {

// The characters of code page 437 from byte 0x80 on, as Unicode code points. The low half is
// ASCII.
constexpr uint16_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// One character's UTF-8 form: `length` bytes (2 or 3, every character above is in the basic
// plane and above U+007F) at the front of `bytes`.
struct Utf8Char {
  uint8_t length;
  char bytes[3];
};
static_assert(sizeof(Utf8Char) == 4, "an entry is its length and at most three bytes");

// Expects a character from U+0080 up, as there is no one-byte form here. U+00E9 gives C3 A9, and
// U+2591 gives E2 96 91.
constexpr Utf8Char EncodeBmp(uint16_t c) {
  if (c < 0x800) {
    return Utf8Char{2, {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F)), 0}};
  }
  return Utf8Char{3,
                  {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                   static_cast<char>(0x80 | (c & 0x3F))}};
}

struct Cp437Table {
  Utf8Char high[128];
};

constexpr Cp437Table MakeCp437Table() {
  Cp437Table table{};
  for (int i = 0; i < 128; ++i) table.high[i] = EncodeBmp(Cp437High[i]);
  return table;
}

constexpr Cp437Table Cp437 = MakeCp437Table();
static_assert(Cp437.high[0x82 - 0x80].length == 2 && Cp437.high[0x82 - 0x80].bytes[1] == '\xA9', "0x82 is e acute");
static_assert(Cp437.high[0xB0 - 0x80].length == 3, "0xB0 is a box-drawing shade");

// Code points 0x80 to 0x9F of code page 1252; 0 where the code page has no character.
constexpr uint16_t Cp1252Controls[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178};

// Decodes the character at `*at`, moving past it; -1 for a malformed sequence (overlong, a
// surrogate, above U+10FFFF, cut short).
int32_t DecodeUtf8(const uint8_t* bytes, size_t length, size_t* at) {
  // Reads without a bounds check, so the caller must make sure that `*at` is below the length.
  const uint8_t lead = bytes[(*at)++];
  if (lead < 0x80) return lead;
  int extra;
  int32_t c;
  // The smallest character that needs this many bytes; anything lower was written overlong, as C0
  // 80 is for 0.
  int32_t least;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    // A continuation byte in lead position, or a byte from 0xF8 up.
    return -1;
  }
  for (; extra > 0; --extra) {
    if (*at >= length || (bytes[*at] & 0xC0) != 0x80) return -1;
    // Each step adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = c << 6 | (bytes[(*at)++] & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return c;
}

bool IsDotDot(const char* component, int32_t length) {
  return length == 2 && component[0] == '.' && component[1] == '.';
}

}  // namespace

bool IsValidUtf8(const char* bytes, int32_t length) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  for (size_t at = 0; at < static_cast<size_t>(length);) {
    if (DecodeUtf8(b, static_cast<size_t>(length), &at) < 0) return false;
  }
  return true;
}

Text Cp437ToUtf8(const char* bytes, int32_t length) {
  Text converted;
  for (int32_t i = 0; i < length; ++i) {
    // Plain char may be signed, and a negative value would pass the ASCII test and never reach the
    // table.
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte < 0x80) {
      converted.Append(static_cast<char>(byte));
    } else {
      const Utf8Char& c = Cp437.high[byte - 0x80];
      converted.Append(c.bytes, c.length);
    }
  }
  return converted;
}

// Counts a component only when a separator closes it, so the file name itself is left out. Empty
// components and "." add nothing: "a/b/c.txt" gives 2, "./a//b.txt" gives 1.
int32_t FolderDepth(const Text& entryName) {
  int32_t depth = 0;
  int32_t start = 0;
  for (int32_t i = 0; i < entryName.size(); ++i) {
    if (entryName[i] != '/' && entryName[i] != '\\') continue;
    const int32_t length = i - start;
    if (length > 0 && !(length == 1 && entryName[start] == '.')) ++depth;
    start = i + 1;
  }
  return depth;
}

// Walks the target by '/' and takes one level off the depth for each leading "..". From depth 1,
// "../a" stays inside, while "../../a" reaches -1 and is refused. Empty, overlong and absolute
// targets are refused at once.
bool IsContainedLinkTarget(int32_t folderDepth, const char* target, int32_t length) {
  if (length <= 0 || length > MaxLinkTargetLength || target[0] == '/') return false;
  bool goingDown = false;
  for (int32_t start = 0; start <= length;) {
    int32_t end = start;
    while (end < length && target[end] != '/') {
      // System calls would end the target at this NUL, so the part checked and the part used would
      // differ.
      if (target[end] == '\0') return false;
      ++end;
    }
    if (IsDotDot(target + start, end - start)) {
      // Once a name has been entered, ".." is refused even if the depth allows it, as in "a/../b":
      // the named folder may itself be a link, and ".." would then start from wherever it leads.
      if (goingDown || --folderDepth < 0) return false;
    } else if (end > start && !(end - start == 1 && target[start] == '.')) {
      goingDown = true;
    }
    start = end + 1;
  }
  return true;
}

bool FitsWindows1252(const char* text, size_t length) {
  const auto* b = reinterpret_cast<const uint8_t*>(text);
  bool fits = true;
  for (size_t at = 0; at < length;) {
    const int32_t c = DecodeUtf8(b, length, &at);
    // Malformed UTF-8 answers true whatever came before it, which is why a character that does not
    // fit only clears `fits` and the loop goes on.
    if (c < 0) return true;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) continue;
    bool found = false;
    // Compares characters, not bytes: U+20AC is in the table and fits, while U+0081 is not and
    // does not.
    for (uint16_t known : Cp1252Controls) found = found || (known != 0 && known == c);
    fits = fits && found;
  }
  return fits;
}

int32_t Utf16Length(const Text& text) {
  int32_t units = 0;
  for (int32_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    // Every byte that is not a continuation starts a character and counts one unit.
    units += (byte & 0xC0) != 0x80;
    // A four-byte character takes a surrogate pair, hence a second unit: F0 9F 98 80 counts 2, C3
    // A9 counts 1.
    units += byte >= 0xF0;
  }
  return units;
}

bool FitsWindowsPathLimit(const Text& destination) {
  const Text name = FileNameOf(destination);
  const int32_t folder = Utf16Length(destination) - Utf16Length(name);
  // The longer of the final name and the in-progress name decides, so a short file name can still
  // fail in a deep folder.
  const int32_t file = Utf16Length(name) > InProgressNameLength ? Utf16Length(name) : InProgressNameLength;
  return folder + file < WindowsPathLimit && folder + 12 < WindowsPathLimit;
}

}  // namespace sfx
