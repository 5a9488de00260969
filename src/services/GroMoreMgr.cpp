/*
 * Runs rewarded-video adverts behind one component. setupMSDK hands the settings to the ad SDK,
 * whose success callback reaches SdkSuccessHandler; that prepares the ad object and raises
 * isInitMSDK. From then on Update passes the frame time to the ad object, unless adverts are
 * removed or locked.
 */
#include "services/GroMoreMgr.h"

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/platform/preferences.h"

namespace services {

void GroMoreMgr::Start() {
  instance = engine::Ref<GroMoreMgr>(this);
  isRemoveAds = engine::Preferences::GetInt(kRemoveAdsKey, 0) == 1;
}

void GroMoreMgr::Update() {
  if (isRemoveAds || !isInitMSDK.load() || isLock) return;
  rewardVideoAdExample->Update(static_cast<float>(engine::Engine::Current()->time().deltaTime));
}

void GroMoreMgr::setupMSDK() {
  TapAdConfig config;
  config.mediaId = AdPositionId::APP_ID();
  config.mediaName = Setting("TapAd.MediaName", "pethost");
  config.mediaKey = Setting("TapAd.MediaKey", "");
  config.mediaVersion = "1";
  config.channel = "taptap2";
  config.tapClientId = Setting("TapClientId", "");
  config.enableDebugLog = false;
  // The SDK may call back after this component is gone: it holds only a weak reference.
  engine::Ref<GroMoreMgr> self(this);
  TapAdSdk::Current().Init(config, std::make_shared<FormalCustomControllerWrapper>(), [self] {
    if (auto mgr = self.lock()) mgr->SdkSuccessHandler();
  });
}

void GroMoreMgr::SdkSuccessHandler() {
  TapAdSdk::Current().RequestPermissionIfNecessary();
  rewardVideoAdExample->Init();
  // Raised after Init, since Update on another thread may use the ad object as soon as it sees
  // true.
  isInitMSDK = true;
  engine::Console::Log("初始化成功！");
}

bool GroMoreMgr::isReady() const {
  return RewardVideoAdCustomFun::rewardVideoAdLoadSuccess.load() && TapAdSdk::Current().IsInited();
}

}  // namespace services
