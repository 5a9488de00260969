#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/platform/mailbox.h"
#include "engine/platform/preferences.h"
#include "services/GroMoreMgr.h"
#include "shell/AppConst.h"

namespace {

using LuaFramework::RunSettings;
using services::GroMoreMgr;
using services::LOADING_STATE;
using services::RewardVideoAdCustomFun;
using services::SimulatedTapAd;
using services::TapAdSdk;

// Frames of 1/8 s: every time below is exact in binary, so the frame an answer lands in is too.
constexpr double kFrame = 0.125;

class Adverts : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Console::SetSink([](engine::LogType, std::string_view) {});
    engine::MainThreadMailbox::Default().Clear();
    engine::DrainMailboxEachFrame(engine_);
    RewardVideoAdCustomFun::rewardVideoAdLoadSuccess = false;
    engine::Preferences::DeleteKey(GroMoreMgr::kRemoveAdsKey);
    // The timings the frame numbers below are worked out for.
    RunSettings::Set("TapAd.InitDelay", "0.5");
    RunSettings::Set("TapAd.LoadDelay", "1");
    RunSettings::Set("TapAd.CacheDelay", "0.5");
    RunSettings::Set("TapAd.VideoSeconds", "3");
  }
  void TearDown() override {
    obj_.reset();
    TapAdSdk::Set(nullptr);
    engine::MainThreadMailbox::Default().Clear();
    RunSettings::Clear();
    engine::Preferences::DeleteKey(GroMoreMgr::kRemoveAdsKey);
  }
  // A fresh simulation that reads the settings made so far, and the component, started.
  GroMoreMgr* Start() {
    auto sim = std::make_unique<SimulatedTapAd>();
    sim_ = sim.get();
    TapAdSdk::Set(std::move(sim));
    obj_ = engine::SceneObject::Create("Ads");
    auto* mgr = obj_->AddComponent<GroMoreMgr>();
    Frame();
    return mgr;
  }
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) engine_.Step(kFrame);
  }
  int64_t frame() const { return engine_.time().frameCount; }

  engine::Engine engine_{std::make_shared<engine::VirtualClock>()};
  engine::SceneObjectPtr obj_;
  SimulatedTapAd* sim_ = nullptr;
};

TEST_F(Adverts, LoadsShowsAndRewardsOnceAtFramesFixedByTheClock) {
  GroMoreMgr* mgr = Start();  // frame 1, t = 0.125
  mgr->setupMSDK();           // answers after 0.5 s: frame 5
  int64_t initFrame = -1, readyFrame = -1;
  while (frame() < 40 && readyFrame < 0) {
    Frame();
    if (initFrame < 0 && mgr->isInitMSDK) initFrame = frame();
    if (readyFrame < 0 && mgr->isReady()) readyFrame = frame();
  }
  EXPECT_EQ(initFrame, 5);
  // The first load starts in frame 5 itself; loaded 1 s later, cached 0.5 s after that.
  EXPECT_EQ(readyFrame, 17);
  EXPECT_EQ(sim_->loads(), 1);
  EXPECT_EQ(sim_->permissionRequests(), 1);
  EXPECT_EQ(sim_->lastRequest().spaceId, services::AdPositionId::REWARD_VIDEO_EXPRESS_V_CODE());
  EXPECT_EQ(sim_->lastRequest().rewardAmount, 9);
  EXPECT_EQ(sim_->lastConfig().channel, "taptap2");
  EXPECT_EQ(mgr->rewardVideoAdExample->state(), LOADING_STATE::DOWN_STATE);

  std::vector<int64_t> rewards;
  mgr->ShowRewardAd([&] { rewards.push_back(frame()); });
  EXPECT_FALSE(mgr->isReady()) << "the shown ad is used up until the next one is cached";
  Frame(2);
  EXPECT_EQ(mgr->rewardVideoAdExample->state(), LOADING_STATE::SHOW_ING);
  Frame(40);
  // Shown at 0.1 s, the video ends 3 s later with the reward verified and the ad closed together:
  // the close must not swallow the reward, which arrives in that frame, once.
  ASSERT_EQ(rewards.size(), 1u);
  EXPECT_EQ(rewards[0], 17 + 25);
  EXPECT_EQ(sim_->loads(), 2) << "the next ad loads at once after the reward";
  EXPECT_TRUE(mgr->isReady());
}

