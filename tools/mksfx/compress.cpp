#include "tools/mksfx/compress.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "tools/mksfx/error.h"

namespace sfx::mksfx {

std::optional<std::vector<uint8_t>> DeflateWhole(int level, const uint8_t* data, size_t size) {
  using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;
  thread_local Compressor compressor(nullptr, libdeflate_free_compressor);
  thread_local int compressorLevel = 0;
  if (size == 0) return std::nullopt;
  if (!compressor || compressorLevel != level) {
    compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    compressorLevel = level;
  }
  std::vector<uint8_t> out(size - 1);
  const size_t n =
      libdeflate_deflate_compress(compressor.get(), data, size, out.data(), out.size());
  if (n == 0) return std::nullopt;  // did not fit in fewer bytes than the content
  out.resize(n);
  return out;
}

std::vector<uint8_t> DeflatePiece(int level, const uint8_t* history, size_t historySize,
                                  const uint8_t* data, size_t size, bool last) {
  z_stream s{};
  if (deflateInit2(&s, std::min(level, 9), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::bad_alloc();
  }
  std::unique_ptr<z_stream, int (*)(z_stream*)> done(&s, deflateEnd);
  if (historySize > 0) deflateSetDictionary(&s, history, static_cast<uInt>(historySize));
  // deflateBound covers Z_FINISH; a sync flush adds its empty stored block and a spare byte.
  std::vector<uint8_t> out(deflateBound(&s, static_cast<uLong>(size)) + 16);
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = static_cast<uInt>(size);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
  // The buffer holds the bound, so one call consumes everything; anything else is zlib failing.
  if (r != (last ? Z_STREAM_END : Z_OK) || s.avail_in != 0 || s.avail_out == 0) {
    throw Error("zlib could not compress a piece of " + std::to_string(size) + " bytes");
  }
  out.resize(out.size() - s.avail_out);
  return out;
}

}  // namespace sfx::mksfx
