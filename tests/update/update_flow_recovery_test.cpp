// The update flow after faults: an apply cut off by a kill, a delivered script archive that cannot
// be unpacked, the repair after a hot update, and file-system errors on the way in.
#include <gtest/gtest.h>

#include "engine/net/ContentServer.h"
#include "engine/platform/preferences.h"
#include "update/LocalFileSystem.h"
#include "update/MyHttp.h"
#include "update/RepairClientManager.h"
#include "update/Settings.h"
#include "update/UpdateInfo.h"
#include "update/UpdateManager.h"
#include "update/FileUtility.h"
#include "full_disk_fs.h"
#include "log_capture.h"
#include "small_device.h"
#include "update_archive.h"
#include "update_flow_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace BundleSolutionSDK;
using BundleSolution::Settings;
using updatetest::FlowWorld;

const std::string kPassword = "k7Pq9wLm";

std::string Archive(const updatetest::Scratch& dir, const std::string& mainText) {
  const fs::path zip = dir / ("zov-" + std::to_string(std::hash<std::string>{}(mainText)) + ".zip");
  updatetest::WriteArchive(zip.string(), {{"Main.lua", mainText}, {"Logic/Game.lua", "Game = {}"}}, kPassword);
  return updatetest::ReadFile(zip);
}

// Content 1.0.7 on a local server; the build on the device is 1.0.3 with packaged scripts.
class FlowRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    updatetest::WriteFile(content_ / "versions.json",
                          R"({"releases": [{"appVersion": "1.0", "resVersion": "1.0.7", "urls": "content/1.0.7"}]})");
    files_ = {{"a.bundle", updatetest::Bytes(150000, 8)}, {"zov.zip", Archive(content_, "from the server")}};
    updatetest::WriteContent(content_ / "content" / "1.0.7", files_);
    engine::ContentServer::Options options;
    options.root = content_.path();
    options.port = 0;
    server_ = std::make_unique<engine::ContentServer>(options);
    server_->Start();
    contentUrl_ = server_->BaseUrl() + "/content/1.0.7";
    LuaFramework::RunSettings::Set("useHotUpdate", "true");
    LuaFramework::RunSettings::Set("versionCheckUrl", server_->BaseUrl() + "/VersionsCheck/Android");
    engine::Platform::Current().reachability = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
    const std::string persistent = w_.Persistent().string(), initial = (w_.dir / "streaming" / "bundles").string();
    UpdateLogic::fileSystemFactory = [=] { return std::make_shared<LocalFileSystem>(initial, persistent); };
    engine::WebRequestDriver* driver = &w_.driver;
    UpdateLogic::httpFactory = [driver] { return std::make_shared<MyHttp>(driver, false); };
    w_.SetBuild("1.0.3");
    updatetest::WriteFile(w_.Packaged(), Archive(content_, "packaged"));
  }
  void TearDown() override {
    UpdateLogic::fileSystemFactory = nullptr;
    UpdateLogic::httpFactory = nullptr;
  }
  fs::path Download() const { return w_.Persistent() / "download"; }
  std::string Main() const { return updatetest::ReadFile(w_.Scripts() / "Main.lua"); }
  bool RunToExit() {
    return w_.RunUntil([&] { return w_.exits > 0 || w_.Dialog() != nullptr; }, 20000) && w_.exits > 0;
  }
  // A new start of the flow in the same process and folders.
  void Restart() {
    if (w_.helper) engine::DestroyImmediate(w_.helper);
    w_.exits = 0;
    w_.Attach();
  }

  updatetest::Scratch content_;
  updatetest::Content files_;
  std::unique_ptr<engine::ContentServer> server_;
  std::string contentUrl_;
  FlowWorld w_;
};

