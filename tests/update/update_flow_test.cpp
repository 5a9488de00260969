// The update step of the boot: unpack decisions, progress on the loading panel, the dialogs and
// the exit event, with frames on the virtual clock.
#include <gtest/gtest.h>

#include "engine/net/ContentServer.h"
#include "util/format.h"
#include "update/LocalFileSystem.h"
#include "update/MyHttp.h"
#include "update/RepairClientManager.h"
#include "update/Settings.h"
#include "update_archive.h"
#include "zip_fixture.h"
#include "update_flow_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace BundleSolutionSDK;
using BundleSolution::Settings;
using updatetest::FlowWorld;

// Used for every archive here. Only one test sets LuaPackFixPassWorld, so the others can unpack
// only if this equals the password the flow uses by default.
const std::string kPassword = "k7Pq9wLm";

// Only Main.lua differs between archives, so its text tells a test which one was unpacked.
void WriteScripts(const fs::path& zip, const std::string& mainText) {
  fs::create_directories(zip.parent_path());
  updatetest::WriteArchive(zip.string(), {{"Main.lua", mainText}, {"Logic/Game.lua", "Game = {}"}}, kPassword);
}

// Runs until the exit; records the frame in which the scripts were unpacked.
int64_t RunToExit(FlowWorld& w) {
  // Stays -1 when no unpacking was seen. The exit itself is not asserted: after 200 frames the
  // function returns anyway, so callers check exits as well.
  int64_t unpacked = -1;
  w.RunUntil([&] {
    // Keeps the first sighting only, as the flag may still be set when the condition is tested
    // again.
    if (unpacked < 0 && w.helper && w.helper->_managerFlag == UpdateManagerFlag::UnCompressExit)
      unpacked = w.engine().time().frameCount;
    return w.exits > 0;
  }, 200);
  return unpacked;
}

TEST(UpdateFlowTest, FirstStartOnAPhoneUnpacksThePackagedScripts) {
  FlowWorld w;
  w.SetBuild("1.0.3");
  WriteScripts(w.Packaged(), "first");
  w.Attach();
  const int64_t unpackedFrame = RunToExit(w);
  ASSERT_EQ(w.exits, 1);
  EXPECT_EQ(updatetest::ReadFile(w.Scripts() / "Main.lua"), "first");
  EXPECT_EQ(updatetest::ReadFile(w.Scripts() / "Logic" / "Game.lua"), "Game = {}");
  // The side folder used while unpacking must not survive a successful start.
  EXPECT_FALSE(fs::exists(w.Scripts().string() + ".unpacking"));
  // Unpacking and the exit event fall in consecutive frames, not in the same one.
  EXPECT_EQ(w.exitFrame, unpackedFrame + 1);
  EXPECT_EQ(w.Label(), Settings::loadingResource);
  EXPECT_FLOAT_EQ(w.SliderValue(), 0.7f);
  EXPECT_EQ(VersionCheck::GetPreAppVersion(), "1.0.3");
  for (int i = 0; i < 5; ++i) w.Frame();
  EXPECT_EQ(w.exits, 1);  // raised once
}

TEST(UpdateFlowTest, OnAndroidTheArchiveIsCopiedOutOfThePackageFirst) {
  FlowWorld w(engine::RuntimePlatform::Android);
  w.SetBuild("1.0.3");
  const fs::path built = w.dir / "zov-built.zip";
  WriteScripts(built, "from the package");
  // The archive exists only inside the package and nothing is written to Packaged(), so the
  // scripts can come from nowhere else.
  const auto apk = zipfix::BuildZip({{"assets/bundles/zov.zip", updatetest::ReadFile(built)}});
  updatetest::WriteFile(w.dir / "package.apk", std::string(apk.begin(), apk.end()));
  updatetest::WriteFile(w.Persistent() / "Zip" / "stale.bin", "old");
  w.Attach();
  EXPECT_GE(RunToExit(w), 0);
  EXPECT_EQ(updatetest::ReadFile(w.Scripts() / "Main.lua"), "from the package");
  EXPECT_EQ(updatetest::ReadFile(w.Persistent() / "Zip" / "zov.zip"), updatetest::ReadFile(built));  // the copy stays
  EXPECT_FALSE(fs::exists(w.Persistent() / "Zip" / "stale.bin"));  // its folder was made anew
}

