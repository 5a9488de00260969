// The advertising SDK as the host reaches it: configuration, initialisation, rewarded-video
// loads and shows, and the listeners it calls back (from threads of its own). Desktop runs and
// tests use the simulation, whose answers come from the run settings "TapAd.*".
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/platform/mailbox.h"
#include "services/ServiceSettings.h"

namespace services {

struct TapAdConfig {
  std::string mediaId, mediaName, mediaKey, mediaVersion, channel, tapClientId;
  bool enableDebugLog = false;
};

// The privacy questions the SDK asks the app.
class TapAdCustomController {
 public:
  virtual ~TapAdCustomController() = default;
  virtual bool isCanUseLocation() = 0;
  virtual bool hasLocation() = 0;  // false: no location is given
  virtual bool isCanUsePhoneState() = 0;
  virtual std::string getDevImei() = 0;
  virtual bool isCanUseWifiState() = 0;
  virtual bool isCanUseWriteExternal() = 0;
  virtual bool hasDevOaid() = 0;   // false: no OAID is given
  virtual bool alist() = 0;
  virtual bool isCanUseAndroidId() = 0;
  virtual bool hasCustomUser() = 0;  // false: no custom user
};

struct TapAdRequest {
  std::string spaceId, extra1, rewardName, userId;
  int rewardAmount = 0;
};

class TapRewardVideoAd;

class RewardVideoAdListener {
 public:
  virtual ~RewardVideoAdListener() = default;
  virtual void OnError(int code, const std::string& message) = 0;
  virtual void OnRewardVideoAdLoad(const std::shared_ptr<TapRewardVideoAd>& ad) = 0;
  virtual void OnRewardVideoAdCached(const std::shared_ptr<TapRewardVideoAd>& ad) = 0;
};

class RewardAdInteractionListener {
 public:
  virtual ~RewardAdInteractionListener() = default;
  virtual void OnAdShow() = 0;
  virtual void OnAdClose() = 0;
  virtual void OnVideoComplete() = 0;
  virtual void OnVideoError() = 0;
  virtual void OnRewardVerify(const std::shared_ptr<TapRewardVideoAd>& ad, bool rewardVerify, int rewardAmount,
                              const std::string& rewardName, int code, const std::string& msg) = 0;
  virtual void OnSkippedVideo() = 0;
};

class TapRewardVideoAd {
 public:
  virtual ~TapRewardVideoAd() = default;
  virtual void SetRewardAdInteractionListener(std::shared_ptr<RewardAdInteractionListener> listener) = 0;
  virtual void Show() = 0;
};

class TapAdSdk {
 public:
  virtual ~TapAdSdk() = default;
  virtual void Init(const TapAdConfig& config, std::shared_ptr<TapAdCustomController> controller,
                    std::function<void()> onSuccess) = 0;
  virtual void RequestPermissionIfNecessary() = 0;
  // Safe from any thread.
  virtual bool IsInited() const = 0;
  // A new rewarded-video object for the request, loading; the listener hears how it went.
  virtual std::shared_ptr<TapRewardVideoAd> LoadRewardVideoAd(const TapAdRequest& request,
                                                             std::shared_ptr<RewardVideoAdListener> listener) = 0;

  static TapAdSdk& Current();
  // Null puts a fresh simulation back.
  static void Set(std::unique_ptr<TapAdSdk> sdk);
};

// The simulated SDK. Every answer is scheduled on its own callback thread, in clock time:
//   TapAd.Init        ok | fail                  (fail: the completion never comes)
//   TapAd.InitDelay   seconds (0.3)
//   TapAd.Load        ok | error | silent, one per load, the last repeating ("error,ok")
//   TapAd.LoadDelay   seconds from load to loaded (0.5); cached follows TapAd.CacheDelay (0.2) later
//   TapAd.Show        reward | close | skip | error, one per show ("reward")
//   TapAd.VideoSeconds  seconds from shown to the end of the video (1)
class SimulatedTapAd final : public TapAdSdk {
 public:
  SimulatedTapAd();
  ~SimulatedTapAd() override;

  void Init(const TapAdConfig& config, std::shared_ptr<TapAdCustomController> controller,
            std::function<void()> onSuccess) override;
  void RequestPermissionIfNecessary() override;
  bool IsInited() const override;
  std::shared_ptr<TapRewardVideoAd> LoadRewardVideoAd(const TapAdRequest& request,
                                                     std::shared_ptr<RewardVideoAdListener> listener) override;

  // What the host told the SDK, for tests.
  int permissionRequests() const;
  int loads() const;
  int shows() const;
  TapAdConfig lastConfig() const;
  TapAdRequest lastRequest() const;

  struct Core;
  class Ad;

 private:
  std::shared_ptr<Core> core_;  // shared with the ad objects, which may outlive the SDK
};

}  // namespace services
