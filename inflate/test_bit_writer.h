// Test helper: writes Deflate bit streams by hand.
#pragma once

#include <cstdint>
#include <vector>


namespace sfx::test {

// Fields go in least significant bit first; Huffman codes most significant bit first.
class BitWriter {
 public:
  BitWriter& Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1);
    return *this;
  }
  BitWriter& Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
    return *this;
  }
  BitWriter& Align() {
    while (bitCount_ != 0) PutBit(0);
    return *this;
  }
  BitWriter& Bytes(const std::vector<uint8_t>& bytes) {
    Align();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Block header: last-block flag, then the type.
  BitWriter& Header(bool last, int type) { return Bits(last, 1).Bits(type, 2); }
  BitWriter& Stored(bool last, const std::vector<uint8_t>& data) {
    Header(last, 0).Align();
    Bits(static_cast<uint32_t>(data.size()), 16).Bits(~static_cast<uint32_t>(data.size()) & 0xFFFF, 16);
    return Bytes(data);
  }
  // Fixed-code symbols (RFC 1951 3.2.6).
  BitWriter& FixedLiteral(int symbol) {
    if (symbol < 144) return Code(0x30 + symbol, 8);
    if (symbol < 256) return Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return Code(symbol - 256, 7);
    return Code(0xC0 + symbol - 280, 8);
  }
  BitWriter& FixedDistance(int symbol) { return Code(symbol, 5); }

  std::vector<uint8_t> Finish() {
    std::vector<uint8_t> out = bytes_;
    if (bitCount_) out.push_back(current_);
    return out;
  }

 private:
  void PutBit(uint32_t bit) {
    current_ = static_cast<uint8_t>(current_ | bit << bitCount_);
    if (++bitCount_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      bitCount_ = 0;
    }
  }
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  int bitCount_ = 0;
};

// Canonical codes for code lengths (RFC 1951 3.2.2), as the encoder assigns them.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int counts[16] = {};
  for (int l : lengths) ++counts[l];
  counts[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + counts[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

}  // namespace sfx::test