// Killed while moving: a.bundle (and with it the new configuration) is in place, zov.zip still
// staged. The new configuration makes the server answer "not needed"; the apply is finished
// anyway and the delivered scripts are unpacked.
// An apply cut off between removing its flag and its record leaves the record; the next start is
// told there is nothing to update, and that answer takes the record and any staged file away.
TEST(ForgetFinishedUpdate, WithNothingToUpdateTheRestOfAnEarlierUpdateGoesUnlessAnApplyIsPending) {
  updatetest::Scratch dir;
  LocalFileSystem files((dir / "initial").string(), (dir / "data").string());
  auto put = [&](Location where, const std::string& name) { BundleSolutionSDK::Utility::WriteAllText(files, {where, name}, "x"); };
  for (bool flagged : {true, false}) {
    put(Location::Update, "info");
    put(Location::Update, "info.sign");
    put(Location::Update, "a.bundle.update");
    put(Location::Update, "list.accepted");
    put(Location::Download, "b.bundle.moving");
    put(Location::Download, "c.bundle");
    if (flagged) put(Location::Download, ".apply");
    else files.Delete(Location::Download, ".apply");
    UpdateManager::ForgetFinishedUpdate(files);
    if (flagged) {
      EXPECT_TRUE(files.Exists(Location::Update, "info")) << "an apply to finish keeps its record";
      EXPECT_TRUE(files.Exists(Location::Update, "a.bundle.update"));
      continue;
    }
    EXPECT_FALSE(files.Exists(Location::Update, "info"));
    EXPECT_FALSE(files.Exists(Location::Update, "info.sign"));
    EXPECT_FALSE(files.Exists(Location::Update, "a.bundle.update"));
    EXPECT_FALSE(files.Exists(Location::Download, "b.bundle.moving"));
    EXPECT_TRUE(files.Exists(Location::Update, "list.accepted")) << "the newest accepted list stays";
    EXPECT_TRUE(files.Exists(Location::Download, "c.bundle"));
  }
}

TEST_F(FlowRecoveryTest, AnInterruptedApplyIsFinishedWhateverTheServerAnswers) {
  LocalFileSystem local((w_.dir / "streaming" / "bundles").string(), w_.Persistent().string());
  UpdateInfo record;
  std::vector<FileItem> remote;
  for (const auto& [name, bytes] : files_) remote.push_back(updatetest::ItemOf(name, bytes));
  record.SetRemoteList(remote);
  record.SetDownloadList(remote);
  UpdateInfo::Save(local, UpdateManager::infoFileLocator_, record);
  updatetest::WriteFile(Download() / "a.bundle", files_.at("a.bundle"));
  updatetest::WriteFile(w_.Persistent() / "update" / "zov.zip.update", files_.at("zov.zip"));
  updatetest::WriteFile(Download() / ".apply", "");
  engine::Preferences::SetString(UpdateManagrHelper::UPDATE_CONTENT_URL_KEY, contentUrl_);
  engine::Preferences::SetString(UpdateManagrHelper::UPDATE_CONTENT_VERSION_KEY, "1.0.7");
  VersionCheck::SetPreAppVersion("1.0.3");
  w_.SetBuild("1.0.7");  // what the moved configuration reports
  updatetest::WriteFile(w_.Scripts() / "Main.lua", "old scripts");

  w_.Attach();
  ASSERT_TRUE(RunToExit());
  EXPECT_EQ(Main(), "from the server");
  EXPECT_FALSE(fs::exists(Download() / ".apply"));
  EXPECT_EQ(updatetest::ReadFile(Download() / "_list"), updatetest::ListOf(files_));
  EXPECT_EQ(VersionCheck::GetPreAppVersion(), "1.0.7");
}

