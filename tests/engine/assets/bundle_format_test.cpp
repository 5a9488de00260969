/*
 * Builds bundles in memory with BundleWriter and opens them with BundleReader, to check that both
 * agree on the format and that damaged input is refused. Valid bytes are cut, flipped or patched
 * at fixed offsets, and the reader must then throw a BundleError, in most tests with a given text
 * in it. Those offsets repeat the format's layout (a 40-byte header followed directly by the
 * manifest), so a change of layout has to be carried into the patching code here as well.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "bundle_fixtures.h"
#include "engine/assets/bundle_reader.h"
#include "update/SubReadStream.h"

namespace engine {
namespace {

using namespace testing_assets;
using bundle::AssetKind;
using bundle::Compression;

// The label passed here must appear in the reader's errors; the truncation test searches for it.
BundleReader Open(std::vector<uint8_t> bytes) {
  return BundleReader(std::make_unique<MemoryStream>(std::move(bytes), false), "test.bundle");
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(BundleFormat, WriterAndReaderAgreeOnNamesDependenciesAndData) {
  BundleWriter w("scenes/main");
  w.AddDependency("ui/common");
  w.AddDependency("shared/fonts");
  // Long and uniform, so that deflate brings 5000 bytes below the 100 checked further down.
  std::string big(5000, 'x');
  w.AddText("a.txt", "alpha");
  w.AddText("b.txt", big, Compression::Deflate);
  w.Add("empty.bin", AssetKind::TextAsset, {});
  w.AddText("empty.z", "", Compression::Deflate);
  w.Add("c.json", AssetKind::Prefab, Bytes(R"({"name":"c"})"));
  // Declared before the reader because the callback keeps a reference to it.
  std::vector<float> progress;
  BundleReader r(std::make_unique<MemoryStream>(w.Finish(), false), "mem",
                 [&](float p) { progress.push_back(p); });
  EXPECT_EQ(r.Name(), "scenes/main");
  EXPECT_EQ(r.Dependencies(), (std::vector<std::string>{"ui/common", "shared/fonts"}));
  ASSERT_EQ(r.Entries().size(), 5u);
  // Entries keep the order in which they were added, so the fifth one, c.json, is at index 4.
  EXPECT_EQ(r.Entries()[4].kind, AssetKind::Prefab);
  const BundleEntry* b = r.Find("b.txt");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->compression, Compression::Deflate);
  EXPECT_LT(b->storedSize, 100u);
  EXPECT_EQ(r.ReadEntry(*b), Bytes(big));
  EXPECT_EQ(r.ReadEntry(*r.Find("a.txt")), Bytes("alpha"));
  EXPECT_TRUE(r.ReadEntry(*r.Find("empty.bin")).empty());
  // An empty text still goes through the deflate path and has to come back empty, like the
  // uncompressed one above.
  EXPECT_TRUE(r.ReadEntry(*r.Find("empty.z")).empty());
  EXPECT_EQ(r.Find("missing"), nullptr);
  // Guards the call to back() below, which is undefined on an empty vector.
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_GT(r.FootprintBytes(), 0);
}

TEST(BundleFormat, WriterRefusesRepeatedAndEmptyNames) {
  BundleWriter w("b");
  w.AddText("x", "1");
  // The second "x" carries other text, so it is the name alone that gets it refused.
  EXPECT_THROW(w.AddText("x", "2"), std::invalid_argument);
  EXPECT_THROW(w.AddText("", "2"), std::invalid_argument);
  EXPECT_THROW(BundleWriter(""), std::invalid_argument);
}

// Every way a file can be cut short fails with a BundleError, never a crash or a bad read.
TEST(BundleFormat, EveryTruncationIsAClearError) {
  auto bytes = SampleBundle();
  // Cuts at each length below 400, then every 97 bytes to keep the run short. The full length is
  // left out, as that bundle is valid.
  for (size_t n = 0; n < bytes.size(); n += (n < 400 ? 1 : 97)) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    try {
      // No entry is read here, so even a cut within the data area has to be noticed while opening.
      Open(cut);
      ADD_FAILURE() << "opened a bundle cut at " << n;
    } catch (const BundleError& e) {
      EXPECT_NE(std::string(e.what()).find("test.bundle"), std::string::npos);
    }
  }
}

// A changed bit anywhere is caught (in the header and manifest at open, in a blob at its read)
// or changes nothing that is read: deflate has padding bits and equivalent encodings.
TEST(BundleFormat, NoSingleBitFlipYieldsWrongData) {
  BundleWriter w("flip");
  w.AddText("one", "first entry");
  w.AddText("two", std::string(300, 'z'), Compression::Deflate);
  auto bytes = w.Finish();
  const std::vector<uint8_t> one = Bytes("first entry"), two(300, 'z');
  for (size_t i = 0; i < bytes.size(); ++i)
    for (uint8_t bit : {0x01, 0x80}) {
      // Each flip starts from a fresh copy, so exactly one bit is wrong at a time: the lowest or
      // the highest of byte i.
      auto bad = bytes;
      bad[i] ^= bit;
      try {
        BundleReader r = Open(bad);
        // Find is dereferenced unchecked: a flip that altered a name must already have failed in
        // Open.
        EXPECT_EQ(r.ReadEntry(*r.Find("one")), one) << "byte " << i;
        EXPECT_EQ(r.ReadEntry(*r.Find("two")), two) << "byte " << i;
        // Entry "two" was added last, so its blob ends the file. A flip that goes unnoticed must
        // lie in those last storedSize bytes; anywhere earlier, the reader missed damage it should
        // have caught.
        EXPECT_GE(i, bytes.size() - r.Find("two")->storedSize) << "only deflate data may absorb a flip";
      } catch (const BundleError&) {
      }
    }
}

// Rewrites the manifest of a valid bundle and fixes its checksum, so only the rule under test fails.
std::vector<uint8_t> WithManifest(std::vector<uint8_t> bytes, const std::function<void(std::vector<uint8_t>&)>& edit) {
  uint32_t size;
  // The manifest size sits at byte 12 of the header. It is copied in host byte order, so these
  // helpers expect a little-endian machine.
  std::memcpy(&size, &bytes[12], 4);
  std::vector<uint8_t> m(bytes.begin() + 40, bytes.begin() + 40 + size);
  edit(m);
  uint32_t newSize = static_cast<uint32_t>(m.size());
  uint32_t crc = static_cast<uint32_t>(crc32(0, m.data(), static_cast<uInt>(m.size())));
  // An edit may change the manifest's length, and the data area moves with it: one byte appended
  // puts the data one byte later. Entry offsets need no change, as they count from the start of
  // the data area.
  uint64_t dataOffset = 40 + newSize;
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + 40);
  std::memcpy(&out[12], &newSize, 4);
  std::memcpy(&out[16], &crc, 4);
  std::memcpy(&out[24], &dataOffset, 8);
  out.insert(out.end(), m.begin(), m.end());
  // The blobs are taken from behind the old manifest, so this uses the old size and not newSize.
  out.insert(out.end(), bytes.begin() + 40 + size, bytes.end());
  return out;
}

TEST(BundleFormat, InconsistentManifestsAreRefusedWithTheirReason) {
  BundleWriter w("m");  // manifest: name "m" (3 bytes), no deps (2), then entries of 34 + name bytes
  w.AddText("aa", "12345");
  w.AddText("bb", std::string(64, 'q'), Compression::Deflate);
  auto good = w.Finish();
  // With these names e0 = 5 and e1 = 5 + 36 = 41. Changing the names "m", "aa" or "bb" in length
  // shifts every offset used below.
  const size_t e0 = 3 + 2, e1 = e0 + 2 + 2 + 32;  // start of each entry
  // Skips the length and the name, so field(e0, 0) = 9 is the kind and field(e0, 1) = 10 the
  // compression. Offset 4 holds the data offset and 20 the raw size, each 8 bytes wide.
  auto field = [](size_t entry, size_t off) { return entry + 4 + off; };  // after the 2-byte name
  auto put64 = [](std::vector<uint8_t>& m, size_t at, uint64_t v) { std::memcpy(&m[at], &v, 8); };
  // Each edit breaks one rule. Raw size 6 contradicts the 5 stored bytes of "12345"; the offset
  // 2^64 - 3 makes offset plus stored size wrap round to a small number, so a plain sum would pass
  // the bounds check. A raw size of 2^29 is refused for its ratio to the stored bytes, 2^40 for
  // its size alone.
  struct Case {
    const char* why;
    std::function<void(std::vector<uint8_t>&)> edit;
    const char* message;
  } cases[] = {
      {"repeated name", [&](auto& m) { m[e1 + 2] = 'a'; m[e1 + 3] = 'a'; }, "repeats a name"},
      {"unknown kind", [&](auto& m) { m[field(e0, 0)] = 42; }, "unknown kind 42"},
      {"unknown compression", [&](auto& m) { m[field(e0, 1)] = 7; }, "unknown compression 7"},
      {"stored sizes differ", [&](auto& m) { put64(m, field(e0, 20), 6); }, "stored but its sizes differ"},
      {"outside the data", [&](auto& m) { put64(m, field(e1, 4), 1u << 20); }, "lies outside the data area"},
      {"offset overflow", [&](auto& m) { put64(m, field(e1, 4), ~uint64_t{0} - 2); }, "lies outside the data area"},
      {"inflation ratio", [&](auto& m) { put64(m, field(e1, 20), uint64_t{1} << 29); }, "impossible compression ratio"},
      {"huge raw size", [&](auto& m) { put64(m, field(e1, 20), uint64_t{1} << 40); }, "is too large"},
      {"trailing bytes", [&](auto& m) { m.push_back(0); }, "unexpected bytes at its end"},
      {"no bundle name", [&](auto& m) { m.erase(m.begin() + 2); m[0] = 0; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      // WithManifest works on its own copy, so `good` stays intact for the next case.
      Open(WithManifest(good, c.edit));
      ADD_FAILURE() << "accepted";
    } catch (const BundleError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(BundleFormat, HeaderProblemsAreNamed) {
  auto good = SampleBundle();
  auto version = good;
  version[8] = 2;
  auto magic = good;
  magic[0] = 'X';
  auto hugeManifest = good;
  // Byte 15 is the top byte of the little-endian manifest size, which becomes at least 0x7F000000,
  // about two billion and far beyond the file.
  hugeManifest[15] = 0x7F;
  auto manyEntries = good;
  // Byte 23 is the top byte of the entry count, which becomes at least 0x10000000, some 268
  // million.
  manyEntries[23] = 0x10;
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {version, "format version 2 is not supported (this build reads version 1)"},
      {magic, "not a bundle"},
      {hugeManifest, "manifest size"},
      {manyEntries, "entry count"},
      {Bytes("PHBUNDLE"), "truncated header (8 of 40 bytes)"},
  };
  for (const Case& c : cases) {
    try {
      Open(c.bytes);
      ADD_FAILURE() << c.message;
    } catch (const BundleError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(BundleFormat, ReadsThroughAWindowIntoALargerStream) {
  auto bundle = SampleBundle();
  // Filler before and after the bundle differs from its content, so a reader that used absolute
  // positions or ran past the window's end would hit wrong bytes.
  std::vector<uint8_t> package(1000, 0xAB);
  package.insert(package.end(), bundle.begin(), bundle.end());
  package.insert(package.end(), 333, 0xCD);
  BundleReader r(std::make_unique<BundleSolution::SubReadStream>(std::make_unique<MemoryStream>(package, false), 1000,
                                                                  static_cast<int64_t>(bundle.size())),
                 "pkg!ui");
  EXPECT_EQ(r.Name(), "ui/common");
  EXPECT_EQ(r.ReadEntry(*r.Find("Assets/_Resource/Config/BuildConfig.txt")), Bytes(R"({"appVer": "1.0.0", "resVer": "7"})"));
}

}  // namespace
}  // namespace engine