TEST(UpdateFlowTest, LaterStartsUnpackOnlyWhenTheVersionChangedOrTheFolderIsGone) {
  FlowWorld w;
  w.SetBuild("1.0.3");
  WriteScripts(w.Packaged(), "packaged");
  // The remembered version equals the build's and the scripts folder exists, so neither reason to
  // unpack holds.
  VersionCheck::SetPreAppVersion("1.0.3");
  updatetest::WriteFile(w.Scripts() / "Main.lua", "kept");
  w.Attach();
  EXPECT_EQ(RunToExit(w), -1);
  ASSERT_EQ(w.exits, 1);
  EXPECT_EQ(updatetest::ReadFile(w.Scripts() / "Main.lua"), "kept");
  // The flag never moved on to UnCompressExit, which is why RunToExit gave -1.
  EXPECT_EQ(w.helper->_managerFlag, UpdateManagerFlag::UnCompress);

  // The repair deletes the folder and asks the phone to restart.
  struct Bridge : IRestartBridge {
    std::vector<std::string> calls;
    void Restart(const std::string& arg) override { calls.push_back(arg); }
  };
  // Held by the test as well, so the recorded calls can still be read after the global bridge is
  // cleared.
  auto bridge = std::make_shared<Bridge>();
  RestartBridge::Set(bridge);
  RepairClientManager::RepariClient();
  RestartBridge::Set(nullptr);
  EXPECT_EQ(bridge->calls, std::vector<std::string>{"ReStart"});
  EXPECT_FALSE(fs::exists(w.Scripts()));
  // The old helper goes first, so that only one flow runs. With exits still at 1, RunToExit would
  // return -1 at once. The version is unchanged, so the missing folder alone causes this unpack.
  engine::DestroyImmediate(w.helper);
  w.exits = 0;
  w.Attach();
  EXPECT_GE(RunToExit(w), 0);
  EXPECT_EQ(updatetest::ReadFile(w.Scripts() / "Main.lua"), "packaged");
}

TEST(UpdateFlowTest, ADownloadedArchiveIsUnpackedInsteadAndDeletedAfterwards) {
  FlowWorld w;
  // Differs from the remembered 1.0.3, so a version comparison alone would also ask for an unpack;
  // the delivered archive has to win over the packaged one.
  w.SetBuild("1.0.4");  // the configuration of the downloaded content
  VersionCheck::SetPreAppVersion("1.0.3");
  WriteScripts(w.Packaged(), "packaged");
  const fs::path delivered = w.Persistent() / "download" / "zov.zip";
  WriteScripts(delivered, "delivered");
  w.Attach();
  w.Frame();
  EXPECT_EQ(updatetest::ReadFile(w.Scripts() / "Main.lua"), "delivered") << "unpacked before any version lookup";
  EXPECT_GE(RunToExit(w), 0);
  EXPECT_FALSE(fs::exists(delivered));
  // Its version is remembered, so the next start does not take the shipped scripts back.
  for (int i = 0; i < 5 && VersionCheck::GetPreAppVersion() != "1.0.4"; ++i) w.Frame();
  EXPECT_EQ(VersionCheck::GetPreAppVersion(), "1.0.4");
}

TEST(UpdateFlowTest, OffThePhoneTheExitIsRaisedAtOnceWithoutUnpacking) {
  // Each platform gets its own world, and a single frame has to be enough for the exit.
  for (auto platform : {engine::RuntimePlatform::Desktop, engine::RuntimePlatform::Editor}) {
    FlowWorld w(platform);
    w.SetBuild("1.0.3");
    WriteScripts(w.Packaged(), "packaged");
    w.Attach();
    w.Frame();
    EXPECT_EQ(w.exits, 1);
    EXPECT_FALSE(fs::exists(w.Scripts()));
  }
}

