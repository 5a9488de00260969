/*
 * Writes and reads integers, byte blocks and strings as big-endian binary, blocks and strings
 * behind a 32-bit count. All reads end in ReadExact(), so a stream that ends early throws an
 * IOError instead of giving a partial value.
 */
#include "update/Serialization.h"

#include <algorithm>
#include <limits>

namespace BundleSolution {

namespace {
// The highest byte goes first: 0x01020304 is shifted by 24, 16, 8 and 0 and written as 01 02 03
// 04.
template <class U>
void PutBig(engine::Stream& s, U v) {
  uint8_t b[sizeof(U)];
  for (size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<uint8_t>(v >> (8 * (sizeof(U) - 1 - i)));
  s.Write(b, 0, sizeof(U));
}
template <class U>
U GetBig(engine::Stream& s) {
  uint8_t b[sizeof(U)];
  Serialization::ReadExact(s, b, sizeof(U));
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>((v << 8) | b[i]);
  return v;
}
[[noreturn]] void BadFile() { throw engine::IOError("Bad file"); }
}  // namespace

// A stream may return fewer bytes than asked, so it reads on until count is reached. Each request
// is capped to fit an int.
void Serialization::ReadExact(engine::Stream& s, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    int want = static_cast<int>(std::min<size_t>(count - done, 1 << 30));
    int n = s.Read(buffer, static_cast<int>(done), want);
    if (n <= 0) BadFile();
    done += static_cast<size_t>(n);
  }
}

// Signed values pass through the unsigned type bit for bit: -1 becomes FF FF FF FF.
void Serialization::WriteInt32(engine::Stream& s, int32_t v) { PutBig(s, static_cast<uint32_t>(v)); }
int32_t Serialization::ReadInt32(engine::Stream& s) { return static_cast<int32_t>(GetBig<uint32_t>(s)); }
void Serialization::WriteUInt32(engine::Stream& s, uint32_t v) { PutBig(s, v); }
uint32_t Serialization::ReadUInt32(engine::Stream& s) { return GetBig<uint32_t>(s); }
void Serialization::WriteInt64(engine::Stream& s, int64_t v) { PutBig(s, static_cast<uint64_t>(v)); }
int64_t Serialization::ReadInt64(engine::Stream& s) { return static_cast<int64_t>(GetBig<uint64_t>(s)); }

// A larger count would turn negative in 32 bits, which ReadCount() rejects.
void Serialization::WriteCount(engine::Stream& s, size_t n) {
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw engine::IOError("too many elements to encode");
  WriteInt32(s, static_cast<int32_t>(n));
}

int32_t Serialization::ReadCount(engine::Stream& s) {
  int32_t n = ReadInt32(s);
  if (n < 0) BadFile();
  return n;
}

void Serialization::WriteBytes(engine::Stream& s, std::span<const uint8_t> v) {
  WriteCount(s, v.size());
  if (!v.empty()) s.Write(v.data(), 0, static_cast<int>(v.size()));
}

std::vector<uint8_t> Serialization::ReadBytes(engine::Stream& s) {
  size_t n = static_cast<size_t>(ReadCount(s));
  std::vector<uint8_t> out;
  // Grow as bytes arrive: a corrupt length must not allocate gigabytes before the short read.
  constexpr size_t kStep = 1 << 20;
  // A count of 2.5 MiB is read in steps of 1, 1 and 0.5 MiB.
  while (out.size() < n) {
    size_t have = out.size();
    size_t chunk = std::min(kStep, n - have);
    out.resize(have + chunk);
    ReadExact(s, out.data() + have, chunk);
  }
  return out;
}

// Bytes are stored as they are, without a terminator: "abc" takes 7 bytes, 4 for the count and 3
// for the text.
void Serialization::WriteString(engine::Stream& s, std::string_view v) {
  WriteBytes(s, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
}

std::string Serialization::ReadString(engine::Stream& s) {
  std::vector<uint8_t> bytes = ReadBytes(s);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace BundleSolution
