// The scripts' entry to rewarded-video adverts (the name is historical: one ad network is used).
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "services/RewardVideoAdCustomFun.h"

namespace services {

class GroMoreMgr : public engine::Behaviour {
 public:
  static constexpr const char* kRemoveAdsKey = "RemoveAdsKey";

  std::string_view TypeName() const override { return "GroMoreMgr"; }
  void Start() override;
  void Update() override;

  void setupMSDK();
  void SdkSuccessHandler();
  void LoadRewardV() { rewardVideoAdExample->LoadExpressRewardAdV(); }
  void ShowRewardAd(std::function<void()> customReward) { rewardVideoAdExample->ShowRewardAd(std::move(customReward)); }
  bool isReady() const;
  void SetLock(bool islock) { isLock = islock; }

  static inline engine::Ref<GroMoreMgr> instance;
  std::atomic<bool> isInitMSDK{false};  // set from the SDK's thread
  bool isLock = false;
  bool isRemoveAds = false;
  std::shared_ptr<RewardVideoAdCustomFun> rewardVideoAdExample = std::make_shared<RewardVideoAdCustomFun>();
};

}  // namespace services
