// Unpacking the password-protected script archive.
#include <gtest/gtest.h>

#include "update/UnZip.h"
#include "update_archive.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace BundleSolutionSDK;
using updatetest::ArchiveEntry;

const std::string kPassword = "k7Pq9wLm";

TEST(UnZipTest, UnpacksFoldersAndFilesAndGoesOnPastEmptyEntries) {
  updatetest::Scratch dir;
  const std::string zip = (dir / "zov.zip").string();
  const std::string big = updatetest::Bytes(100000, 5);
  updatetest::WriteArchive(zip,
                           {{"Main.lua", "print('main')"},
                            {"Logic/", "", false, 0},
                            {"Logic/Game.lua", big},
                            {"Logic/empty.lua", "", false, 0},  // compressed size 0
                            {"Logic/after.lua", "after"},
                            {"stored.bin", "stored", true, 0}},
                           kPassword);
  UnZipDirectory(zip, (dir / "out").string() + "\\\\", kPassword);
  EXPECT_EQ(updatetest::ReadFile(dir / "out" / "Main.lua"), "print('main')");
  EXPECT_EQ(updatetest::ReadFile(dir / "out" / "Logic" / "Game.lua"), big);
  EXPECT_TRUE(fs::is_regular_file(dir / "out" / "Logic" / "empty.lua"));
  EXPECT_EQ(fs::file_size(dir / "out" / "Logic" / "empty.lua"), 0u);
  EXPECT_EQ(updatetest::ReadFile(dir / "out" / "Logic" / "after.lua"), "after");
  EXPECT_EQ(updatetest::ReadFile(dir / "out" / "stored.bin"), "stored");
}

TEST(UnZipTest, EntriesThatWouldLeaveTheFolderArePassedOver) {
  updatetest::Scratch dir;
  const std::string zip = (dir / "zov.zip").string();
  updatetest::WriteArchive(zip,
                           {{"../escaped.lua", "x", false},
                            {"a/../../escaped2.lua", "x", false},
                            {"/abs.lua", "x", false},
                            {"..\\win.lua", "x", false},
                            {"ok/..data.lua", "fine"}},
                           kPassword);
  UnZipDirectory(zip, (dir / "out").string(), kPassword);
  EXPECT_FALSE(fs::exists(dir / "escaped.lua"));
  EXPECT_FALSE(fs::exists(dir / "escaped2.lua"));
  EXPECT_FALSE(fs::exists("/abs.lua"));
  EXPECT_FALSE(fs::exists(dir / "win.lua"));
  EXPECT_EQ(updatetest::ReadFile(dir / "out" / "ok" / "..data.lua"), "fine");  // a name, not a segment
  for (const auto& [name, safe] : std::vector<std::pair<std::string, bool>>{
           {"a/b.lua", true}, {"..", false}, {"a/..", false}, {"C:/x", false}, {"\\x", false}, {"a..b", true},
           {std::string("a\0/../b", 7), false}})
    EXPECT_EQ(IsSafeEntryName(name), safe) << name;
}

TEST(UnZipTest, WrongPasswordDamageAndNonArchivesAreErrors) {
  updatetest::Scratch dir;
  const std::string zip = (dir / "zov.zip").string();
  updatetest::WriteArchive(zip, {{"a.lua", updatetest::Bytes(5000, 1)}, {"b.lua", "b"}}, kPassword);
  EXPECT_THROW(UnZipDirectory(zip, (dir / "out1").string(), "wrong-pw"), UnZipError);
  EXPECT_THROW(UnZipDirectory(zip, (dir / "out2").string(), ""), UnZipError);

  std::string bytes = updatetest::ReadFile(zip);
  bytes[60] ^= 0x55;  // inside the first entry's data
  updatetest::WriteFile(dir / "damaged.zip", bytes);
  EXPECT_THROW(UnZipDirectory((dir / "damaged.zip").string(), (dir / "out3").string(), kPassword), UnZipError);

  updatetest::WriteFile(dir / "text.zip", "not an archive");
  try {
    UnZipDirectory((dir / "text.zip").string(), (dir / "out4").string(), kPassword);
    FAIL() << "no error";
  } catch (const UnZipError& e) {
    EXPECT_NE(std::string(e.what()).find("text.zip"), std::string::npos);
    EXPECT_EQ(std::string(e.what()).find(kPassword), std::string::npos);
  }
}

// Names are read whole whatever their length; what no file system can hold is a clear error that
// shows only the start of the name.
TEST(UnZipTest, OverlongEntryNamesAreACleanError) {
  updatetest::Scratch dir;
  // Built by appending: GCC 12 misreads operator+ temporaries here as out-of-bounds (-Warray-bounds).
  std::string deep;
  while (deep.size() < 4000) deep.append(200, 'd').append(1, '/');
  std::string oneLongPart(300, 'x');
  oneLongPart.append(".lua");
  std::string longPath = deep;
  longPath.append(4095 - deep.size(), 'f');
  const struct {
    std::string name;
    const char* says;
  } cases[] = {
      {oneLongPart, "cannot be created"},  // one part too long for the file system
      {longPath, "cannot be created"},     // the whole path too long
      {std::string(4096, 'n'), "has a name of 4096 bytes"},
      {std::string(65535, 'n'), "has a name of 65535 bytes"},
  };
  for (const auto& c : cases) {
    const std::string zip = (dir / "long.zip").string();
    updatetest::WriteArchive(zip, {{"ok.lua", "fine", false}, {c.name, "x", false}}, kPassword);
    try {
      UnZipDirectory(zip, (dir / "out").string(), kPassword);
      ADD_FAILURE() << c.name.size() << " bytes: no error";
    } catch (const UnZipError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_NE(message.find("long.zip"), std::string::npos) << message;
      EXPECT_LT(message.size(), 400u) << c.name.size() << " bytes";
    }
    EXPECT_EQ(updatetest::ReadFile(dir / "out" / "ok.lua"), "fine");
  }
}

}  // namespace
