// Text: an owned, counted byte string that is always NUL-terminated.
//
// Names, paths and passwords are texts of any length. The stub cannot afford std::string (it
// drags the exception runtime into a static Windows build), so this is the one string type of
// the core. Bytes are code page 1252 on Windows and UTF-8 on POSIX; a Text may hold NUL bytes
// only where a caller put them with Assign/Append of a counted buffer. Running out of memory
// ends the process.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sfx {

class Text {
 public:
  Text() = default;
  Text(const char* s) { Assign(s, static_cast<int32_t>(std::strlen(s))); }  // NOLINT: implicit on purpose
  Text(const char* bytes, int32_t length) { Assign(bytes, length); }
  Text(const Text& other) { Assign(other.data_, other.length_); }
  Text(Text&& other) noexcept : data_(other.data_), length_(other.length_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
  }
  Text& operator=(const Text& other) {
    if (this != &other) Assign(other.data_, other.length_);
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = other.data_;
      length_ = other.length_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.length_ = other.capacity_ = 0;
    }
    return *this;
  }
  ~Text() { std::free(data_); }

  const char* c_str() const { return data_ ? data_ : ""; }
  char* data() {
    std::free(Reserve(0));
    return data_;
  }
  int32_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  char operator[](int32_t i) const { return data_[i]; }
  char& operator[](int32_t i) { return data_[i]; }
  char back() const { return data_[length_ - 1]; }

  // `bytes` may lie inside this text (t.Append(t)): a block that moves is freed only after
  // the copy.
  void Assign(const char* bytes, int32_t length) {
    char* old = Reserve(length);
    if (length > 0) std::memmove(data_, bytes, static_cast<size_t>(length));
    length_ = length;
    data_[length_] = '\0';
    std::free(old);
  }
  void Append(const char* bytes, int32_t length) {
    char* old = Reserve(length_ + length);
    if (length > 0) std::memmove(data_ + length_, bytes, static_cast<size_t>(length));
    length_ += length;
    data_[length_] = '\0';
    std::free(old);
  }
  void Append(const char* s) { Append(s, static_cast<int32_t>(std::strlen(s))); }
  void Append(const Text& t) { Append(t.data_ ? t.data_ : "", t.length_); }
  void Append(char c) { Append(&c, 1); }
  void Clear() { Resize(0); }
  // Keeps the first `length` bytes (length <= size()).
  void Resize(int32_t length) {
    if (length < length_) {
      length_ = length;
      data_[length_] = '\0';
    }
  }
  bool Equals(const char* s) const { return std::strcmp(c_str(), s) == 0; }

 private:
  // Makes room for `length` bytes and a NUL, keeping the contents. Returns the old block when
  // the contents moved (the caller frees it once it has read what it needs), else null.
  char* Reserve(int32_t length) {
    if (data_ && length < capacity_) return nullptr;
    int32_t capacity = capacity_ ? capacity_ : 16;
    while (capacity <= length) capacity *= 2;
    char* grown = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
    if (!grown) std::abort();
    if (data_) {
      std::memcpy(grown, data_, static_cast<size_t>(length_) + 1);
    } else {
      grown[0] = '\0';
    }
    char* old = data_;
    data_ = grown;
    capacity_ = capacity;
    return old;
  }

  char* data_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

// Small operations on text, with no state of their own.

// a when a <= b, else b (signed).
int32_t MinInt(int32_t a, int32_t b);

// A copy with 'A'..'Z' lowered; bytes of 128 and above unchanged.
Text LowerCaseAscii(const Text& text);

// Bytes before the first NUL.
int32_t TextLength(const char* text);

// The first `count` bytes, cut before the first NUL among them.
Text TextFromCounted(const char* buffer, uint16_t count);

}  // namespace sfx
