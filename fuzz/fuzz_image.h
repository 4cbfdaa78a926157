// The installer image the fuzz targets run on: a program image of zeros, the 8-byte prefix that
// holds the true file size, then the fuzzer's input as the archive.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "sfx_config.h"

namespace fuzzimage {

// Writes the image to `path`, replacing what was there. The zeros of the program image cost
// nothing: the file is extended over them. False when the file could not be written.
inline bool WriteImage(const char* path, const uint8_t* data, size_t size) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const off_t start = static_cast<off_t>(sfx::config::ImageSize);
  uint8_t prefix[8] = {};
  const uint32_t total = static_cast<uint32_t>(start + 8 + static_cast<off_t>(size));
  for (int i = 0; i < 4; ++i) prefix[i] = static_cast<uint8_t>(total >> (8 * i));
  const bool written = ftruncate(fd, start) == 0 &&
                       pwrite(fd, prefix, sizeof prefix, start) == static_cast<ssize_t>(sizeof prefix) &&
                       (size == 0 || pwrite(fd, data, size, start + 8) == static_cast<ssize_t>(size));
  close(fd);
  return written;
}

}  // namespace fuzzimage