TEST(UpdateFlowTest, AFailedUnpackLeavesNoScriptsAndOffersARetry) {
  FlowWorld w;
  w.SetBuild("1.0.3");
  WriteScripts(w.Packaged(), "packaged");
  // Makes the unpack fail although the archive itself is intact.
  LuaFramework::RunSettings::Set("LuaPackFixPassWorld", "wrong");
  w.Attach();
  ASSERT_TRUE(w.RunUntil([&] { return w.Dialog() != nullptr; }, 50));
  EXPECT_EQ(w.DialogText("biaoti"), "错误提示");
  EXPECT_EQ(w.DialogText("Text"), Settings::updateFail);
  EXPECT_FALSE(fs::exists(w.Scripts()));
  for (int i = 0; i < 5; ++i) w.Frame();
  EXPECT_EQ(w.exits, 0);  // nothing runs on half-unpacked scripts

  // The retry can succeed only if the password is read again for each attempt.
  LuaFramework::RunSettings::Set("LuaPackFixPassWorld", kPassword);
  w.Press("Quit");  // retry
  // The dialog is gone as soon as Press returns, without a frame in between. The same helper
  // carries on, so there is no second Attach.
  EXPECT_EQ(w.Dialog(), nullptr);
  EXPECT_GE(RunToExit(w), 0);
  EXPECT_EQ(w.exits, 1);
  EXPECT_EQ(updatetest::ReadFile(w.Scripts() / "Main.lua"), "packaged");
}

TEST(UpdateFlowTest, NoNetworkShowsTheNetworkErrorUntilTheUserQuits) {
  FlowWorld w;
  LuaFramework::RunSettings::Set("useHotUpdate", "true");
  // Set after the world is built, because its constructor installs a new profile.
  engine::Platform::Current().reachability = engine::NetworkReachability::NotReachable;
  w.Attach();
  ASSERT_TRUE(w.RunUntil([&] { return w.Dialog() != nullptr; }, 50));
  EXPECT_EQ(w.DialogText("Text"), Settings::netError);
  // The press closes the dialog, so the wait below proves that a second attempt ran and failed
  // too.
  w.Press("Quit");  // tries again: still no network
  ASSERT_TRUE(w.RunUntil([&] { return w.Dialog() != nullptr; }, 50));
  EXPECT_FALSE(w.engine().quitting());
  w.Press("OK");
  EXPECT_TRUE(w.engine().quitting());
  EXPECT_EQ(w.exits, 0);
}

// Hot update end to end: version check, download over mobile data after the user's answer,
// apply, and the delivered script archive unpacked.
class HotUpdateFlowTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The appVersion matches the "1.0" that SetBuild writes, and 1.0.7 differs from the device's
    // 1.0.3, so an update is offered. The urls entry is the folder below the server root that
    // WriteContent fills.
    updatetest::WriteFile(content_ / "versions.json",
                          R"({"releases": [{"appVersion": "1.0", "resVersion": "1.0.7", "urls": "content/1.0.7"}]})");
    WriteScripts(content_ / "zov-src.zip", "from the server");
    files_ = {{"a.bundle", updatetest::Bytes(150000, 8)}, {"zov.zip", updatetest::ReadFile(content_ / "zov-src.zip")}};
    updatetest::WriteContent(content_ / "content" / "1.0.7", files_);
    engine::ContentServer::Options options;
    options.root = content_.path();
    // Port 0 lets the system pick a free one, so BaseUrl is used only after Start.
    options.port = 0;
    server_ = std::make_unique<engine::ContentServer>(options);
    server_->Start();
    // w_ is a member and already constructed here; its constructor cleared the settings, so these
    // survive.
    LuaFramework::RunSettings::Set("useHotUpdate", "true");
    LuaFramework::RunSettings::Set("versionCheckUrl", server_->BaseUrl() + "/VersionsCheck/Android");
    // Mobile data is what makes the flow ask before downloading; the repair test switches to a
    // local network to go without the question.
    engine::Platform::Current().reachability = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
    const std::string persistent = w_.Persistent().string(), initial = (w_.dir / "streaming" / "bundles").string();
    UpdateLogic::fileSystemFactory = [=] { return std::make_shared<LocalFileSystem>(initial, persistent); };
    // The same driver that FlowWorld::Frame waits on, so the downloads advance with the frames.
    engine::WebRequestDriver* driver = &w_.driver;
    UpdateLogic::httpFactory = [driver] { return std::make_shared<MyHttp>(driver, false); };
    w_.SetBuild("1.0.3");
    WriteScripts(w_.Packaged(), "packaged");
  }
  // The factories are global and one holds a pointer to w_.driver, which dies with this fixture;
  // left in place, it would dangle in the next test.
  void TearDown() override {
    UpdateLogic::fileSystemFactory = nullptr;
    UpdateLogic::httpFactory = nullptr;
  }
  updatetest::Scratch content_;
  updatetest::Content files_;
  std::unique_ptr<engine::ContentServer> server_;
  FlowWorld w_;
};

