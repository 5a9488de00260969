// Little-endian readers and writers for the asset system's binary formats (internal).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine::byteio {

// Appends values to the public buffer out, which callers read or move from directly. Nothing is
// padded or tagged, so the order of the calls is the format.
class Writer {
 public:
  std::vector<uint8_t> out;
  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void I32(int32_t v) { Raw(&v, 4); }
  void F32(float v) { Raw(&v, 4); }
  void Bytes(std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
  void Str16(std::string_view s) {
    // 65535 is the most the 16-bit length prefix can state. The check comes before the prefix is
    // written, so a throw leaves out unchanged.
    if (s.size() > 0xFFFF) throw std::length_error("name longer than 65535 bytes: " + std::string(s.substr(0, 64)));
    U16(static_cast<uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  void Floats(const float* p, size_t n) { Raw(p, n * 4); }

 private:
  // The formats are little-endian, as every platform we build for is.
  void Raw(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
};

// Throws std::runtime_error("<what>: truncated at byte N") when data runs out.
class Reader {
 public:
  // Keeps only a view: the bytes must outlive the reader and each span that Take returns.
  Reader(std::span<const uint8_t> data, std::string what) : data_(data), what_(std::move(what)) {}
  size_t pos() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

  uint8_t U8() { return Take(1)[0]; }
  uint16_t U16() { return Get<uint16_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  uint64_t U64() { return Get<uint64_t>(); }
  int32_t I32() { return Get<int32_t>(); }
  float F32() { return Get<float>(); }
  std::string Str16() {
    uint16_t n = U16();
    auto b = Take(n);
    return std::string(reinterpret_cast<const char*>(b.data()), n);
  }
  void Floats(float* p, size_t n) {
    Need(n, 4);
    std::memcpy(p, data_.data() + pos_, n * 4);
    pos_ += n * 4;
  }
  // Compares with remaining() instead of adding n to pos_, so a huge n cannot wrap round. pos_
  // moves only on success and never passes the end.
  std::span<const uint8_t> Take(size_t n) {
    if (n > remaining()) Fail("truncated at byte " + std::to_string(data_.size()));
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // Checks that `count` items of `size` bytes can still follow, before anything is allocated.
  void Need(uint64_t count, uint64_t size) {
    // Divides because count * size could overflow. With 10 bytes left and items of 4, 10 / 4 = 2,
    // so a count of 3 fails. A size of 0 skips the check and the division by zero.
    if (size && count > remaining() / size)
      Fail("count " + std::to_string(count) + " at byte " + std::to_string(pos_) + " runs past the end");
  }
  [[noreturn]] void Fail(const std::string& why) const { throw std::runtime_error(what_ + ": " + why); }

 private:
  template <class T>
  T Get() {
    auto b = Take(sizeof(T));
    T v;
    // Copied rather than cast, as pos_ may not be aligned for T.
    std::memcpy(&v, b.data(), sizeof(T));
    return v;
  }
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  std::string what_;
};

}  // namespace engine::byteio