TEST_F(Adverts, ACloseWithoutRewardKeepsTheCallbackForTheNextShowToReplace) {
  RunSettings::Set("TapAd.Show", "close,reward");
  GroMoreMgr* mgr = Start();
  mgr->setupMSDK();
  Frame(20);
  ASSERT_TRUE(mgr->isReady());
  int first = 0, second = 0;
  mgr->ShowRewardAd([&] { ++first; });
  Frame(40);
  EXPECT_EQ(first, 0);
  EXPECT_TRUE(mgr->rewardVideoAdExample->customRewardAction) << "kept, not called";
  ASSERT_TRUE(mgr->isReady());
  mgr->ShowRewardAd([&] { ++second; });
  Frame(40);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(Adverts, LoadAndVideoErrorsRetryAfterTenSeconds) {
  RunSettings::Set("TapAd.Load", "error,error,ok");
  RunSettings::Set("TapAd.Show", "error,reward");
  GroMoreMgr* mgr = Start();
  mgr->setupMSDK();
  Frame(4);  // frame 5: the first load
  ASSERT_EQ(sim_->loads(), 1);
  struct Step {
    int frames;
    int loads;
  };
  // Errors land 1 s after each load; the next load waits 10 s.
  for (const Step s : {Step{8, 1}, Step{80, 2}, Step{8, 2}, Step{80, 3}}) {
    Frame(s.frames);
    EXPECT_EQ(sim_->loads(), s.loads) << "at frame " << frame();
  }
  Frame(12);  // loaded 1 s and cached 1.5 s after the third load
  ASSERT_TRUE(mgr->isReady());
  int rewards = 0;
  mgr->ShowRewardAd([&] { ++rewards; });
  Frame(30);  // the video fails halfway
  EXPECT_EQ(mgr->rewardVideoAdExample->state(), LOADING_STATE::START_LOADING);
  EXPECT_EQ(sim_->loads(), 3) << "a video error waits 10 s before loading again";
  Frame(80);
  EXPECT_EQ(sim_->loads(), 4);
  EXPECT_EQ(rewards, 0);
}

TEST_F(Adverts, WithAdsRemovedNothingLoads) {
  engine::Preferences::SetInt(GroMoreMgr::kRemoveAdsKey, 1);
  GroMoreMgr* mgr = Start();
  mgr->setupMSDK();
  Frame(100);
  EXPECT_TRUE(mgr->isRemoveAds);
  EXPECT_TRUE(mgr->isInitMSDK);
  EXPECT_EQ(sim_->loads(), 0);
}

TEST_F(Adverts, AVerifiedRewardWaitsWhileLockedAndShowsNeedInitAndAnAd) {
  RunSettings::Set("TapAd.Init", "ok");
  GroMoreMgr* mgr = Start();
  int rewards = 0;
  mgr->ShowRewardAd([&] { ++rewards; });  // before the SDK is up: logged, the callback kept
  EXPECT_EQ(sim_->shows(), 0);
  EXPECT_TRUE(mgr->rewardVideoAdExample->customRewardAction);

  mgr->SetLock(true);
  mgr->setupMSDK();
  Frame(10);
  ASSERT_TRUE(mgr->isInitMSDK);
  mgr->ShowRewardAd([&] { ++rewards; });  // locked, so nothing was loaded: nothing to show
  EXPECT_EQ(sim_->shows(), 0);
  EXPECT_EQ(sim_->loads(), 0);

  mgr->SetLock(false);
  Frame(20);
  ASSERT_TRUE(mgr->isReady());
  mgr->ShowRewardAd([&] { ++rewards; });
  Frame(2);
  mgr->SetLock(true);
  Frame(40);
  EXPECT_EQ(mgr->rewardVideoAdExample->state(), LOADING_STATE::REWARD_ING);
  EXPECT_EQ(rewards, 0);
  mgr->rewardVideoAdExample->SetCurrentState(LOADING_STATE::START_LOADING);  // ignored: a reward is pending
  mgr->SetLock(false);
  Frame();
  EXPECT_EQ(rewards, 1);
}

TEST_F(Adverts, AnswersAfterTheComponentIsGoneAreDropped) {
  GroMoreMgr* mgr = Start();
  mgr->setupMSDK();
  Frame(20);
  ASSERT_TRUE(mgr->isReady());
  int rewards = 0;
  mgr->ShowRewardAd([&] { ++rewards; });
  std::weak_ptr<RewardVideoAdCustomFun> machine = mgr->rewardVideoAdExample;
  engine::DestroyImmediate(obj_.get());
  obj_.reset();
  Frame(40);  // the show's callbacks arrive for a component that no longer exists
  EXPECT_EQ(rewards, 0);
  EXPECT_TRUE(machine.expired());
}

// Real SDKs call their listeners whenever they like. Callbacks racing the frame update must
// neither tear the state nor lose or repeat the reward (ThreadSanitizer watches this one).
TEST_F(Adverts, ListenerCallsRacingTheFrameUpdateDeliverTheRewardOnce) {
  GroMoreMgr* mgr = Start();
  mgr->setupMSDK();
  Frame(20);
  int rewards = 0;
  mgr->ShowRewardAd([&] { ++rewards; });
  auto machine = mgr->rewardVideoAdExample;
  std::atomic<bool> done{false};
  std::thread sdk([&] {
    for (int i = 0; i < 2000; ++i) {
      machine->OnShown();
      machine->OnCached();
      machine->OnLoadError(1, "x");
    }
    machine->OnRewardVerified();
    for (int i = 0; i < 2000; ++i) machine->OnClosed();
    done = true;
  });
  while (!done) Frame();
  sdk.join();
  Frame(2);
  EXPECT_EQ(rewards, 1);
}

}  // namespace