// A delivered archive that cannot be unpacked never costs the scripts that ran: without a way to
// fetch it again they stay; with one it is fetched once more.
TEST_F(FlowRecoveryTest, ADamagedDeliveredArchiveKeepsTheWorkingScriptsOrIsFetchedAgain) {
  for (const bool canFetch : {false, true}) {
    SCOPED_TRACE(canFetch ? "content address known" : "no content address");
    updatetest::WriteFile(w_.Scripts() / "Main.lua", "working");
    std::string damaged = files_.at("zov.zip");
    damaged.resize(damaged.size() / 2);
    updatetest::WriteFile(Download() / "zov.zip", damaged);
    updatetest::WriteFile(Download() / "a.bundle", files_.at("a.bundle"));
    updatetest::WriteFile(Download() / "_list", updatetest::ListOf(files_));
    if (canFetch) engine::Preferences::SetString(UpdateManagrHelper::UPDATE_CONTENT_URL_KEY, contentUrl_);
    else engine::Preferences::DeleteKey(UpdateManagrHelper::UPDATE_CONTENT_URL_KEY);
    VersionCheck::SetPreAppVersion("1.0.7");
    w_.SetBuild("1.0.7");
    Restart();
    ASSERT_TRUE(RunToExit()) << w_.DialogText("Text");
    EXPECT_EQ(Main(), canFetch ? "from the server" : "working");
    EXPECT_FALSE(fs::exists(Download() / "zov.zip"));
    if (!canFetch) {
      EXPECT_EQ(updatetest::ReadFile(Download() / "_list"), updatetest::ListOf({{"a.bundle", files_.at("a.bundle")}}))
          << "the list no longer vouches for the dropped archive";
    }
  }
}

// After a hot update the repair deletes the scripts; the next start brings back the delivered
// ones, not the shipped ones, while the download folder holds the delivered content.
TEST_F(FlowRecoveryTest, TheRepairAfterAHotUpdateBringsBackTheDeliveredScripts) {
  w_.Attach();
  ASSERT_TRUE(RunToExit());
  ASSERT_EQ(Main(), "from the server");
  ASSERT_FALSE(fs::exists(Download() / "zov.zip"));
  RepairClientManager::RepariClient();
  ASSERT_FALSE(fs::exists(w_.Scripts()));
  w_.SetBuild("1.0.7");  // the downloaded configuration
  Restart();
  ASSERT_TRUE(RunToExit()) << w_.DialogText("Text");
  EXPECT_EQ(Main(), "from the server");

  // The next plain start keeps them: the folder matches the archive the list names.
  Restart();
  ASSERT_TRUE(RunToExit());
  EXPECT_EQ(Main(), "from the server");
}

// After the exit the loading panel belongs to the game: later frames leave it alone.
TEST_F(FlowRecoveryTest, ThePanelIsLeftAloneOnceTheFlowHasExited) {
  w_.Attach();
  ASSERT_TRUE(RunToExit());
  for (int i = 0; i < 10; ++i) w_.Frame();
  EXPECT_EQ(w_.Label(), Settings::loadingResource);  // not "...0%" written over it
  EXPECT_FLOAT_EQ(w_.SliderValue(), 0.7f);
  auto* label = engine::SceneObject::Find("UIRoot/NormalRoot/Loading_01_UI/_ProgressText")->GetComponent<engine::Text>();
  auto* slider = engine::SceneObject::Find("UIRoot/NormalRoot/Loading_01_UI/_Slider_01")->GetComponent<engine::Slider>();
  label->SetText("the game's own text");
  slider->SetValue(0.25f);
  for (int i = 0; i < 10; ++i) w_.Frame();
  EXPECT_EQ(w_.Label(), "the game's own text");
  EXPECT_FLOAT_EQ(w_.SliderValue(), 0.25f);
}

// On iOS the packaged content is a folder of files; the update's own file system reads it so.
TEST_F(FlowRecoveryTest, OnIOSTheUpdateReadsThePackagedContentAsFiles) {
  UpdateLogic::fileSystemFactory = nullptr;
  fs::create_directories(w_.dir / "Data");
  engine::Platform::Current().dataPath = (w_.dir / "Data").string();
  const updatetest::Content shipped = {{"a.bundle", files_.at("a.bundle")}};
  updatetest::WriteContent(w_.dir / "streaming" / "bundles", shipped);
  updatetest::WriteFile(w_.Packaged(), Archive(content_, "packaged"));
  w_.Attach();
  ASSERT_TRUE(RunToExit()) << w_.DialogText("Text");
  EXPECT_EQ(Main(), "from the server");
  EXPECT_FALSE(fs::exists(Download() / "a.bundle")) << "the shipped copy is kept, not downloaded";
}

