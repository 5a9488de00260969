// The saved update record: list checks, lookup, and its signed file.
#include <gtest/gtest.h>

#include "update/Errors.h"
#include "update/FileUtility.h"
#include "update/LocalFileSystem.h"
#include "update/UpdateInfo.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace BundleSolutionSDK;
using BundleSolution::FileItem;

const FileItem kA("a", 1, "0cc175b9c0f1b6a831c399e269772661");
const FileItem kB("b", 1, "92eb5ffee6ae2fec3ad71c777531578f");

TEST(UpdateInfoTest, ListChecksArePositional) {
  UpdateInfo info;
  info.SetRemoteList({kA, kB});
  info.SetRetainedList({{Location::Initial, "a"}});
  info.SetDownloadList({kB});
  EXPECT_TRUE(info.VerifyRemoteList({kA, kB}));
  EXPECT_FALSE(info.VerifyRemoteList({kB, kA}));  // same items, other order
  EXPECT_FALSE(info.VerifyRemoteList({kA}));
  EXPECT_FALSE(info.VerifyRemoteList({kA, FileItem("b", 1, "92EB5FFEE6AE2FEC3AD71C777531578F")}));
  EXPECT_TRUE(info.VerifyRetainedList({{Location::Initial, "a"}}));
  EXPECT_FALSE(info.VerifyRetainedList({{Location::Download, "a"}}));
  EXPECT_TRUE(info.VerifyDownloadList({kB}));
}

TEST(UpdateInfoTest, FindInRemoteListUsesACacheAndRejectsDuplicates) {
  UpdateInfo info;
  info.SetRemoteList({kA, kB});
  ASSERT_NE(info.FindInRemoteList("b"), nullptr);
  EXPECT_EQ(*info.FindInRemoteList("b"), kB);
  EXPECT_EQ(info.FindInRemoteList("B"), nullptr);  // case-sensitive
  UpdateInfo twice;
  twice.SetRemoteList({kA, kA});
  EXPECT_THROW(twice.FindInRemoteList("a"), BundleSolution::DuplicateKeyError);
}

TEST(UpdateInfoTest, SavedRecordsReadBackOnlyWhenSignedAndWhole) {
  updatetest::Scratch dir;
  LocalFileSystem fs("", dir.path().string());
  const FileLocator file(Location::Update, "info");
  UpdateInfo info;
  info.SetRemoteList({kA, kB});
  info.SetRetainedList({{Location::Initial, "a"}});
  info.SetDownloadList({kB});
  info.SetRemovedList({"old"});
  UpdateInfo::Save(fs, file, info);
  auto back = UpdateInfo::Load(fs, file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetRemoteList(), info.GetRemoteList());
  EXPECT_EQ(back->GetRetainedList(), info.GetRetainedList());
  EXPECT_EQ(back->GetDownloadList(), info.GetDownloadList());
  EXPECT_EQ(back->GetRemovedList(), info.GetRemovedList());

  // Another kind of object, correctly signed, is still not a record.
  engine::MemoryStream other;
  BundleSolution::Serialization::Write(other, std::string("not a record"));
  Utility::WriteAllText(fs, file, std::string(other.Data().begin(), other.Data().end()));
  Utility::SignFile(fs, file, Utility::SignatureOf(file));
  EXPECT_FALSE(UpdateInfo::Load(fs, file));
  EXPECT_FALSE(UpdateInfo::Load(fs, {Location::Update, "missing"}));
}

}  // namespace
