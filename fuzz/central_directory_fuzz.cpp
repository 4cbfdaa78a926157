// The archive reader on its own: the input is the archive of an image (a program image of zeros,
// a prefix holding the true file size, then the input), read entry by entry through the central
// directory cross-check as the installer reads it, without extracting anything.
//
// Checked after every entry, besides the sanitizers: the entry's data lies between its header
// and the central directory, its name is the one the directory lists, and the header the reader
// hands on carries the directory's sizes and CRC-32.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/reader.h"
#include "platform/platform.h"
#include "sfx_config.h"

namespace fs = std::filesystem;

namespace {

std::string imagePath;

void Check(bool condition) {
  if (!condition) std::abort();
}

void WriteImage(const uint8_t* data, size_t size) {
  const int fd = open(imagePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0);
  const off_t start = static_cast<off_t>(sfx::config::ImageSize);
  uint8_t prefix[8] = {};
  const uint32_t total = static_cast<uint32_t>(start + 8 + static_cast<off_t>(size));
  for (int i = 0; i < 4; ++i) prefix[i] = static_cast<uint8_t>(total >> (8 * i));
  Check(ftruncate(fd, start) == 0);
  Check(pwrite(fd, prefix, sizeof prefix, start) == static_cast<ssize_t>(sizeof prefix));
  Check(size == 0 || pwrite(fd, data, size, start + 8) == static_cast<ssize_t>(size));
  close(fd);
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
  WriteImage(data, size);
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
