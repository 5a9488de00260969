/*
 * Runs the content inspector on packages, "_list" and "_build" files and update records, and
 * checks its exit code and the text it prints. Each test writes real files to a temporary folder,
 * calls Inspect on a path and searches the captured output for fragments. Findings go to out and
 * errors to err; a code of 0 means the content could be read and 1 means an error. With default
 * options the inspector has to work out the kind of content itself.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "support/temp_dir.h"
#include "update/ContentInspect.h"
#include "update/FileUtility.h"
#include "update/MyFileSystem.h"
#include "zip_fixture.h"

using namespace BundleSolutionSDK;
using testing_support::TempDir;

namespace {
struct Run {
  int code;
  std::string out, err;
};
// InspectContent runs as its own statement so that both streams are complete before their text is
// copied into the result.
Run Inspect(const std::string& path, InspectOptions options = {}) {
  std::ostringstream out, err;
  int code = InspectContent(path, options, out, err);
  return {code, out.str(), err.str()};
}
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(ContentInspect, PackageShowsIndexedAndSkippedEntries) {
  TempDir dir;
  engine::FileStream f((dir / "game.apk").string(), engine::FileMode::Create, engine::FileAccess::Write);
  zipfix::ZipWriter w(f);
  w.Add("assets/bundles/a.bundle", "12345");
  zipfix::ZipWriter::Entry packed;
  packed.compressed = true;
  w.Add("assets/bundles/b.bundle", "xx", packed);
  w.Add("assets/bin/Data/boot", "x");
  w.Finish();
  // The package is inspected through its path while f is still in scope, so the stream has to be
  // closed first.
  f.Close();
  EXPECT_EQ(DetectContentKind((dir / "game.apk").string()), ContentKind::Package);
  auto r = Inspect((dir / "game.apk").string());
  EXPECT_EQ(r.code, 0) << r.err;
  // Only a.bundle counts: b.bundle is skipped for being compressed and boot for being engine data,
  // and both are listed with that reason.
  EXPECT_TRUE(Has(r.out, "indexed 1 entries")) << r.out;
  // The surrounding spaces match the row of the index listing, where the name stands without its
  // "assets/bundles/" prefix.
  EXPECT_TRUE(Has(r.out, "  a.bundle  ")) << r.out;
  EXPECT_TRUE(Has(r.out, "assets/bundles/b.bundle: compressed")) << r.out;
  EXPECT_TRUE(Has(r.out, "assets/bin/Data/boot: engine data")) << r.out;
}

TEST(ContentInspect, ListAndBuildWithParseErrorLines) {
  TempDir dir;
  testing_support::WriteFile(dir / "_list", "a.bundle/10/abc\r\nb.bundle/20/def\r\n");
  auto list = Inspect((dir / "_list").string());
  EXPECT_EQ(list.code, 0);
  EXPECT_TRUE(Has(list.out, "2 items, 30 bytes")) << list.out;
  EXPECT_TRUE(Has(list.out, "b.bundle  20  def")) << list.out;

  // A separate folder lets the malformed copy keep the name "_list" without replacing the good
  // one.
  testing_support::WriteFile(dir / "bad/_list", "a/1/h\nbroken\n");
  auto bad = Inspect((dir / "bad/_list").string());
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(Has(bad.err, "line 2")) << bad.err;

  testing_support::WriteFile(dir / "_build", "ui:shared\n@pack/1/2\n Assets/A.prefab\n\nshared:\n\n");
  auto build = Inspect((dir / "_build").string());
  EXPECT_EQ(build.code, 0) << build.err;
  EXPECT_TRUE(Has(build.out, "bundle ui\n  dependencies: shared\n  pack: pack offset 1 size 2\n  assets (1):\n"
                             "    Assets/A.prefab\n"))
      << build.out;

  testing_support::WriteFile(dir / "b2/_build", "ui:\n@pack/x/2\n\n");
  auto badBuild = Inspect((dir / "b2/_build").string());
  EXPECT_EQ(badBuild.code, 1);
  EXPECT_TRUE(Has(badBuild.err, "line 2")) << badBuild.err;
}

TEST(ContentInspect, UpdateRecordAndItsSignature) {
  TempDir dir;
  TempDir storage;
  // MyFileSystem needs a package to open, but this test only uses its storage side, so an archive
  // without entries is enough.
  auto zip = zipfix::BuildZip({});
  std::string apk = (storage / "app.apk").string();
  {
    engine::FileStream f(apk, engine::FileMode::Create, engine::FileAccess::Write);
    f.Write(zip.data(), 0, static_cast<int>(zip.size()));
  }
  MyFileSystem fs(apk, storage.str());
  UpdateRecordLists record;
  record.remoteList = {{"a.bundle", 3, "h"}};
  record.retainedList = {{Location::Initial, "keep.bundle"}};
  record.removedList = {"old.bundle"};
  FileLocator info(Location::Update, "info");
  // Saving also leaves a matching signature in "info.sign", which is why the first inspection
  // reports a match without a separate signing step.
  Utility::SaveObjectToFile(fs, info, record);
  std::string path = fs.LocationToPath(Location::Update) + "/info";

  auto r = Inspect(path);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "signature: matches")) << r.out;
  EXPECT_TRUE(Has(r.out, "Initial  keep.bundle")) << r.out;
  EXPECT_TRUE(Has(r.out, "removed list (1):\n  old.bundle")) << r.out;

  // Only the signature is replaced and the record stays readable, so the mismatch is reported on
  // out along with the contents.
  testing_support::WriteFile(path + ".sign", std::string(16, '\0'));
  EXPECT_TRUE(Has(Inspect(path).out, "signature: does not match"));

  // One byte is too short to be a record, so this is an error with code 1, unlike the mismatch
  // above.
  testing_support::WriteFile(path, "\x01");
  auto cut = Inspect(path);
  EXPECT_EQ(cut.code, 1);
  EXPECT_TRUE(Has(cut.err, "Bad file")) << cut.err;

  testing_support::WriteFile(dir / "mystery", "hello");
  auto unknown = Inspect((dir / "mystery").string());
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(Has(unknown.err, "--kind"));
}

TEST(ContentInspect, MissingFilesAndPackagesThatGiveNothingAreErrors) {
  TempDir dir;
  // The missing file is reported the same way whether the kind is given or left to detection.
  for (const auto kind : {ContentKind::Unknown, ContentKind::Package, ContentKind::List}) {
    auto missing = Inspect((dir / "nope.apk").string(), InspectOptions{kind});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(Has(missing.err, "nope.apk: no such file")) << missing.err;
  }

  // The end record counts more entries than the directory holds.
  {
    engine::FileStream f((dir / "short.apk").string(), engine::FileMode::Create, engine::FileAccess::Write);
    zipfix::ZipWriter w(f);
    w.Add("assets/bundles/a.bundle", "12345");
    zipfix::ZipWriter::End end;
    // One entry is written and the end record's count is raised by 2, which gives the 1 and 3 in
    // the message.
    end.countDelta = 2;
    w.Finish(end);
  }
  auto r = Inspect((dir / "short.apk").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Has(r.err, "holds 1 records where the end record counts 3")) << r.err;

  // Data in front is a note, not an error.
  auto zip = zipfix::BuildZip({{"assets/bundles/a.bundle", "12345"}});
  // The four bytes of "HEAD" shift everything after them, so offsets stored in the archive are 4
  // too small until the reader corrects them. The archive is copied by range because it can
  // contain zero bytes.
  testing_support::WriteFile(dir / "glued.apk", "HEAD" + std::string(zip.begin(), zip.end()));
  auto glued = Inspect((dir / "glued.apk").string());
  EXPECT_EQ(glued.code, 0) << glued.err;
  EXPECT_TRUE(Has(glued.out, "offsets moved by 4 bytes")) << glued.out;
  EXPECT_TRUE(Has(glued.out, "  a.bundle  ")) << glued.out;

  // Two entries that differ in case: both are named.
  auto twice = zipfix::BuildZip({{"assets/bundles/a.bundle", "1"}, {"assets/Bundles/A.bundle", "2"}});
  testing_support::WriteFile(dir / "twice.apk", std::string(twice.begin(), twice.end()));
  auto dup = Inspect((dir / "twice.apk").string());
  EXPECT_EQ(dup.code, 1);
  EXPECT_TRUE(Has(dup.err, "'assets/bundles/a.bundle' and 'assets/Bundles/A.bundle'")) << dup.err;
}

TEST(ContentInspect, ListsAServerWouldSendAreChecked) {
  TempDir dir;
  const std::string max = std::to_string(std::numeric_limits<int64_t>::max());
  testing_support::WriteFile(dir / "_list", "a/" + max + "/h\r\nb/" + max + "/h\r\n.apply/1/h\r\n");
  auto r = Inspect((dir / "_list").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Has(r.out, "3 items (name, size, hash)")) << r.out;  // no total that wrapped
  EXPECT_TRUE(Has(r.err, "line 2: the sizes add up")) << r.err;
}
