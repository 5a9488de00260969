// Lua registration of the platform services: GroMoreMgr, OpenIAPMananger, NetMgr, SocialMgr,
// TapMgr, DevInfo.
#include <functional>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/lua/registry.h"
#include "engine/platform/platform.h"
#include "services/DevInfo.h"
#include "services/GroMoreMgr.h"
#include "services/NetMgr.h"
#include "services/OpenIAPMananger.h"
#include "services/SocialMgr.h"

using StringCallback = std::function<void(const std::string&)>;

// The quoted names are what scripts look up, odd spellings and case included, so changing one
// breaks the scripts that use it. Each brace list names the script's arguments in order and leaves
// out the receiver: BuyItem takes m, sku and f here but lists only sku and funs.
LUA_BINDINGS(Services) {
  using namespace services;

  // The instance getter is a lambda, so it reads the Ref when called, not when the class is
  // registered.
  r.Class<GroMoreMgr>("GroMoreMgr")
      .Base<engine::Behaviour>()
      .StaticProperty("instance", [] { return GroMoreMgr::instance.get(); })
      .Method("setupMSDK", [](GroMoreMgr& m) { m.setupMSDK(); })
      .Method("LoadRewardV", [](GroMoreMgr& m) { m.LoadRewardV(); })
      .Method("ShowRewardAd", [](GroMoreMgr& m, std::function<void()> f) { m.ShowRewardAd(std::move(f)); },
              {"customReward"})
      .Method("isReady", [](const GroMoreMgr& m) { return m.isReady(); })
      .Method("SetLock", [](GroMoreMgr& m, bool lock) { m.SetLock(lock); }, {"islock"});

  // Assigning loadingGame goes through SetloadingNode, so the property and the method have the
  // same effect.
  r.Class<OpenIAPMananger>("OpenIAPMananger")
      .Base<engine::Behaviour>()
      .StaticProperty("instance", [] { return OpenIAPMananger::instance.get(); })
      .Method("BuyItem", [](OpenIAPMananger& m, const std::string& sku, StringCallback f) { m.BuyItem(sku, std::move(f)); },
              {"sku", "funs"})
      .Method("SetloadingNode", [](OpenIAPMananger& m, engine::SceneObject* obj) { m.SetloadingNode(obj); }, {"obj"})
      .Method("ShowLoading", [](OpenIAPMananger& m) { m.ShowLoading(); })
      .Method("RemoveLoading", [](OpenIAPMananger& m) { m.RemoveLoading(); })
      // Reads as whether a purchase is waiting for its result; a function or nil can be assigned.
      .Property("buysSuccssAction", [](const OpenIAPMananger& m) { return static_cast<bool>(m.buysSuccssAction); },
                [](OpenIAPMananger& m, StringCallback f) { m.buysSuccssAction = std::move(f); })
      .Property("loadingGame", [](const OpenIAPMananger& m) { return m.loadingGame.get(); },
                [](OpenIAPMananger& m, engine::SceneObject* obj) { m.SetloadingNode(obj); });

  // strFuns is lopsided: assigning stores the callback, while reading gives querying(), so a
  // script cannot read back the function it stored. autoIndexCounts is bound straight to the
  // field.
  r.Class<NetMgr>("NetMgr")
      .Base<engine::Behaviour>()
      .StaticProperty("instance", [] { return NetMgr::instance.get(); })
      .Method("StartGetTimers", [](NetMgr& m, StringCallback f) { m.StartGetTimers(std::move(f)); }, {"stnoFuns"})
      .Method("getServerTime", [](NetMgr& m) { m.getServerTime(); })
      // The local date-time in the device culture's default text.
      .Static("GMT2Local", [](const std::string& gmt) {
         // The locale is read at each call, so a change of it shows in the next conversion.
         return DefaultText(NetMgr::GMT2Local(gmt), engine::Platform::Current().locale);
       }, {"gmt"})
      .Property("strFuns", [](const NetMgr& m) { return m.querying(); },
                [](NetMgr& m, StringCallback f) { m.strFuns = std::move(f); })
      .Field("autoIndexCounts", &NetMgr::autoIndexCounts);

  // The two ranking ids look up their settings on each read, so a script gets the value of the
  // moment. This class spells Instance with a capital, unlike the other components here.
  r.Class<SocialMgr>("SocialMgr")
      .Base<engine::Behaviour>()
      .StaticProperty("Instance", [] { return SocialMgr::Instance.get(); })
      .StaticProperty("ChallengeRankingID", [] { return SocialMgr::ChallengeRankingID(); })
      .StaticProperty("TimeLineRankingID", [] { return SocialMgr::TimeLineRankingID(); })
      .Method("LoadAuthenticate", [](SocialMgr& m) { m.LoadAuthenticate(); })
      .Method("IsAuthenticated", [](const SocialMgr& m) { return m.IsAuthenticated(); })
      .Method("ShowLeaderboardUI", [](SocialMgr& m) { return m.ShowLeaderboardUI(); })
      .Method("ReportScore", [](SocialMgr& m, double score, const std::string& board, std::function<void(bool)> f) {
         // The score arrives as a double; the cast drops the fraction, so 99.9 reports 99, and
         // whole scores stay exact up to 2^53. The value must lie within the int64_t range.
         m.ReportScore(static_cast<int64_t>(score), board, std::move(f));
       }, {"score", "boardID", "callback"});

  // TapCheck calls back with Success or not at all, so a script has to treat silence as not
  // passed.
  r.Class<TapMgr>("TapMgr")
      .Base<engine::Behaviour>()
      .StaticProperty("instance", [] { return TapMgr::instance.get(); })
      .Method("TapCheck", [](TapMgr& m, StringCallback f, bool noforced) { m.TapCheck(std::move(f), noforced); },
              {"action", "noforced"});

  r.Enum<NetWorkType>("NetWorkType")
      .Value("NETWORK_UNAVAILABLE", NetWorkType::NETWORK_UNAVAILABLE)
      .Value("NetWork_3G_4G", NetWorkType::NetWork_3G_4G)
      .Value("NETWORK_WIFI", NetWorkType::NETWORK_WIFI);
  r.Class<DevInfo>("DevInfo")
      .Static("GetLocalTime", [] { return DevInfo::GetLocalTime(); })
      .Static("GetNextDayLocalTime", [] { return DevInfo::GetNextDayLocalTime(); })
      .Static("GetNetWorkType", [] { return DevInfo::GetNetWorkType(); });
}

namespace services {
// A caller's reference to this function makes the linker take this object file from the static
// library, and the address keeps LuaBind_Services referenced. The call itself registers nothing.
void LinkServicesLuaBindings() { (void)&LuaBind_Services; }
}  // namespace services
