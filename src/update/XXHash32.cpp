/*
 * Computes 32-bit xxHash digests, either in one shot over a byte array or incrementally through
 * Init, Update and Digest; the stream overload runs on the incremental path. Whole 16-byte stripes
 * feed four accumulators, which Converge folds into one word, while inputs shorter than 16 bytes
 * start from the seed alone. Finish then absorbs the leftover bytes, at most 15, and mixes the
 * bits. Both paths share these helpers and have to give the same digest for the same bytes and
 * seed.
 */
#include "update/XXHash32.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace BundleSolution {

namespace {
constexpr uint32_t P1 = XXHash32::PRIME32_1;
constexpr uint32_t P2 = XXHash32::PRIME32_2;
constexpr uint32_t P3 = XXHash32::PRIME32_3;
constexpr uint32_t P4 = XXHash32::PRIME32_4;
constexpr uint32_t P5 = XXHash32::PRIME32_5;

// Reads through memcpy because p may be unaligned, and swaps on big-endian hosts so that the
// digest doesn't depend on the machine.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline uint32_t Round(uint32_t acc, uint32_t input) {
  acc += input * P2;
  acc = std::rotl(acc, 13);
  return acc * P1;
}
// Consumes whole 16-byte stripes; returns the pointer after the last one.
inline const uint8_t* Stripes(const uint8_t* p, const uint8_t* limit, uint32_t& v1, uint32_t& v2, uint32_t& v3,
                              uint32_t& v4) {
  while (p + 16 <= limit) {
    v1 = Round(v1, Load32(p));
    v2 = Round(v2, Load32(p + 4));
    v3 = Round(v3, Load32(p + 8));
    v4 = Round(v4, Load32(p + 12));
    p += 16;
  }
  return p;
}
// Takes the tail as whole words first, then as single bytes: 7 bytes left make one word and three
// bytes.
inline uint32_t Finish(uint32_t h, const uint8_t* p, size_t left) {
  while (left >= 4) {
    h += Load32(p) * P3;
    h = std::rotl(h, 17) * P4;
    p += 4;
    left -= 4;
  }
  while (left > 0) {
    h += *p * P5;
    h = std::rotl(h, 11) * P1;
    ++p;
    --left;
  }
  h ^= h >> 15;
  h *= P2;
  h ^= h >> 13;
  h *= P3;
  h ^= h >> 16;
  return h;
}
inline uint32_t Converge(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4) {
  return std::rotl(v1, 1) + std::rotl(v2, 7) + std::rotl(v3, 12) + std::rotl(v4, 18);
}
}  // namespace

uint32_t XXHash32::CalculateHash(std::span<const uint8_t> bytes, int len, uint32_t seed) {
  // The negative case has to be settled first, since the cast below would turn it into a huge
  // size.
  if (len < 0) len = static_cast<int>(bytes.size());
  if (static_cast<size_t>(len) > bytes.size()) throw std::out_of_range("XXHash32: len beyond the array");
  const uint8_t* p = bytes.data();
  const uint8_t* end = p + len;
  uint32_t h;
  if (len >= 16) {
    uint32_t v1 = seed + P1 + P2, v2 = seed + P2, v3 = seed, v4 = seed - P1;
    p = Stripes(p, end, v1, v2, v3, v4);
    h = Converge(v1, v2, v3, v4);
  } else {
    h = seed + P5;
  }
  h += static_cast<uint32_t>(len);
  return Finish(h, p, static_cast<size_t>(end - p));
}

uint32_t XXHash32::CalculateHash(engine::Stream& stream, int64_t len, uint32_t seed) {
  if (!stream.CanRead() || !stream.CanSeek())
    throw engine::InvalidOperationError("Stream has to be seekable and readable");
  if (len < 0) len = stream.Length();
  int64_t saved = stream.Position();
  stream.Seek(0, engine::SeekOrigin::Begin);
  XXHash32 state;
  state.Init(seed);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(len, 1 << 20)));
  int64_t left = len;
  try {
    while (left > 0) {
      int n = stream.Read(buffer.data(), 0, static_cast<int>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size()))));
      // A stream that ends early isn't an error; the digest then covers just the bytes that were
      // read.
      if (n <= 0) break;
      state.Update(buffer.data(), n);
      left -= n;
    }
  } catch (...) {
    stream.SetPosition(saved);
    throw;
  }
  stream.SetPosition(saved);
  return state.Digest();
}

void XXHash32::Init(uint32_t seed) {
  seed_ = seed;
  totalLen_ = 0;
  v1_ = seed + P1 + P2;
  v2_ = seed + P2;
  v3_ = seed;
  v4_ = seed - P1;
  memsize_ = 0;
}

bool XXHash32::Update(const uint8_t* bytes, int len) {
  if (len <= 0) return true;
  const uint8_t* p = bytes;
  const uint8_t* end = p + len;
  totalLen_ += static_cast<uint64_t>(len);
  // Too little for a stripe, so the bytes are only stored. This keeps memsize_ below 16 between
  // calls.
  if (memsize_ + static_cast<uint32_t>(len) < 16) {
    std::memcpy(memory_ + memsize_, p, static_cast<size_t>(len));
    memsize_ += static_cast<uint32_t>(len);
    return true;
  }
  // Completes the held stripe before reading on from the input: with 10 bytes held and 20
  // arriving, 6 fill the stripe and the other 14 are stored below.
  if (memsize_ > 0) {
    size_t fill = 16 - memsize_;
    std::memcpy(memory_ + memsize_, p, fill);
    Stripes(memory_, memory_ + 16, v1_, v2_, v3_, v4_);
    p += fill;
    memsize_ = 0;
  }
  p = Stripes(p, end, v1_, v2_, v3_, v4_);
  if (p < end) {
    memsize_ = static_cast<uint32_t>(end - p);
    std::memcpy(memory_, p, memsize_);
  }
  return true;
}

uint32_t XXHash32::Digest() const {
  // Tests the total length, not memsize_, which is 0 after exactly 16 bytes although the
  // accumulators are in use.
  uint32_t h = totalLen_ >= 16 ? Converge(v1_, v2_, v3_, v4_) : seed_ + P5;
  h += static_cast<uint32_t>(totalLen_);
  return Finish(h, memory_, memsize_);
}

}  // namespace BundleSolution