// Any error on the way into the update ends in the failure dialog, never in a silent stop.
TEST_F(FlowRecoveryTest, AnErrorStartingTheUpdateShowsTheFailureDialog) {
  UpdateLogic::fileSystemFactory = []() -> std::shared_ptr<FileSystem> { throw engine::IOError("cannot open Data: Is a directory"); };
  w_.Attach();
  ASSERT_TRUE(w_.RunUntil([&] { return w_.Dialog() != nullptr; }, 200));
  EXPECT_EQ(w_.DialogText("biaoti"), "错误提示");
  EXPECT_EQ(w_.DialogText("Text"), Settings::updateFail);
  const std::string persistent = w_.Persistent().string(), initial = (w_.dir / "streaming" / "bundles").string();
  UpdateLogic::fileSystemFactory = [=] { return std::make_shared<LocalFileSystem>(initial, persistent); };
  w_.Press("Quit");  // retry
  ASSERT_TRUE(RunToExit());
  EXPECT_EQ(Main(), "from the server");
}

// A full disk while applying is no reason to download everything again: the dialog waits for
// room, and the retry finishes the same apply.
TEST_F(FlowRecoveryTest, AFullDiskWhileApplyingWaitsForRoomAndThenFinishes) {
  updatetest::WriteContent(Download(), {{"a.bundle", updatetest::Bytes(1000, 3)}});
  auto disk = std::make_shared<updatetest::FullDiskFileSystem>((w_.dir / "streaming" / "bundles").string(),
                                                                w_.Persistent().string());
  disk->limited = Location::Download;
  disk->canRename = false;
  disk->budget = 1000;
  UpdateLogic::fileSystemFactory = [disk] { return disk; };
  w_.Attach();
  ASSERT_TRUE(w_.RunUntil([&] { return w_.Dialog() != nullptr; }, 20000));
  EXPECT_EQ(w_.DialogText("Text"), Settings::updateFail);
  EXPECT_TRUE(fs::exists(Download() / ".apply"));
  EXPECT_FALSE(w_.helper->repair_);
  EXPECT_EQ(updatetest::ReadFile(Download() / "a.bundle"), updatetest::Bytes(1000, 3)) << "the old file is whole";
  disk->budget = -1;  // room made
  w_.Press("Quit");
  ASSERT_TRUE(RunToExit());
  EXPECT_EQ(updatetest::ReadFile(Download() / "a.bundle"), files_.at("a.bundle"));
  EXPECT_EQ(Main(), "from the server");
}

// Unpacking needs room for the new scripts beside the old ones; without it nothing is deleted and
// the retry unpacks once room has been made.
TEST_F(FlowRecoveryTest, TooLittleSpaceToUnpackKeepsTheOldScriptsUntilRoomIsMade) {
  LuaFramework::RunSettings::Set("useHotUpdate", "false");
  updatetest::SmallDevice device(w_.Persistent() / "LuaScripts", 64 * 1024);
  if (!device.mounted()) GTEST_SKIP() << "this process may not mount a file system";
  updatetest::WriteFile(w_.Scripts() / "Main.lua", "working");
  const fs::path big = content_ / "big.zip";
  updatetest::WriteArchive(big.string(), {{"Main.lua", "new"}, {"Data.lua", std::string(200000, 'x')}}, kPassword);
  updatetest::WriteFile(w_.Packaged(), updatetest::ReadFile(big));
  VersionCheck::SetPreAppVersion("1.0.2");  // a new build: its scripts are unpacked
  AnyLog log;
  w_.Attach();
  ASSERT_TRUE(w_.RunUntil([&] { return w_.Dialog() != nullptr; }, 200));
  EXPECT_EQ(w_.DialogText("Text"), Settings::updateFail);
  EXPECT_TRUE(log.Has("Not enough space to unpack"));
  EXPECT_EQ(Main(), "working");
  EXPECT_FALSE(fs::exists(w_.Scripts().string() + ".unpacking"));
  ASSERT_TRUE(device.Resize(1 << 20));
  w_.Press("Quit");  // retry
  ASSERT_TRUE(RunToExit());
  EXPECT_EQ(Main(), "new");
}

}  // namespace
