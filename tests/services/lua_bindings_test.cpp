// The services as scripts see them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/state.h"
#include "engine/lua/lua_run.h"
#include "engine/platform/mailbox.h"
#include "engine/platform/platform.h"
#include "services/GroMoreMgr.h"
#include "services/NetMgr.h"
#include "services/OpenIAPMananger.h"
#include "services/ServicesComponents.h"
#include "services/SocialMgr.h"
#include "shell/AppConst.h"

namespace {

// Each test acts as a script would: SetUp hangs the five service components on one scene object
// and opens the bindings on state_, and Run executes Lua against them. Globals set in one Run call
// are still there in the next.
class ServicesLua : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Console::SetSink([](engine::LogType, std::string_view) {});
    // The profile is process-wide, so a copy is kept and TearDown puts it back; otherwise the
    // Android, Shanghai and zh-CN values would leak into later tests.
    saved_ = engine::Platform::Current();
    engine::Platform::Current().platform = engine::RuntimePlatform::Android;
    engine::Platform::Current().timeZone = "Asia/Shanghai";
    engine::Platform::Current().locale = "zh-CN";
    engine::MainThreadMailbox::Default().Clear();
    services::InstallServices(engine_);
    services::TapAdSdk::Set(nullptr);
    services::GameServices::Set(nullptr);
    services::BillingLibrary::Set(nullptr);
    services::RewardVideoAdCustomFun::rewardVideoAdLoadSuccess = false;
    engine::lua::LinkEngineBindings();
    services::LinkServicesLuaBindings();
    state_.InstallBindings();
    root_ = engine::SceneObject::Create("Services");
    root_->AddComponent<services::GroMoreMgr>();
    root_->AddComponent<services::OpenIAPMananger>();
    root_->AddComponent<services::NetMgr>();
    root_->AddComponent<services::SocialMgr>();
    root_->AddComponent<services::TapMgr>();
    // One frame passes before any script runs, so the components have been stepped once when a
    // script first reads an instance field.
    engine_.Step(0.125);
  }
  void TearDown() override {
    // The Lua state closes while the scene objects still exist, because script globals such as ads
    // refer to components owned by root_.
    state_.Close();
    root_.reset();
    engine::MainThreadMailbox::Default().Clear();
    engine::Platform::Set(saved_);
    LuaFramework::RunSettings::Clear();
  }
  void Run(const std::string& code) { testlua::RunLua(state_, code); }

  engine::Engine engine_{std::make_shared<engine::VirtualClock>()};
  engine::PlatformProfile saved_;
  engine::lua::State state_;
  engine::SceneObjectPtr root_;
};

TEST_F(ServicesLua, ARewardReachesTheScriptOnceFromTheFrameUpdate) {
  Run(R"(
    ads = GroMoreMgr.instance
    assert(ads ~= nil and ads == GroMoreMgr.instance)
    ads:setupMSDK()
    rewards = 0
  )");
  // Twenty steps of 0.125 give the ad 2.5 s of engine time to load before isReady is checked.
  for (int i = 0; i < 20; ++i) engine_.Step(0.125);
  Run(R"(
    assert(ads:isReady())
    ads:ShowRewardAd(function() rewards = rewards + 1 end)
    assert(not ads:isReady())
  )");
  // Five more seconds pass, far longer than one reward needs, so the count of exactly 1 catches a
  // repeated callback as well as a lost one.
  for (int i = 0; i < 40; ++i) engine_.Step(0.125);
  Run("assert(rewards == 1, 'rewards ' .. rewards)");
}

TEST_F(ServicesLua, PurchasesTimeDeviceAndStoreHooks) {
  // bought and tapped are asserted with no frame in between, so both callbacks must run inside the
  // call itself. 20:30:05 GMT plus 8 hours is 4:30:05 on the 26th, with the hour unpadded. Unset
  // callback fields read as false.
  Run(R"(
    local shop = OpenIAPMananger.instance
    shop:BuyItem('any.sku', function(word) bought = word end)
    assert(bought == 'Success')
    assert(shop.buysSuccssAction == false)

    assert(NetMgr.GMT2Local('Fri, 25 Dec 2026 20:30:05 GMT') == '2026/12/26 4:30:05')
    assert(NetMgr.GMT2Local('not a date') == '0001/1/1 0:00:00')
    local net = NetMgr.instance
    assert(net.autoIndexCounts == 0 and net.strFuns == false)

    assert(type(SocialMgr.ChallengeRankingID) == 'string')
    assert(SocialMgr.Instance:IsAuthenticated() == false)
    TapMgr.instance:TapCheck(function(s) tapped = s end, true)
    assert(tapped == 'Success')
    assert(DevInfo.GetNetWorkType() == 2)
    assert(#DevInfo.GetLocalTime() == 5)
  )");
  // The colon call passes the component as self, which the message does not count: the nil product
  // id is argument #1.
  const std::string err = testlua::LuaErrorOf(state_, "OpenIAPMananger.instance:BuyItem(nil, nil)");
  EXPECT_NE(err.find("bad argument #1 to 'OpenIAPMananger.BuyItem' (string expected, got nil)"), std::string::npos) << err;
}

}  // namespace
