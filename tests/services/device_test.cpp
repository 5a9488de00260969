/*
 * Tests the device-facing services against simulated backends: local time, network and battery,
 * disk space, restart, file access, leaderboards and the anti-addiction check. The fixture points
 * the platform profile at a temporary data folder and runs on a virtual clock, and tests install a
 * simulated bridge or service before using the code that calls it. Asynchronous answers arrive
 * only as frames are stepped. Platform, services and settings are process-wide, so teardown
 * restores or clears them, and it destroys the components first because they may still call their
 * service.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/platform/mailbox.h"
#include "engine/platform/phone_bridge.h"
#include "engine/platform/platform.h"
#include "services/DevInfo.h"
#include "services/LocalTime.h"
#include "services/SocialMgr.h"
#include "shell/AppConst.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using LuaFramework::RunSettings;
using services::DevicesInfoUtil;
using services::DevInfo;
using services::UtilFile;

class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Console::SetSink([](engine::LogType, std::string_view) {});
    // Copied before the data path is changed, so TearDown can put the whole profile back,
    // including fields that single tests overwrite.
    saved_ = engine::Platform::Current();
    engine::Platform::Current().persistentDataPath = data_.str();
    // Drops messages an earlier test may have left, before this engine starts draining the
    // mailbox.
    engine::MainThreadMailbox::Default().Clear();
    engine::DrainMailboxEachFrame(engine_);
  }
  void TearDown() override {
    // Components go while their services are still installed: destroying a TapMgr, for instance,
    // makes it leave the anti-addiction kit.
    objects_.clear();
    engine::Platform::Set(saved_);
    engine::Platform::SetUtcClock(nullptr);
    engine::Platform::ClearRestartRequest();
    engine::PhoneBridge::Set(nullptr);
    services::GameServices::Set(nullptr);
    services::AntiAddictionKit::Set(nullptr);
    engine::MainThreadMailbox::Default().Clear();
    RunSettings::Clear();
  }
  // The device's clock at a local wall time in the profile's zone.
  void SetLocalTime(const std::string& zone, services::DateTime local) {
    engine::Platform::Current().timeZone = zone;
    // Reads the wall time as if it were UTC, then subtracts the zone's offset. Shanghai 22:15 with
    // +8 h becomes 14:15 UTC. The offset is looked up at the unshifted guess, so test times have
    // to stay hours away from a clock change.
    int64_t guess = local.ToEpochSeconds();
    guess -= services::UtcOffsetSeconds(zone, guess);
    // The clock stands still at this instant. The extra quarter second makes the code under test
    // cope with a fractional time.
    engine::Platform::SetUtcClock([guess] { return static_cast<double>(guess) + 0.25; });
  }
  template <class T>
  T* Add() {
    // `objects_` keeps the owner alive, so the returned component pointer is good until the object
    // is destroyed. The component starts with the next Frame().
    objects_.push_back(engine::SceneObject::Create("Svc"));
    return objects_.back()->AddComponent<T>();
  }
  void Frame(int n = 1) {
    // A step is 1/8 s, so Frame(10) covers 1.25 s.
    for (int i = 0; i < n; ++i) engine_.Step(0.125);
  }

  engine::Engine engine_{std::make_shared<engine::VirtualClock>()};
  engine::PlatformProfile saved_;
  testing_support::TempDir data_;
  std::vector<engine::SceneObjectPtr> objects_;
};

TEST_F(Device, LocalTimeAndTimeLeftToMidnight) {
  struct Case {
    const char* zone;
    services::DateTime local;
    const char* now;
    const char* left;
  };
  // The time left is taken with seconds and then cut to minutes: at 12:00:59 there are 11:59:01
  // left, shown as "11:59", and at 23:59:30 the last 30 seconds show as "00:00".
  const Case cases[] = {
      {"Asia/Shanghai", {2026, 12, 25, 22, 15, 0}, "22:15", "01:45"},
      {"Asia/Shanghai", {2026, 12, 25, 23, 59, 30}, "23:59", "00:00"},  // seconds are dropped
      {"Asia/Shanghai", {2026, 12, 25, 0, 0, 0}, "00:00", "00:00"},     // a whole day has no hours part
      {"America/New_York", {2026, 7, 4, 12, 0, 59}, "12:00", "11:59"},  // summer time
      {"Europe/Berlin", {2026, 1, 31, 8, 5, 0}, "08:05", "15:55"},
  };
  for (const auto& c : cases) {
    SetLocalTime(c.zone, c.local);
    EXPECT_EQ(DevInfo::GetLocalTime(), c.now) << c.zone << " " << c.now;
    EXPECT_EQ(DevInfo::GetNextDayLocalTime(), c.left) << c.zone << " " << c.now;
  }
}

TEST_F(Device, NetworkTypeAndBatteryFollowTheProfile) {
  using R = engine::NetworkReachability;
  const std::pair<R, int> cases[] = {{R::NotReachable, 0}, {R::ReachableViaCarrierDataNetwork, 1}, {R::ReachableViaLocalAreaNetwork, 2}};
  for (const auto& [reach, type] : cases) {
    engine::Platform::Current().reachability = reach;
    EXPECT_EQ(DevInfo::GetNetWorkType(), type);
  }
  // A negative level passes through unchanged rather than being clamped to zero.
  engine::Platform::Current().batteryLevel = -1;
  EXPECT_EQ(DevInfo::GetBatteryLevel(), -1);
}

TEST_F(Device, FreeDiskSpaceComesFromTheFileSystemAndFallsBackTo1024) {
  auto bridge = std::make_unique<engine::SimulatedPhoneBridge>();
  // The bridge's ownership moves to PhoneBridge below, so a plain pointer is kept for inspecting
  // its calls. It is valid until TearDown replaces the bridge.
  auto* sim = bridge.get();
  DevicesInfoUtil::AnswerOnSimulatedBridge(*sim);
  engine::PhoneBridge::Set(std::move(bridge));

  // Whole megabytes of 1024 * 1024 bytes. The comparison allows 64 either way because other
  // processes can change the free space between the two readings.
  const auto expected = static_cast<int64_t>(fs::space(data_.path()).available / (1024 * 1024));
  const int64_t got = DevicesInfoUtil::GetFreeDiskSpace();
  EXPECT_NEAR(static_cast<double>(got), static_cast<double>(expected), 64.0);
  ASSERT_FALSE(sim->calls.empty());
  EXPECT_EQ(sim->calls.back().className, "com.corvel.kelp.lib.DevicesInfoUtil");

  // The file system cannot report on a folder that does not exist, so the fallback value is
  // returned.
  engine::Platform::Current().persistentDataPath = (data_.path() / "missing" / "folder").string();
  EXPECT_EQ(DevicesInfoUtil::GetFreeDiskSpace(), 1024);
  // Replaces the bridge's answer for this one method. Leading digits are not enough: the text
  // after "12" makes the whole answer unusable, and the fallback applies again.
  sim->answers["com.corvel.kelp.lib.DevicesInfoUtil.GetFreeDiskSpace"] = [](auto&) { return std::string("12 MB"); };
  EXPECT_EQ(DevicesInfoUtil::GetFreeDiskSpace(), 1024);
}

TEST_F(Device, RestartGoesThroughTheAppsRestartClass) {
  auto bridge = std::make_unique<engine::SimulatedPhoneBridge>();
  auto* sim = bridge.get();
  DevicesInfoUtil::AnswerOnSimulatedBridge(*sim);
  engine::PhoneBridge::Set(std::move(bridge));
  DevicesInfoUtil::GameReStart();
  ASSERT_EQ(sim->calls.size(), 1u);
  // A single bridge call carries both steps: the static getInstance("ReStart") and then restart()
  // on the object it returns.
  EXPECT_EQ(sim->calls[0].className, "com.corvel.kelp.lib.Restart");
  EXPECT_EQ(sim->calls[0].staticMethod, "getInstance");
  EXPECT_EQ(sim->calls[0].args, std::vector<std::string>{"ReStart"});
  EXPECT_EQ(sim->calls[0].thenMethod, "restart");
  EXPECT_TRUE(engine::Platform::RestartRequested());
}

TEST_F(Device, FileOperationsStayInsideTheDataFolder) {
  // A sibling of the data folder, named after it so that parallel runs do not collide.
  const fs::path outside = data_.path().parent_path() / ("outside-" + data_.path().filename().string());
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "no";
  // The path "link/secret.txt" looks as if it stays inside, so a check of the text alone would
  // accept it; the link has to be resolved.
  fs::create_directory_symlink(outside, data_.path() / "link");
  // In "a/../../x.txt" the first ".." only cancels "a" and the second one leaves the folder.
  for (const std::string& bad : std::vector<std::string>{"../x.txt", "a/../../x.txt", (outside / "secret.txt").string(), "link/secret.txt", "/etc/passwd"}) {
    EXPECT_THROW(UtilFile::ReadAllBytes(bad), std::invalid_argument) << bad;
    // "a.txt" does not exist yet, so getting std::invalid_argument shows that the destination is
    // rejected before the missing source is noticed.
    EXPECT_THROW(UtilFile::Copy("a.txt", bad), std::invalid_argument) << bad;
    EXPECT_THROW(UtilFile::Delete(bad), std::invalid_argument) << bad;
    // Exists() answers false for a path outside instead of throwing, even for secret.txt, which is
    // really there.
    EXPECT_FALSE(UtilFile::Exists(bad)) << bad;
  }
  EXPECT_TRUE(fs::exists(outside / "secret.txt"));

  std::ofstream(data_.path() / "a.txt") << "first";
  UtilFile::Copy("a.txt", "deep/er/b.txt");  // makes the folders
  std::ofstream(data_.path() / "a.txt") << "second";
  UtilFile::Copy((data_.path() / "a.txt").string(), "deep/er/b.txt");  // absolute inside is fine; overwrites
  const auto bytes = UtilFile::ReadAllBytes("deep/er/b.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second");
  // A missing file inside the folder gives a runtime error, distinct from the
  // std::invalid_argument of a path that leaves it.
  EXPECT_THROW(UtilFile::ReadAllBytes("nope.txt"), std::runtime_error);
  EXPECT_THROW(UtilFile::Copy("nope.txt", "c.txt"), std::exception);

  // Takes the path of a file and makes only the folders above it, so a file can be written there
  // next.
  UtilFile::CreateDirectory("made/here/file.png");
  EXPECT_TRUE(fs::is_directory(data_.path() / "made" / "here"));
  EXPECT_FALSE(fs::exists(data_.path() / "made" / "here" / "file.png"));

  engine::Texture2D src(2, 1);
  src.SetPixel(0, 0, engine::Color32{255, 0, 0, 255});
  src.SetPixel(1, 0, engine::Color32{0, 0, 255, 255});
  const auto png = src.EncodeToPNG();
  std::ofstream(data_.path() / "made" / "here" / "file.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Starts at 1x1, so the size check below passes only if loading resizes the texture. The blue
  // right-hand pixel shows that the columns keep their order.
  engine::Texture2D tex(1, 1);
  UtilFile::Texture2DLoadImage(tex, "made/here/file.png");
  EXPECT_EQ(tex.Width(), 2);
  EXPECT_EQ(tex.GetPixel32(1, 0).b, 255);
  // This file holds the word "second", which is no image.
  EXPECT_THROW(UtilFile::Texture2DLoadImage(tex, "a.txt"), std::runtime_error);

  EXPECT_TRUE(UtilFile::Exists("deep/er/b.txt"));
  UtilFile::Delete("deep/er/b.txt");
  EXPECT_FALSE(UtilFile::Exists("deep/er/b.txt"));
  // Lies beside the temporary data folder rather than in it, so it has to be removed separately.
  fs::remove_all(outside);
}

TEST_F(Device, ScoresAndLeaderboardsNeedASignedInPlayer) {
  // The listed results are used up one per sign-in: the one at start fails and the explicit one
  // later succeeds.
  RunSettings::Set("GameServices.Auth", "fail,ok");
  RunSettings::Set("GameServices.Rivals", "Mimi=120,Bobo=80");
  auto sim = std::make_unique<services::SimulatedGameServices>();
  auto* gs = sim.get();
  services::GameServices::Set(std::move(sim));
  auto* social = Add<services::SocialMgr>();
  Frame();  // starts: the first sign-in, which fails
  std::vector<bool> reports;
  social->ReportScore(100, services::SocialMgr::ChallengeRankingID(), [&](bool ok) { reports.push_back(ok); });
  Frame(10);
  EXPECT_FALSE(social->IsAuthenticated());
  EXPECT_FALSE(social->ShowLeaderboardUI());
  EXPECT_TRUE(reports.empty()) << "not signed in: nothing happens, no callback";

  social->LoadAuthenticate();
  Frame(10);
  ASSERT_TRUE(social->IsAuthenticated());
  social->ReportScore(100, services::SocialMgr::ChallengeRankingID(), [&](bool ok) { reports.push_back(ok); });
  // A lower score is still reported as a success, although it does not replace the better one.
  social->ReportScore(90, services::SocialMgr::ChallengeRankingID(), [&](bool ok) { reports.push_back(ok); });
  Frame(10);
  EXPECT_EQ(reports, (std::vector<bool>{true, true}));
  const auto board = gs->Board(services::SocialMgr::ChallengeRankingID());
  // Two rivals and the player, highest score first: Mimi 120, You 100, Bobo 80.
  ASSERT_EQ(board.size(), 3u);
  EXPECT_EQ(board[1].player, "You");
  EXPECT_EQ(board[1].score, 100) << "the best score stays";
  EXPECT_TRUE(social->ShowLeaderboardUI());
  EXPECT_EQ(gs->boardsShown(), 1);
  EXPECT_EQ(services::SocialMgr::Instance.get(), social);
}

TEST_F(Device, TheAntiAddictionCheckLetsThePlayerInOnlyOnItsSuccessCode) {
  // One result per check that reaches the kit: 1030 for the first and 500, the success code, for
  // the second.
  RunSettings::Set("AntiAddiction.Result", "1030,500");
  RunSettings::Set("TapClientId", "abcdefghij01234567");
  auto sim = std::make_unique<services::SimulatedAntiAddiction>();
  auto* kit = sim.get();
  services::AntiAddictionKit::Set(std::move(sim));
  engine::Platform::Current().deviceUniqueIdentifier = "device-42";
  auto* tap = Add<services::TapMgr>();
  Frame();

  std::vector<std::string> answers;
  auto record = [&](const std::string& s) { answers.push_back(s); };
  // With `true` the answer comes inside the call itself, so no frame is needed before checking it.
  tap->TapCheck(record, true);
  EXPECT_EQ(answers, std::vector<std::string>{"Success"});
  EXPECT_EQ(kit->startups(), 0) << "not forced: the kit is not touched";

  answers.clear();
  tap->TapCheck(record, false);  // a minor out of play time: the kit's screens take over
  Frame(10);
  // Any code but success leaves the callback uncalled, so the caller must not count on an answer.
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(kit->config().gameId, "abcdefghij01234567");
  EXPECT_FALSE(kit->config().useTapLogin);
  // The device identifier serves as the player's id for the kit.
  EXPECT_EQ(kit->userId(), "device-42");
  tap->TapCheck(record, false);
  Frame(10);
  EXPECT_EQ(answers, std::vector<std::string>{"Success"});
  EXPECT_EQ(kit->entered(), 1);

  // Destroyed here rather than in TearDown, while `kit` can still be asked whether the component
  // left it.
  engine::DestroyImmediate(objects_.back().get());
  EXPECT_EQ(kit->left(), 1);
}

}  // namespace
