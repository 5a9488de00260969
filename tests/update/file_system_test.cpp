/*
 * Runs MyFileSystem and the Utility helpers against real files in a temporary folder. Storage
 * builds a small zip package there, and each test opens a file system over it: the Initial
 * location reads package entries, while Download and Update are folders under the persistent path.
 * Utility works through that file system with FileLocator values, storing MD5 digests beside the
 * data they cover. Loading an object checks its signature before the content is decoded, so the
 * tests change the data and the signature separately to reach each failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"
#include "update/Errors.h"
#include "update/FileUtility.h"
#include "update/MyFileSystem.h"
#include "update/Util.h"
#include "log_capture.h"
#include "zip_fixture.h"

using namespace BundleSolutionSDK;
using engine::FileAccess;
using engine::FileMode;
using testing_support::TempDir;

namespace {

// Returns a copy because callers pass *fs.Open(...), whose temporary owner dies at the end of the
// full expression.
std::string Text(engine::Stream& s) {
  auto b = s.ReadToEnd();
  return std::string(b.begin(), b.end());
}

// A package on disk and persistent storage beside it.
struct Storage {
  // Must stay the first member: the two paths below are initialised from it.
  TempDir dir;
  std::string apk = (dir / "app.apk").string();
  std::string persistent = (dir / "persistent").string();
  Storage() {
    auto zip = zipfix::BuildZip({{"assets/bundles/_build", "b\n a.prefab\n\n"},
                                 {"assets/bundles/shared.bundle", "initial-shared"},
                                 {"assets/bundles/sub/nested.bundle", "nested"}});
    engine::FileStream f(apk, FileMode::Create, FileAccess::Write);
    f.Write(zip.data(), 0, static_cast<int>(zip.size()));
  }
};

}  // namespace

TEST(MyFileSystem, ThreeLocations) {
  Storage st;
  MyFileSystem fs(st.apk, st.persistent, "/pkg/StreamingAssets");
  EXPECT_TRUE(std::filesystem::is_directory(st.persistent + "/download"));
  EXPECT_TRUE(std::filesystem::is_directory(st.persistent + "/update"));
  // The third argument shapes just this path. No such folder exists here, and the entries are
  // still read from the zip.
  EXPECT_EQ(fs.LocationToPath(Location::Initial), "/pkg/StreamingAssets/bundles");
  EXPECT_EQ(fs.LocationToPath(Location::Update), st.persistent + "/update");
  // 0 is not a valid Location, so a zeroed value is an error and does not select a folder.
  EXPECT_THROW(fs.LocationToPath(static_cast<Location>(0)), BundleSolution::DirectoryNotFoundError);

  // Package lookup ignores case; the entry is stored as shared.bundle.
  EXPECT_TRUE(fs.Exists(Location::Initial, "SHARED.bundle"));
  EXPECT_EQ(fs.GetLength(Location::Initial, "shared.bundle"), 14);
  // A missing package entry throws, whereas a missing file in Download has length 0 further down.
  EXPECT_THROW(fs.GetLength(Location::Initial, "nope"), engine::FileNotFoundError);
  auto initial = fs.GetFiles(Location::Initial);
  std::sort(initial.begin(), initial.end());
  EXPECT_EQ(initial, (std::vector<std::string>{"_build", "shared.bundle"}));  // nested names left out
  // Mode and access have no effect on a package entry: even Create with Write gives its stored
  // content.
  EXPECT_EQ(Text(*fs.Open(Location::Initial, "sub/nested.bundle", FileMode::Create, FileAccess::Write)), "nested");

  EXPECT_FALSE(fs.Exists(Location::Download, "shared.bundle"));
  EXPECT_EQ(fs.GetLength(Location::Download, "shared.bundle"), 0);
  fs.Copy(Location::Initial, "shared.bundle", Location::Download, "shared.bundle");
  EXPECT_TRUE(fs.Exists(Location::Download, "shared.bundle"));
  EXPECT_EQ(Text(*fs.Open(Location::Download, "shared.bundle", FileMode::Open, FileAccess::Read)), "initial-shared");
  // Copy also works between the two writable folders and may change the name.
  fs.Copy(Location::Download, "shared.bundle", Location::Update, "copy");
  EXPECT_EQ(fs.GetLength(Location::Update, "copy"), 14);
  std::filesystem::create_directories(st.persistent + "/update/folder");
  EXPECT_EQ(fs.GetFiles(Location::Update), std::vector<std::string>{"copy"});  // files only

  fs.Delete(Location::Initial, "shared.bundle");  // does nothing
  EXPECT_TRUE(fs.Exists(Location::Initial, "shared.bundle"));
  fs.Delete(Location::Update, "copy");
  EXPECT_FALSE(fs.Exists(Location::Update, "copy"));
  fs.Delete(Location::Update, "never-there");  // missing: no error
}

TEST(MyFileSystem, DeleteFailuresAreLoggedAndNamesCannotLeaveTheFolder) {
  Storage st;
  MyFileSystem fs(st.apk, st.persistent);
  ErrorLog log;
  std::filesystem::create_directories(st.persistent + "/update/dir");
  // The folder is empty, so std::filesystem::remove would take it away. Delete has to leave
  // folders alone and log one line.
  EXPECT_NO_THROW(fs.Delete(Location::Update, "dir"));
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(st.persistent + "/update/dir"));

  // Placed one level above download, where "../secret" and "a/../../secret" would both lead.
  testing_support::WriteFile(st.persistent + "/secret", "keep");
  // The list also has an absolute path, the parent itself and an empty name. Exists answers false
  // and Open throws, even with Create.
  for (const char* name : {"../secret", "/etc/passwd", "..", "a/../../secret", ""}) {
    EXPECT_FALSE(fs.Exists(Location::Download, name)) << name;
    EXPECT_THROW(fs.Open(Location::Download, name, FileMode::Create, FileAccess::Write), engine::IOError) << name;
    fs.Delete(Location::Download, name);
  }
  EXPECT_TRUE(std::filesystem::exists(st.persistent + "/secret"));
}

TEST(FileUtility, SignAndVerify) {
  Storage st;
  MyFileSystem fs(st.apk, st.persistent);
  FileLocator file(Location::Download, "data");
  Utility::WriteAllText(fs, file, "The quick brown fox jumps over the lazy dog");
  Digest digest = Utility::SignFile(fs, file);
  // The well-known MD5 digest of this sentence, so a wrong text encoding or an added line end
  // would show.
  EXPECT_EQ(BundleSolution::Util::HashToString(digest), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_TRUE(Utility::VerifyFile(fs, file, digest));
  // One changed bit must be enough to fail.
  digest[0] ^= 1;
  EXPECT_FALSE(Utility::VerifyFile(fs, file, digest));
  EXPECT_FALSE(Utility::VerifyFile(fs, FileLocator(Location::Download, "missing"), digest));  // no throw

  FileLocator sign(Location::Download, "data.sig");
  Utility::SignFile(fs, file, sign);
  // The signature file holds the 16 raw digest bytes, not 32 hex digits.
  EXPECT_EQ(fs.GetLength(Location::Download, "data.sig"), 16);
  EXPECT_TRUE(Utility::VerifyFile(fs, file, sign));
  // A short signature file never verifies.
  auto out = Utility::Create(fs, sign);
  out->Write(std::span<const uint8_t>(digest.data(), 15));
  out->Close();
  EXPECT_FALSE(Utility::VerifyFile(fs, file, sign));
  // The signed package entry works through the same helpers.
  EXPECT_EQ(Utility::SignFile(fs, FileLocator(Location::Initial, "shared.bundle")), [] {
    // Spells out the package entry byte by byte, so the expected digest does not depend on reading
    // the zip.
    engine::MemoryStream m(std::vector<uint8_t>{'i', 'n', 'i', 't', 'i', 'a', 'l', '-', 's', 'h', 'a', 'r', 'e', 'd'});
    return Utility::Md5(m);
  }());

  auto reader = Utility::OpenText(fs, file);
  std::string word;
  *reader >> word;
  EXPECT_EQ(word, "The");
}

TEST(FileUtility, SignedObjectFiles) {
  Storage st;
  MyFileSystem fs(st.apk, st.persistent);
  using Record = std::vector<BundleSolution::FileItem>;
  Record record{{"a", 1, "h1"}, {"b", 2, "h2"}};
  FileLocator info(Location::Update, "info");
  EXPECT_FALSE(Utility::LoadObjectFromFile<Record>(fs, info).has_value());  // nothing saved yet
  // Writes two files, info and info.sign; loading needs both to agree.
  Utility::SaveObjectToFile(fs, info, record);
  EXPECT_TRUE(fs.Exists(Location::Update, "info.sign"));
  EXPECT_EQ(Utility::LoadObjectFromFile<Record>(fs, info), record);

  // Altered content: the signature no longer matches.
  {
    // Open with ReadWrite keeps the existing bytes, so a single byte changes while the signature
    // file stays as it was.
    auto f = fs.Open(Location::Update, "info", FileMode::Open, FileAccess::ReadWrite);
    f->SetPosition(5);
    f->WriteByte('X');
  }
  EXPECT_FALSE(Utility::LoadObjectFromFile<Record>(fs, info).has_value());

  // Signed garbage reads back as nothing instead of throwing.
  Utility::WriteAllText(fs, info, "\x7f\xff\xff\xff");
  // Signing again makes the signature check pass, so the empty result must come from the decoding
  // step.
  Utility::SignFile(fs, info, Utility::SignatureOf(info));
  EXPECT_FALSE(Utility::LoadObjectFromFile<Record>(fs, info).has_value());

  // Removes the object together with its signature.
  Utility::DeleteObject(fs, info);
  EXPECT_FALSE(fs.Exists(Location::Update, "info"));
  EXPECT_FALSE(fs.Exists(Location::Update, "info.sign"));
}
