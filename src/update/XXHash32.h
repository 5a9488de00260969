// The 32-bit xxHash digest (XXH32), one-shot and incremental.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/stream.h"

namespace BundleSolution {

class XXHash32 {
 public:
  static constexpr uint32_t PRIME32_1 = 2654435761u;
  static constexpr uint32_t PRIME32_2 = 2246822519u;
  static constexpr uint32_t PRIME32_3 = 3266489917u;
  static constexpr uint32_t PRIME32_4 = 668265263u;
  static constexpr uint32_t PRIME32_5 = 374761393u;

  // The first len bytes (-1: all of them); throws std::out_of_range when len exceeds the array.
  static uint32_t CalculateHash(std::span<const uint8_t> bytes, int len = -1, uint32_t seed = 0);
  // The first len bytes of the stream from its beginning (-1: its length). The stream's position
  // is restored. Throws engine::InvalidOperationError unless it is readable and seekable.
  static uint32_t CalculateHash(engine::Stream& stream, int64_t len = -1, uint32_t seed = 0);

  XXHash32() { Init(0); }
  void Init(uint32_t seed);
  bool Update(const uint8_t* bytes, int len);
  bool Update(std::span<const uint8_t> bytes) { return Update(bytes.data(), static_cast<int>(bytes.size())); }
  // The digest of everything fed so far; the state stays as it is.
  uint32_t Digest() const;

 private:
  uint32_t seed_ = 0;
  uint64_t totalLen_ = 0;
  uint32_t v1_ = 0, v2_ = 0, v3_ = 0, v4_ = 0;
  uint8_t memory_[16] = {};
  uint32_t memsize_ = 0;
};

}  // namespace BundleSolution
