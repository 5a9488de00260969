/*
 * Pins the exact byte layout that Serialization writes and the errors it raises on damaged input,
 * then checks the helpers in Util. Encode and Decode run a value through an in-memory stream, so a
 * test can compare raw bytes or do a full round trip. Layout checks use literal bytes because a
 * round trip alone would still pass if reader and writer changed together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/temp_dir.h"
#include "update/FileSystem.h"
#include "update/Serialization.h"
#include "update/Util.h"

using namespace BundleSolution;

namespace {
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return v;
}
template <class T>
std::vector<uint8_t> Encode(const T& v) {
  engine::MemoryStream m;
  Serialization::Write(m, v);
  return m.ToArray();
}
// Reads one value from the front of the bytes; it does not report bytes left unread after it.
template <class T>
T Decode(const std::vector<uint8_t>& bytes) {
  engine::MemoryStream m(bytes, false);
  return Serialization::Read<T>(m);
}
}  // namespace

TEST(Serialization, ScalarsAreBigEndian) {
  // In two's complement -2 is 0xFFFFFFFE, so this covers the sign as well as the byte order.
  EXPECT_EQ(Encode(int32_t{-2}), Bytes({0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(Encode(uint32_t{0x01020304}), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(Encode(int64_t{0x0102030405060708}), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  // Only the top bit is set, which is the smallest int64; a reader that built the value from
  // 32-bit halves with a wrong sign would miss it.
  EXPECT_EQ(Decode<int64_t>(Bytes({0x80, 0, 0, 0, 0, 0, 0, 0})), INT64_MIN);
  EXPECT_EQ(Util::ToBigEndianByteArray(int32_t{0x0A0B0C0D}), Bytes({10, 11, 12, 13}));
  EXPECT_EQ(Util::ToBigEndianByteArray(int64_t{-1}), std::vector<uint8_t>(8, 0xFF));
}

TEST(Serialization, StringIsItsUtf8ByteCountThenBytes) {
  auto bytes = Encode(std::string("中文字"));
  // Each of the three characters takes three bytes in UTF-8: 9 bytes of text plus the 4-byte
  // length make 13. A count of characters would have given 3 in the prefix.
  ASSERT_EQ(bytes.size(), 13u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), Bytes({0, 0, 0, 9}));
  EXPECT_EQ(Decode<std::string>(bytes), "中文字");
  EXPECT_EQ(Encode(std::string()), Bytes({0, 0, 0, 0}));
}

TEST(Serialization, ContainersAndRecordsRoundTrip) {
  using PairT = Pair<std::string, std::vector<std::string>>;
  using TripleT = Triple<std::string, int64_t, int64_t>;
  std::vector<PairT> pairs{{"a", {"x", "y"}}, {"b", {}}};
  EXPECT_EQ(Decode<std::vector<PairT>>(Encode(pairs)), pairs);
  // A list of pairs is a count followed by the pairs: string, then the list.
  EXPECT_EQ(Encode(std::vector<PairT>{{"a", {"x"}}}),
            Bytes({0, 0, 0, 1, 0, 0, 0, 1, 'a', 0, 0, 0, 1, 0, 0, 0, 1, 'x'}));
  // 1LL << 40 does not fit in 32 bits and -1 has every bit set, so a truncated or unsigned field
  // would not compare equal.
  TripleT t("p", -1, 1LL << 40);
  EXPECT_EQ(Decode<TripleT>(Encode(t)), t);
  std::map<std::string, TripleT> map{{"k", t}, {"j", {"q", 2, 3}}};
  EXPECT_EQ(Decode<decltype(map)>(Encode(map)), map);
  std::set<int32_t> set{3, 1, 2};
  // std::set iterates in ascending order, so 3, 1, 2 is written as 1, 2, 3 whatever the insertion
  // order.
  EXPECT_EQ(Encode(set), Bytes({0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
  std::vector<uint8_t> blob{1, 2, 3};
  // Elements of a byte vector take one byte each after the 4-byte count; they are not widened to
  // four.
  EXPECT_EQ(Encode(blob), Bytes({0, 0, 0, 3, 1, 2, 3}));
  std::vector<BundleSolutionSDK::FileLocator> locators{{BundleSolutionSDK::Location::Download, "a"}};
  EXPECT_EQ(Decode<decltype(locators)>(Encode(locators)), locators);
  std::vector<FileItem> items{{"n", 7, "h"}};
  EXPECT_EQ(Decode<std::vector<FileItem>>(Encode(items)), items);
}

TEST(Serialization, EveryShortReadIsBadFile) {
  using PairT = Pair<std::string, std::vector<std::string>>;
  auto full = Encode(std::vector<PairT>{{"name", {"one", "two"}}});
  // The full encoding is 30 bytes: count 4, "name" 8, list count 4, "one" 7 and "two" 7. The loop
  // tries the prefixes of 0 to 29 bytes, which cut inside counts, lengths and text as well as
  // between fields.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    try {
      Decode<std::vector<PairT>>(part);
      ADD_FAILURE() << "cut at " << cut << " accepted";
    } catch (const engine::IOError& e) {
      EXPECT_STREQ(e.what(), "Bad file");
    }
  }
  // A huge length or count with few bytes behind it fails the same way, without a huge allocation.
  EXPECT_THROW(Decode<std::string>(Bytes({0x7F, 0xFF, 0xFF, 0xFF, 'a'})), engine::IOError);
  EXPECT_THROW(Decode<std::vector<int64_t>>(Bytes({0x7F, 0xFF, 0xFF, 0xFF, 0})), engine::IOError);
  // The count is -1 when read as signed and over four billion as unsigned; no element follows, so
  // it must be refused rather than taken as an empty list.
  EXPECT_THROW(Decode<std::vector<int32_t>>(Bytes({0xFF, 0xFF, 0xFF, 0xFF})), engine::IOError);
  EXPECT_THROW(Decode<BundleSolutionSDK::FileLocator>(Bytes({0, 0, 0, 9, 0, 0, 0, 0})), engine::IOError);
}

TEST(Util, ProgressHexAndSmallHelpers) {
  // A total of zero yields the complete span, 0.5 + 0.5, instead of dividing by zero.
  EXPECT_FLOAT_EQ(Util::CalculateProgress(0.5f, 0.5f, 3, 0), 1.0f);
  // Start plus span times the finished share: 0.2 + 0.5 * 1 / 4 = 0.325.
  EXPECT_FLOAT_EQ(Util::CalculateProgress(0.2f, 0.5f, 1, 4), 0.325f);
  EXPECT_EQ(Util::HashToString(Bytes({0x00, 0xAB, 0x0F, 0xF0})), "00ab0ff0");
  EXPECT_EQ(Util::SubArray(std::vector<int>{1, 2, 3, 4}, 1, 2), (std::vector<int>{2, 3}));
  // Start 1 plus count 2 needs three elements and there are two; the range is refused, not
  // shortened.
  EXPECT_THROW(Util::SubArray(std::vector<int>{1, 2}, 1, 2), std::out_of_range);
  auto p = Util::MakePair(std::string("a"), 1);
  EXPECT_EQ(p.first, "a");
  EXPECT_EQ(Util::MakeTriple(1, 2, 3).third, 3);

  std::map<std::string, std::string> m{{"k", "v"}};
  EXPECT_EQ(Util::GetValueOrDefault(m, "k"), "v");
  EXPECT_EQ(Util::GetValueOrDefault(m, "x"), "");
  EXPECT_EQ(Util::GetValueOrDefault(m, "x", "d"), "d");
  int calls = 0;
  auto provider = [&] {
    ++calls;
    return std::string("p");
  };
  EXPECT_EQ(Util::GetValueOrDefault(m, "k", provider), "v");
  EXPECT_EQ(calls, 0);  // not called on a hit
  EXPECT_EQ(Util::GetValueOrDefault(m, "x", provider), "p");
  EXPECT_EQ(calls, 1);
}

TEST(Util, FileSizeAndReadFile) {
  testing_support::TempDir dir;
  // A missing file counts as size 0 and raises no exception.
  EXPECT_EQ(Util::GetFileSize((dir / "missing").string()), 0);
  testing_support::WriteFile(dir / "f", "12345");
  EXPECT_EQ(Util::GetFileSize((dir / "f").string()), 5);

  // ReadFile keeps reading across short reads and stops at the end.
  engine::MemoryStream m(Bytes({1, 2, 3}), false);
  uint8_t buf[8] = {};
  EXPECT_EQ(Util::ReadFile(m, buf, 8), 3);
  EXPECT_EQ(buf[2], 3);
}
