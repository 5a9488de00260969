/*
 * Compares XXHash32 with the xxHash library's XXH32, which is compiled inline as the reference.
 * The same hash is reached by three routes: one call over a buffer, Init followed by Update calls
 * and Digest, and a read through a seekable stream. Test data comes from generators with fixed
 * seeds, so a failing length or piece size fails again on the next run.
 */
#include <gtest/gtest.h>

#include <random>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "update/XXHash32.h"

using BundleSolution::XXHash32;

namespace {
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}
}  // namespace

TEST(XXHash32, EqualsTheReferenceForEveryLengthUpTo300) {
  auto data = RandomBytes(300, 7);
  std::mt19937 rng(11);
  for (int len = 0; len <= 300; ++len) {
    // The two fixed seeds are the ends of the 32-bit range; the other two are drawn afresh for
    // each length.
    for (uint32_t seed : {0u, 0xFFFFFFFFu, static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())}) {
      ASSERT_EQ(XXHash32::CalculateHash(data, len, seed), XXH32(data.data(), static_cast<size_t>(len), seed))
          << "len " << len << " seed " << seed;
    }
  }
  // Published vectors of the empty input.
  EXPECT_EQ(XXHash32::CalculateHash(std::span<const uint8_t>(), -1, 0), 0x02CC5D05u);
  // A length of -1 means the whole input, while 301 is one past the 300 bytes held and must throw.
  EXPECT_EQ(XXHash32::CalculateHash(data, -1, 0), XXH32(data.data(), data.size(), 0));
  EXPECT_THROW(XXHash32::CalculateHash(data, 301, 0), std::out_of_range);
}

TEST(XXHash32, IncrementalInPiecesEqualsOneShot) {
  auto data = RandomBytes(1000, 3);
  // XXH32 consumes 16-byte stripes, so 15, 16 and 17 fall on either side of that boundary.
  for (int piece : {1, 3, 15, 16, 17, 64, 1000}) {
    XXHash32 h;
    h.Init(99);
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(piece)) {
      // The last piece may be short: with 64, fifteen pieces cover 960 bytes and 40 remain.
      int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(piece), data.size() - at));
      EXPECT_TRUE(h.Update(data.data() + at, n));
      if (at == 0) {
        EXPECT_EQ(h.Digest(), XXH32(data.data(), static_cast<size_t>(n), 99));  // digest keeps state
      }
    }
    EXPECT_EQ(h.Digest(), XXHash32::CalculateHash(data, -1, 99)) << "piece " << piece;
    EXPECT_EQ(h.Digest(), h.Digest());
  }
}

TEST(XXHash32, StreamDigestFromTheBeginningRestoresPosition) {
  auto data = RandomBytes(200'000, 5);
  engine::MemoryStream m(data, false);
  m.SetPosition(1234);
  // The digest starts at byte 0 although the stream stands at 1234, and the position must be put
  // back afterwards.
  EXPECT_EQ(XXHash32::CalculateHash(m, -1, 5), XXH32(data.data(), data.size(), 5));
  EXPECT_EQ(m.Position(), 1234);
  EXPECT_EQ(XXHash32::CalculateHash(m, 77, 0), XXH32(data.data(), 77, 0));

  class WriteOnly : public engine::Stream {
   public:
    bool CanRead() const override { return false; }
    bool CanWrite() const override { return true; }
    bool CanSeek() const override { return true; }
    int64_t Length() const override { return 0; }
    int64_t Position() const override { return 0; }
    void SetPosition(int64_t) override {}
    int Read(uint8_t*, int, int) override { return 0; }
    void Write(const uint8_t*, int, int) override {}
    int64_t Seek(int64_t, engine::SeekOrigin) override { return 0; }
    void SetLength(int64_t) override {}
    void Flush() override {}
    void Close() override {}
    bool IsClosed() const override { return false; }
  } writeOnly;
  try {
    XXHash32::CalculateHash(writeOnly, -1, 0);
    ADD_FAILURE();
  } catch (const engine::InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "Stream has to be seekable and readable");
  }
}
