// The archive reader on its own: the input is the archive of an image (a program image of zeros,
// a prefix holding the true file size, then the input), read entry by entry through the central
// directory cross-check as the installer reads it, without extracting anything.
//
// Checked after every entry, besides the sanitizers: the entry's data lies between its header
// and the central directory, its name is the one the directory lists, and the header the reader
// hands on carries the directory's sizes and CRC-32.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/reader.h"
#include "fuzz/fuzz_image.h"
#include "platform/platform.h"
#include "sfx_config.h"

namespace fs = std::filesystem;

namespace {

std::string imagePath;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "sfxkit-cd-fuzz-XXXXXX").string();
  Check(mkdtemp(&pattern[0]) != nullptr);
  imagePath = (fs::path(pattern) / "installer").string();
  static std::string folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(fuzzimage::WriteImage(imagePath.c_str(), data, size));
  sfx::ArchiveHandle = sfx::CreateFileA(imagePath.c_str(), sfx::GenericRead, sfx::FileShareRead, nullptr,
                                        sfx::OpenExisting, sfx::FileAttributeNormal, sfx::InvalidHandleValue);
  Check(sfx::ArchiveHandle != sfx::InvalidHandleValue);
  sfx::ArchiveOffset = sfx::config::ImageSize + sfx::PayloadPrefixSize;
  sfx::FormSignature();
  Check(sfx::StoredSizeMatches());

  sfx::ArchiveEntries entries;
  if (sfx::OpenArchiveEntries(&entries)) {
    Check(entries.DirectoryStart >= sfx::ArchiveOffset && entries.DirectoryStart <= entries.FileSize);
    uint32_t count = 0;
    while (sfx::NextArchiveEntry(&entries) == sfx::EntryRead::Entry) {
      ++count;
      const int64_t header = entries.Base + entries.Listed.LocalOffset;
      Check(header >= sfx::ArchiveOffset && sfx::LastSeekPosition > header);
      Check(static_cast<int64_t>(sfx::LastSeekPosition) + sfx::LocalHeader.CompressedSize <= entries.DirectoryStart);
      Check(entries.NameLength == entries.Listed.NameLength &&
            std::memcmp(entries.Name, entries.Listed.Name, static_cast<size_t>(entries.NameLength)) == 0);
      Check(sfx::LocalHeader.Crc32 == entries.Listed.Crc32 &&
            sfx::LocalHeader.CompressedSize == entries.Listed.CompressedSize &&
            sfx::LocalHeader.UncompressedSize == entries.Listed.UncompressedSize);
    }
    Check(count <= entries.EntryCount);
  }
  sfx::CloseArchiveEntries(&entries);
  sfx::CloseHandle(sfx::ArchiveHandle);
  sfx::ArchiveHandle = sfx::InvalidHandleValue;
  return 0;
}
