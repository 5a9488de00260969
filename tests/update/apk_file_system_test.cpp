/*
 * Tests finding and reading the stored entries of an Android package without unpacking it. The
 * index tests build a zip in memory, pass it through GetFileInfosFromAPK and check the resulting
 * table and the report of what was skipped. The APKFileSystem tests write a package to disk and
 * read its entries back through streams. Faults are introduced through single fields of the zip
 * writer's entry and end records, while minizip and Info-ZIP supply archives from other writers.
 * Tests that need the zip program are skipped where it is not installed.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "support/temp_dir.h"
#include "update/APKFileSystem.h"
#include "update/Errors.h"
#include "log_capture.h"
#include "zip_fixture.h"

using namespace BundleSolutionSDK::Android;
using testing_support::TempDir;

namespace {

// The stream is closed when the function returns, so the package is complete on disk before a file
// system opens it.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  engine::FileStream f(path.string(), engine::FileMode::Create, engine::FileAccess::Write);
  f.Write(bytes.data(), 0, static_cast<int>(bytes.size()));
}

// Reads from the stream's current position, not from its start, which lets a test move the
// position first and check the remainder.
std::string ReadAll(engine::Stream& s) {
  auto bytes = s.ReadToEnd();
  return std::string(bytes.begin(), bytes.end());
}

// Indexes a package held in memory. The table records positions, not data, so the entries' `start`
// values are offsets into the `zip` passed in. The report is optional and stays null for tests
// that look only at the table.
FileInfoTable Index(const std::vector<uint8_t>& zip, std::string_view basePath = "bundles/",
                    IndexReport* report = nullptr) {
  engine::MemoryStream m(zip, false);
  FileInfoTable table;
  Utility::GetFileInfosFromAPK(m, basePath, table, report);
  return table;
}

// Builds an entry with its defaults and lets the caller change what it needs, so that a faulty
// entry can be written inside a single expression. MakeEnd does the same for the end record.
template <class F>
zipfix::ZipWriter::Entry MakeEntry(F set) {
  zipfix::ZipWriter::Entry e;
  set(e);
  return e;
}
template <class F>
zipfix::ZipWriter::End MakeEnd(F set) {
  zipfix::ZipWriter::End e;
  set(e);
  return e;
}
// The lambda captures nothing, so `value` may use constants and static variables but not ordinary
// locals. For those, or for more than one field, call MakeEntry directly.
#define ENTRY(field, value) MakeEntry([](zipfix::ZipWriter::Entry& e) { e.field = value; })
#define END(field, value) MakeEnd([](zipfix::ZipWriter::End& e) { e.field = value; })

// Lists the keys in the table's own order and spelling. The tests compare against the order in the
// package, so a table that sorted or case-folded its keys would fail.
std::vector<std::string> Keys(const FileInfoTable& t) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : t.Entries()) keys.emplace_back(k);
  return keys;
}

// A package with the usual mix: bundles, engine data, other assets, a folder, a compressed entry.
std::vector<uint8_t> TypicalPackage() {
  engine::MemoryStream m;
  zipfix::ZipWriter w(m);
  w.Add("AndroidManifest.xml", "<manifest/>");
  w.Add("assets/", "");
  w.Add("assets/bundles/", "");
  w.Add("assets/bundles/_list", "a/1/h\r\n");
  // This name and the next are spelled differently from the base path, one in its capitals and one
  // in its separators. Both still belong under assets/bundles/.
  w.Add("Assets/Bundles/UI/Panel.Bundle", "panel-bytes");
  w.Add("assets\\bundles\\sub\\win.bundle", "windows-made");
  w.Add("assets/bundles/packed.bundle", "zzzz", ENTRY(compressed, true));
  w.Add("assets/bin/Data/boot.scene.json", "{}");
  w.Add("assets/other/readme.txt", "other");
  // The comment follows the end record, so the record is not the last thing in the file and has to
  // be searched for from the back.
  w.Finish(END(comment, "a comment"));
  return m.ToArray();
}

}  // namespace

TEST(APKIndex, IndexesStoredEntriesBelowTheBasePathOnly) {
  IndexReport report;
  auto table = Index(TypicalPackage(), "bundles/", &report);
  // Keys lose the base path and get forward slashes, but keep the capitals they were written with;
  // case is ignored only when looking up.
  EXPECT_EQ(Keys(table), (std::vector<std::string>{"_list", "UI/Panel.Bundle", "sub/win.bundle"}));
  // The reasons are looked up by the name as it stands in the package. A name that was not skipped
  // would give a default value here, so every check names the reason it expects.
  std::map<std::string, SkipReason> skipped;
  for (const auto& s : report.skipped) skipped[s.name] = s.reason;
  EXPECT_EQ(skipped["assets/bundles/packed.bundle"], SkipReason::Compressed);
  EXPECT_EQ(skipped["assets/bin/Data/boot.scene.json"], SkipReason::EngineData);
  EXPECT_EQ(skipped["assets/other/readme.txt"], SkipReason::OutsideBasePath);
  EXPECT_EQ(skipped["AndroidManifest.xml"], SkipReason::OutsideAssets);
  EXPECT_EQ(skipped["assets/bundles/"], SkipReason::Folder);

  // With no base path everything stored under assets/ except the engine's data.
  auto all = Index(TypicalPackage(), "");
  // The compressed entry is still left out, since it can't be read in place. With an empty base
  // path the folder becomes part of the key, in the package's own spelling.
  EXPECT_EQ(Keys(all), (std::vector<std::string>{"bundles/_list", "Bundles/UI/Panel.Bundle", "bundles/sub/win.bundle",
                                                 "other/readme.txt"}));
}

TEST(APKFileSystem, CaseInsensitiveLookupsAndExactWindows) {
  TempDir dir;
  WriteBytes(dir / "app.apk", TypicalPackage());
  APKFileSystem apk("bundles", (dir / "app.apk").string());
  for (const char* name : {"ui/panel.bundle", "UI/PANEL.BUNDLE", "Ui/Panel.bundle"}) {
    EXPECT_TRUE(apk.Exists(name)) << name;
    // The length of "panel-bytes" is 11, the size of the entry's data and not of the package.
    EXPECT_EQ(apk.GetLength(name), 11);
  }
  EXPECT_FALSE(apk.Exists("packed.bundle"));
  // The key includes its folder, so the bare file name finds nothing.
  EXPECT_FALSE(apk.Exists("panel.bundle"));

  // Two streams are open at once on the same package. Reading one to its end must not move the
  // other, which a shared file handle would do.
  auto panel = apk.OpenRead("ui/panel.bundle");
  auto list = apk.OpenRead("_LIST");  // its own handle and position
  EXPECT_EQ(ReadAll(*panel), "panel-bytes");
  EXPECT_EQ(ReadAll(*list), "a/1/h\r\n");
  // Positions count from the start of the entry: 6 skips "panel-". Reading stops at the end of the
  // entry, although the package goes on after it.
  panel->SetPosition(6);
  EXPECT_EQ(ReadAll(*panel), "bytes");
  EXPECT_EQ(ReadAll(*apk.OpenRead("sub/win.bundle")), "windows-made");

  // A try block in place of EXPECT_THROW, because the message has to name the file that was asked
  // for.
  try {
    apk.GetLength("missing.bundle");
    ADD_FAILURE();
  } catch (const engine::FileNotFoundError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.bundle"), std::string::npos);
  }
  EXPECT_THROW(apk.OpenRead("missing.bundle"), engine::FileNotFoundError);
}

TEST(APKFileSystem, BasePathSpellingsIndexTheSameEntries) {
  TempDir dir;
  WriteBytes(dir / "app.apk", TypicalPackage());
  auto expected = APKFileSystem("bundles", (dir / "app.apk").string()).GetFiles();
  for (const char* base : {"/bundles", "bundles/", "\\bundles\\", "BUNDLES", "/bundles/"}) {
    APKFileSystem apk(base, (dir / "app.apk").string());
    // Slashes are brought into one form but capitals are not, so "BUNDLES" comes back as
    // "BUNDLES/" and only a comparison without case fits all spellings.
    EXPECT_TRUE(BundleSolution::EqualsIgnoreCase(apk.BasePath(), "bundles/")) << base;
    EXPECT_EQ(apk.GetFiles(), expected) << base;
  }
  // An empty base path must stay empty. Turned into "/", it would no longer match every entry
  // under assets/.
  EXPECT_EQ(APKFileSystem::NormalizeBasePath(""), "");
  EXPECT_EQ(APKFileSystem::NormalizeBasePath("a\\b"), "a/b/");
}

TEST(APKIndex, NamesFoldedPerUtf16UnitIncludingNonAscii) {
  engine::MemoryStream m;
  zipfix::ZipWriter w(m);
  w.Add("assets/bundles/Ärger.bundle", "x");
  w.Add("assets/bundles/ǅ.bundle", "y");  // title case folds to its upper case
  w.Add("aſſets/bundleſ/long-s", "z");     // U+017F upper-cases to "S", so this is under assets/bundles/
  w.Finish();
  // All three names are written in one case and looked up in another below, so both the base path
  // check and the key lookup have to fold beyond ASCII.
  auto table = Index(m.ToArray());
  EXPECT_TRUE(table.Contains("LONG-S"));
  EXPECT_TRUE(table.Contains("long-ſ"));
  EXPECT_TRUE(table.Contains("ärger.BUNDLE"));
  EXPECT_TRUE(table.Contains("ǆ.bundle"));
  EXPECT_TRUE(table.Contains("Ǆ.bundle"));
  // Folding deals with case only: Ä and A remain different letters.
  EXPECT_FALSE(table.Contains("arger.bundle"));
}

TEST(APKIndex, DuplicateKeyAfterCaseFoldingFails) {
  // Lookups ignore case, so these two names would answer to the same key and one of them could not
  // be reached. Indexing fails instead of picking one.
  auto zip = zipfix::BuildZip({{"assets/bundles/a.bundle", "1"}, {"assets/bundles/A.BUNDLE", "2"}});
  try {
    Index(zip);
    ADD_FAILURE();
  } catch (const BundleSolution::DuplicateKeyError& e) {
    // The error carries the key of the second entry, the one that collided, while the message
    // gives both full names so that the pair can be found in the package.
    EXPECT_EQ(e.Key(), "A.BUNDLE");
    const std::string message = e.what();
    EXPECT_NE(message.find("'assets/bundles/a.bundle'"), std::string::npos) << message;
    EXPECT_NE(message.find("'assets/bundles/A.BUNDLE'"), std::string::npos) << message;
  }
  // The same two names in different folders are different keys.
  EXPECT_EQ(Index(zipfix::BuildZip({{"assets/bundles/a", "1"}, {"assets/bundles/x/A", "2"}})).Size(), 2u);
}

TEST(APKIndex, Zip64RecordsAndExtraFields) {
  engine::MemoryStream m;
  zipfix::ZipWriter w(m);
  w.Add("assets/bundles/plain", "plain");
  w.Add("assets/bundles/big", "zip64-sized", ENTRY(zip64, true));
  // A first extra block of another kind: with no ZIP64 block the 32-bit fields stand; a ZIP64
  // block after it is found.
  static const std::string timeBlock("UT\x05\x00\x01\x02\x03\x04\x05", 9);
  // The block is a two-byte id, the length 5 with its low byte first, and five bytes of data. Its
  // size of 9 is passed explicitly because a plain literal would end at the zero byte. It is
  // static so that the ENTRY lambda can use it without a capture.
  w.Add("assets/bundles/tagged", "tagged", ENTRY(extraFirst, timeBlock));
  w.Add("assets/bundles/later", "zip64-second", MakeEntry([](zipfix::ZipWriter::Entry& e) {
          // The second block is nothing but its four-byte header with length 0. The reader must
          // step over exactly those four bytes to reach the ZIP64 block after it.
          e.extraFirst = timeBlock + std::string("ux\x00\x00", 4);  // and an empty block
          e.zip64 = true;
        }));
  w.Finish(END(zip64, true));
  IndexReport report;
  auto table = Index(m.ToArray(), "bundles/", &report);
  EXPECT_TRUE(report.zip64);
  ASSERT_EQ(table.Size(), 4u) << report.status;
  ASSERT_TRUE(table.Contains("later"));
  // "zip64-second" has 12 bytes. If the ZIP64 block were missed, the size would come from the
  // 32-bit field and not match.
  EXPECT_EQ(table.Find("later")->size, 12);
  EXPECT_EQ(table.Find("big")->size, 11);
  auto bytes = m.ToArray();
  auto* big = table.Find("big");
  // `start` is the place of the data itself, after the local header and its extra blocks, so
  // cutting the package there must give the content exactly.
  EXPECT_EQ(std::string(bytes.begin() + big->start, bytes.begin() + big->start + big->size), "zip64-sized");
  EXPECT_EQ(table.Find("tagged")->size, 6);
}

TEST(APKIndex, BadPackagesGiveAnEmptyIndexOrSkippedEntries) {
  // Writes a package from a function that adds the entries and an end record that may be wrong.
  auto build = [](auto&& fill, zipfix::ZipWriter::End end) {
    engine::MemoryStream m;
    zipfix::ZipWriter w(m);
    fill(w);
    w.Finish(end);
    return m.ToArray();
  };
  // Adds one sound entry, "ok", followed by "x" with the fault under test. The entry is captured
  // by value because the returned function runs after this call has ended.
  auto one = [](zipfix::ZipWriter::Entry e) {
    return [e](zipfix::ZipWriter& w) {
      w.Add("assets/bundles/ok", "fine");
      w.Add("assets/bundles/x", "data", e);
    };
  };
  // `indexed` separates two kinds of damage. A wrong end record puts the whole directory in doubt
  // and gives 0, while a fault in one entry costs just that entry and leaves 1.
  struct Case {
    const char* what;
    std::vector<uint8_t> zip;
    size_t indexed;
  };
  Case cases[] = {
      {"multi-disk", build(one({}), END(disk, 1)), 0},
      {"disk of the directory", build(one({}), END(diskWithCD, 2)), 0},
      {"record counts differ", build(one({}), END(recordsOnDiskDelta, 1)), 0},
      {"more records counted than written", build(one({}), END(countDelta, 1)), 0},
      {"fewer records counted than written", build(one({}), END(countDelta, -1)), 0},
      {"size past the end", build(one(ENTRY(sizeOverride, 1 << 20)), zipfix::ZipWriter::End{}), 1},
      {"local header offset past the end", build(one(ENTRY(localOffsetOverride, 1 << 30)), zipfix::ZipWriter::End{}), 1},
      {"local header offset inside the data", build(one(ENTRY(localOffsetOverride, 3)), zipfix::ZipWriter::End{}), 1},
      {"bad local signature", build(one(ENTRY(badLocalSignature, true)), zipfix::ZipWriter::End{}), 1},
      {"zip64 without its records", [] {
         auto z = zipfix::BuildZip({{"assets/bundles/a", "1"}});
         // The end record is 22 bytes long without a comment, and its last two bytes are the
         // comment length, so the four bytes before them hold the directory offset. All ones there
         // means that a ZIP64 record has the real value, and this package has none.
         z[z.size() - 6] = 0xFF;  // directory offset 0xFFFFFFFF
         z[z.size() - 5] = 0xFF;
         z[z.size() - 4] = 0xFF;
         z[z.size() - 3] = 0xFF;
         return z;
       }(), 0},
      {"not a zip", std::vector<uint8_t>(1000, 0x50), 0},
      {"empty file", {}, 0},
  };
  for (auto& c : cases) {
    FileInfoTable table;
    IndexReport report;
    EXPECT_NO_THROW(table = Index(c.zip, "bundles/", &report)) << c.what;
    EXPECT_EQ(table.Size(), c.indexed) << c.what;
    // Ok describes the package as a whole: it stays true when single entries are skipped and is
    // false when the directory itself can't be used.
    EXPECT_EQ(report.Ok(), c.indexed > 0) << c.what << ": " << report.status;
    if (c.indexed) {
      EXPECT_TRUE(table.Contains("ok")) << c.what;
      for (const auto& [k, info] : table.Entries()) EXPECT_LE(info.start + info.size, static_cast<int64_t>(c.zip.size()));
    }
  }

  // A name that is not valid UTF-8 is skipped with its reason.
  IndexReport report;
  // The byte C3 starts a two-byte character, but 28 can't continue one. Only this name is dropped;
  // the entry after it is still indexed.
  auto bad = Index(zipfix::BuildZip({{"assets/bundles/\xC3\x28.bundle", "x"}, {"assets/bundles/ok", "y"}}), "bundles/",
                   &report);
  EXPECT_EQ(Keys(bad), std::vector<std::string>{"ok"});
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].reason, SkipReason::InvalidName);
}

TEST(APKIndex, EveryTruncationAndRandomDamageStaysInsideTheFile) {
  auto zip = TypicalPackage();
  // Cuts the package at every length from 0 up to one byte short. Whatever is indexed must end
  // within the part that is left, or a later read would run past the file.
  for (size_t cut = 0; cut < zip.size(); ++cut) {
    std::vector<uint8_t> part(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(cut));
    auto table = Index(part);
    for (const auto& [k, info] : table.Entries()) ASSERT_LE(info.start + info.size, static_cast<int64_t>(cut));
  }
  // The fixed seed makes the damage the same on every run, so a failing round can be repeated.
  std::mt19937 rng(1);
  for (int round = 0; round < 2000; ++round) {
    auto damaged = zip;
    for (int i = 0; i < 4; ++i) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
    // Only the duplicate key error is accepted. Another exception type leaves the test body and
    // fails it.
    try {
      auto table = Index(damaged);
      for (const auto& [k, info] : table.Entries()) ASSERT_LE(info.start + info.size, static_cast<int64_t>(damaged.size()));
    } catch (const BundleSolution::DuplicateKeyError&) {
      // damage can make two names equal
    }
  }
}

TEST(APKUtility, SignatureSearchAcrossReadBoundaries) {
  const uint32_t sig = 0x06054b50;
  // The record is placed at the very start, in the middle and near the end. From 4093, 4094 and
  // 4095 its four bytes lie across offset 4096, so a search that looks at blocks one by one
  // without an overlap would miss it.
  for (size_t at : {size_t{0}, size_t{1}, size_t{4093}, size_t{4094}, size_t{4095}, size_t{5000}, size_t{9000}}) {
    std::vector<uint8_t> data(10000, 0);
    // The signature is stored with its low byte first, so 0x06054b50 appears in the file as 50 4b
    // 05 06.
    data[at] = 0x50;
    data[at + 1] = 0x4b;
    data[at + 2] = 0x05;
    data[at + 3] = 0x06;
    engine::MemoryStream m(data, false);
    m.Seek(0, engine::SeekOrigin::End);
    ASSERT_TRUE(Utility::SeekSignatureBackward(m, sig)) << at;
    // The stream is left on the first byte of the match, ready for reading the record. It also
    // means that searching again goes on before this match and does not find it twice.
    EXPECT_EQ(m.Position(), static_cast<int64_t>(at));
    // From there, the next search backwards finds nothing and stops at 0.
    EXPECT_FALSE(Utility::SeekSignatureBackward(m, sig));
  }
  std::vector<uint8_t> small{1, 2, 3};
  engine::MemoryStream m(small, false);
  // With three bytes before the position and room for 32, the read returns 3 and leaves the
  // position at 0, in front of what it read. The next call returns 0, which is how a loop knows
  // that it has reached the start.
  m.SetPosition(3);
  uint8_t buf[32];
  EXPECT_EQ(Utility::ReadFileBackward(m, buf, 32), 3);
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(Utility::ReadFileBackward(m, buf, 32), 0);
}

TEST(APKFileSystem, ArchivesWrittenByMinizip) {
  TempDir dir;
  // A run of one letter shrinks well, so this entry is really deflated in the archive.
  std::string big(100000, 'q');
  // The last value of each row is the zip method: 0 for stored, 8 for deflated.
  zipfix::WriteMinizip((dir / "m.apk").string(), {{"assets/bundles/stored.bundle", "stored-data", 0},
                                                   {"assets/bundles/deflated.bundle", big, 8},
                                                   {"assets/bundles/Sub/Two.bundle", "two", 0},
                                                   {"assets/bin/Data/level0", "engine", 0}});
  APKFileSystem apk("bundles", (dir / "m.apk").string());
  EXPECT_EQ(apk.GetFiles(), (std::vector<std::string>{"stored.bundle", "Sub/Two.bundle"}));
  EXPECT_EQ(ReadAll(*apk.OpenRead("STORED.bundle")), "stored-data");
  EXPECT_EQ(ReadAll(*apk.OpenRead("sub/two.bundle")), "two");
}

TEST(APKFileSystem, ArchivesWrittenByInfoZip) {
  TempDir dir;
  std::mt19937 rng(9);
  // Random bytes don't shrink under deflate, unlike the 5000 equal letters in text.txt. The
  // default run of zip below therefore treats the two files differently.
  std::string noise(3000, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  testing_support::WriteFile(dir / "tree/assets/bundles/noise.bin", noise);
  testing_support::WriteFile(dir / "tree/assets/bundles/text.txt", std::string(5000, 'a'));
  testing_support::WriteFile(dir / "tree/assets/bundles/Deep/Er.bundle", "deeper");
  testing_support::WriteFile(dir / "tree/assets/bin/Data/x", "x");
  std::string stored = (dir / "stored.apk").string();
  std::string mixed = (dir / "mixed.apk").string();
  // The flag -0 makes zip store everything without compression, so all three bundles must be
  // readable from this archive.
  if (!zipfix::RunInfoZip((dir / "tree").string(), stored, "-0")) GTEST_SKIP() << "Info-ZIP zip not installed";
  zipfix::RunInfoZip((dir / "tree").string(), mixed, "");

  APKFileSystem s("bundles", stored);
  // Four files were written, but the one under assets/bin/Data is the engine's and is left out.
  EXPECT_EQ(s.GetFiles().size(), 3u);
  EXPECT_EQ(ReadAll(*s.OpenRead("text.txt")), std::string(5000, 'a'));
  EXPECT_EQ(ReadAll(*s.OpenRead("deep/er.bundle")), "deeper");

  // Mixed: zip deflates the text but stores what does not shrink.
  APKFileSystem m("bundles", mixed);
  EXPECT_FALSE(m.Exists("text.txt"));
  EXPECT_TRUE(m.Exists("noise.bin"));
  EXPECT_EQ(ReadAll(*m.OpenRead("noise.bin")), noise);
}

// zlib can make a deflate stream exactly as long as its input; such an entry is still compressed.
TEST(APKFileSystem, ADeflatedEntryAsLongAsItsDataIsNotStored) {
  std::mt19937 rng(3);
  std::string data;
  for (int i = 0; i < 64; ++i) data.push_back(static_cast<char>(rng()));
  // Random bytes grow by a few bytes of framing; a run of one letter shrinks. Somewhere between,
  // the two cancel.
  bool found = false;
  // Adds one more letter per pass and deflates the result, until the output is as long as the
  // input.
  for (int run = 0; run < 400 && !found; ++run) {
    std::string candidate = data + std::string(static_cast<size_t>(run), 'A');
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib's header and checksum, the form
    // used inside a zip. With them the lengths would differ from what minizip writes.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);  // as minizip deflates
    // deflateBound gives the largest size the output can have, so the single deflate call with
    // Z_FINISH is able to complete.
    std::string out(deflateBound(&z, candidate.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(candidate.data());
    z.avail_in = static_cast<uInt>(candidate.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    if (z.total_out == candidate.size()) {
      data = candidate;
      found = true;
    }
    // Reached on each pass, the successful one too, because `found` ends the loop through its
    // condition and not by a break.
    deflateEnd(&z);
  }
  ASSERT_TRUE(found);
  TempDir dir;
  const std::string path = (dir / "m.apk").string();
  // The same bytes go in twice, once deflated and once stored. The two entries have equal sizes
  // and differ only in their method.
  zipfix::WriteMinizip(path, {{"assets/bundles/even.bundle", data, 8}, {"assets/bundles/stored.bundle", data, 0}});

  // The fixture is what it claims: method 8, both sizes equal.
  auto bytes = engine::ReadAllBytes(path);
  const uint8_t sig[] = {'P', 'K', 1, 2};
  // Finds the first central directory header. The entries are in the order they were written, so
  // it belongs to even.bundle, as the name check confirms.
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(sig), std::end(sig));
  engine::MemoryStream m(bytes, false);
  m.SetPosition(at - bytes.begin());
  auto header = CentralDirectoryFileHeader::Read(m);
  ASSERT_TRUE(header);
  ASSERT_EQ(header->filename, "assets/bundles/even.bundle");
  ASSERT_EQ(header->compressionMethod, 8);
  ASSERT_EQ(header->compressedSize, header->uncompressedSize);

  IndexReport report;
  APKFileSystem apk("bundles", path, &report);
  EXPECT_EQ(apk.GetFiles(), std::vector<std::string>{"stored.bundle"});
  ASSERT_EQ(report.skipped.size(), 1u);
  // The entry must be turned down by its method. Comparing the two sizes would take it for stored
  // and hand out deflate data as the file's content.
  EXPECT_EQ(report.skipped[0].reason, SkipReason::Compressed);
  EXPECT_EQ(ReadAll(*apk.OpenRead("stored.bundle")), data);
}

namespace {
// An Info-ZIP package of a small tree: two stored-worthy files, one that deflates.
struct InfoZipTree {
  TempDir dir;
  std::string noise;
  // Builds the source tree once per test; the seed is fixed, so the content is the same each time.
  InfoZipTree() {
    std::mt19937 rng(11);
    noise.resize(3000);
    for (auto& c : noise) c = static_cast<char>(rng());
    testing_support::WriteFile(dir / "tree/assets/bundles/noise.bin", noise);
    testing_support::WriteFile(dir / "tree/assets/bundles/Deep/Er.bundle", "deeper");
    testing_support::WriteFile(dir / "tree/assets/bundles/text.txt", std::string(5000, 'a'));
  }
  // Empty when zip is not installed.
  std::string Make(const std::string& name, const std::string& flags) {
    // Runs zip over the tree with the given flags and returns the archive's path. An empty result
    // is the sign for the test to skip itself.
    std::string path = (dir / name).string();
    return zipfix::RunInfoZip((dir / "tree").string(), path, flags) ? path : "";
  }
  // Opens the archive and compares content, not just names, so a wrong data offset is caught as
  // well. Without `allStored` the text file is taken to be deflated and missing from the index,
  // which leaves 2 files in place of 3.
  void ExpectContent(const std::string& path, bool allStored, IndexReport* report = nullptr) {
    APKFileSystem apk("bundles", path, report);
    EXPECT_EQ(apk.GetFiles().size(), allStored ? 3u : 2u) << path;
    EXPECT_EQ(ReadAll(*apk.OpenRead("noise.bin")), noise) << path;
    EXPECT_EQ(ReadAll(*apk.OpenRead("deep/er.bundle")), "deeper") << path;
    if (allStored) {
      EXPECT_EQ(ReadAll(*apk.OpenRead("TEXT.txt")), std::string(5000, 'a')) << path;
    }
  }
};
}  // namespace

// zip -fz writes ZIP64 records and puts the ZIP64 block third, after its time and owner blocks
// (-X- keeps those).
TEST(APKFileSystem, InfoZipForcedZip64Packages) {
  InfoZipTree t;
  const std::string stored = t.Make("fz0.apk", "-0 -fz -X-");
  if (stored.empty()) GTEST_SKIP() << "Info-ZIP zip not installed";
  IndexReport report;
  t.ExpectContent(stored, true, &report);
  // Shows that the ZIP64 path was really taken; the content alone would also be right if zip had
  // ignored the flag.
  EXPECT_TRUE(report.zip64);
  EXPECT_TRUE(report.Ok()) << report.status;
  // The same ZIP64 layout without -0, so text.txt is deflated and drops out.
  t.ExpectContent(t.Make("fz.apk", "-fz -X-"), false);
}

// A header or a self-extracting stub glued in front with cat: offsets are off by its length.
TEST(APKFileSystem, DataInFrontOfTheArchive) {
  InfoZipTree t;
  const std::string plain = t.Make("plain.apk", "-0");
  if (plain.empty()) GTEST_SKIP() << "Info-ZIP zip not installed";
  // The glued data also has to be handled for ZIP64, whose additional end records carry offsets of
  // their own.
  const std::string zip64 = t.Make("fz.apk", "-0 -fz -X-");
  std::mt19937 rng(5);
  // Random bytes in place of zeros, with a length that is not a round number, so a reader can't
  // find the archive by assuming some alignment.
  std::string stub(7777, '\0');
  for (auto& c : stub) c = static_cast<char>(rng());
  testing_support::WriteFile(t.dir / "stub", stub);
  testing_support::WriteFile(t.dir / "head", "HDR4");
  for (const std::string front : {"head", "stub"})
    for (const std::string& archive : {plain, zip64}) {
      const std::string glued = archive + "." + front;
      const std::string cmd = "cat '" + (t.dir / front).string() + "' '" + archive + "' > '" + glued + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      IndexReport report;
      t.ExpectContent(glued, true, &report);
      // The offsets inside the archive still count from its old start. The shift is the length of
      // what was put in front, 4 or 7777 bytes, and is added to each of them.
      EXPECT_EQ(report.shift, front == "head" ? 4 : 7777) << glued;
      EXPECT_TRUE(report.Ok()) << glued << ": " << report.status;
    }
  // Unmoved packages report no shift.
  IndexReport report;
  t.ExpectContent(plain, true, &report);
  EXPECT_EQ(report.shift, 0);
}

// On a phone nothing else would tell why every bundle is "not found".
TEST(APKFileSystem, APackageThatGivesNothingIsLoggedWithTheReason) {
  TempDir dir;
  engine::MemoryStream m;
  zipfix::ZipWriter w(m);
  w.Add("assets/bundles/a.bundle", "1");
  zipfix::ZipWriter::End end;
  // One entry is written but the end record counts 1 + 4 = 5, the two numbers that the message
  // must give.
  end.countDelta = 4;
  w.Finish(end);
  WriteBytes(dir / "short.apk", m.ToArray());
  WriteBytes(dir / "fine.apk", TypicalPackage());
  ErrorLog log;
  // A sound package comes first: the entries skipped in it, such as the compressed one, must not
  // be logged as errors.
  APKFileSystem fine("bundles", (dir / "fine.apk").string());
  EXPECT_TRUE(log.lines.empty());
  APKFileSystem apk("bundles", (dir / "short.apk").string());
  // Construction does not throw for the unusable package. It gives an empty file system, so the
  // log line is the only sign when the caller passes no report.
  EXPECT_TRUE(apk.GetFiles().empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("short.apk"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[0].find("holds 1 records where the end record counts 5"), std::string::npos) << log.lines[0];
}