TEST_P(HotUpdateFlowTest, MobileDataAsksBeforeDownloading) {
  const std::string button = GetParam();
  w_.Attach();
  ASSERT_TRUE(w_.RunUntil([&] { return w_.Dialog() != nullptr; }));
  EXPECT_EQ(w_.DialogText("biaoti"), "更新提示");
  EXPECT_EQ(w_.DialogText("Text"), util::Format(Settings::updateConfirm, "0"));  // 0.14 MB, no decimals
  // Read once the dialog is up, when the download manager already exists.
  UpdateManager* m = w_.helper->_UpdateMain->manager();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->controlFlag, ControlFlag::Wait);
  for (int i = 0; i < 20; ++i) w_.Frame();
  EXPECT_EQ(m->bytesTransferred, 0);  // held while the user decides

  w_.Press(button.c_str());
  // "OK" leaves the game, so there is no exit event or content to check afterwards.
  if (button == "OK") {
    EXPECT_TRUE(w_.engine().quitting());
    return;
  }
  // "Quit" continues the download.
  ASSERT_TRUE(w_.RunUntil([&] { return w_.exits > 0; }, 20000));
  EXPECT_FALSE(w_.engine().quitting());
  EXPECT_EQ(updatetest::ReadFile(w_.Persistent() / "download" / "a.bundle"), files_.at("a.bundle"));
  EXPECT_EQ(updatetest::ReadFile(w_.Scripts() / "Main.lua"), "from the server");
  EXPECT_FALSE(fs::exists(w_.Persistent() / "download" / "zov.zip"));  // unpacked, then deleted
  EXPECT_EQ(w_.Label(), Settings::loadingResource);
}

// Each button gets its own fixture and server, since either answer ends the flow.
INSTANTIATE_TEST_SUITE_P(Buttons, HotUpdateFlowTest, ::testing::Values("Quit", "OK"));

}  // namespace

namespace {

// A suite of its own, because TEST_F and TEST_P cannot share a suite name. It is outside the
// Buttons instantiation, so GetParam must not be called here.
class HotUpdateRepairTest : public HotUpdateFlowTest {};

// An interrupted apply without its record fails; the flow then checks every local file by hash
// and downloads again, which also replaces a damaged file the local list still vouches for.
TEST_F(HotUpdateRepairTest, AFailedApplyIsRepairedByAStrictDownload) {
  // On a local network no confirmation is needed, so a dialog could only mean a failure.
  engine::Platform::Current().reachability = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
  const fs::path download = w_.Persistent() / "download";
  std::string damaged = files_.at("a.bundle");
  // One flipped bit leaves the size unchanged, so only a hash check can notice the damage.
  damaged[10] ^= 1;
  updatetest::WriteFile(download / "a.bundle", damaged);
  // Built from the intact bytes, so the list claims a good a.bundle while the file on disk is
  // damaged.
  updatetest::WriteFile(download / "_list", updatetest::ListOf({{"a.bundle", files_.at("a.bundle")}}));
  // The flag says an apply is pending, but no record is written to the update folder, so that
  // apply cannot be finished.
  updatetest::WriteFile(download / ".apply", "");
  w_.Attach();
  ASSERT_TRUE(w_.RunUntil([&] { return w_.exits > 0; }, 20000));
  // Shows that the strict path was taken, not an ordinary update.
  EXPECT_TRUE(w_.helper->repair_);
  EXPECT_EQ(w_.Dialog(), nullptr);  // no dialog on the way
  EXPECT_EQ(updatetest::ReadFile(download / "a.bundle"), files_.at("a.bundle"));
  EXPECT_FALSE(fs::exists(download / ".apply"));
  EXPECT_EQ(updatetest::ReadFile(w_.Scripts() / "Main.lua"), "from the server");
}

}  // namespace
