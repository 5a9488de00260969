// The rewarded-video state machine: one ad kept loaded, shown on request, the reward handed to
// the script from the frame update once the network has verified it. The SDK's listeners call in
// from the SDK's threads and only change the atomic fields below.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "services/TapAdSdk.h"

namespace services {

enum class LOADING_STATE {
  COMMON_STATE = 1,
  LOADINGING_STATE = 2,
  START_LOADING = 3,
  DOWN_STATE = 4,
  LOADING_OK_STATE = 5,
  LOADING_ERROR_STTAE = 6,
  SHOW_ERROR = 7,
  SHOW_ING = 8,
  SHOW_CLOSE = 9,
  SHOW_EXIT = 10,
  REWARD_ING = 11,
  REWARD_ING_EXIT = 12,
};

// The ad network's ids for this app: deployment values, read from the run settings.
struct AdPositionId {
  static std::string APP_ID();                       // "TapAd.AppId"
  static std::string REWARD_VIDEO_EXPRESS_V_CODE();  // "TapAd.RewardVideoSpaceId"
};

class RewardVideoAdCustomFun : public std::enable_shared_from_this<RewardVideoAdCustomFun> {
 public:
  static constexpr float kRetrySeconds = 10;
  static constexpr const char* kRewardName = "pet food";
  static constexpr int kRewardAmount = 9;

  // Remembers the thread, then starts loading at once.
  void Init();
  // The frame update's step (main thread).
  void Update(float deltaTime);
  void LoadExpressRewardAdV();
  void ShowRewardAd(std::function<void()> customReward);
  // Ignored while a reward is pending; SHOW_CLOSE becomes REWARD_ING and LOADING_ERROR_STTAE a
  // retry in 10 seconds.
  void SetCurrentState(LOADING_STATE state);
  LOADING_STATE state() const { return m_CurrentState.load(); }

  // Listener entry points (any thread). Once a reward is pending none of them changes the state.
  void OnLoadError(int code, const std::string& message);
  void OnLoaded();
  void OnCached();
  void OnShown();
  void OnClosed();
  void OnVideoError();
  void OnRewardVerified();

  std::atomic<LOADING_STATE> m_CurrentState{LOADING_STATE::COMMON_STATE};
  std::function<void()> customRewardAction;  // main thread only
  std::shared_ptr<TapRewardVideoAd> _tapRewardAd;  // main thread only
  std::atomic<float> eror_time{0};
  static inline std::atomic<bool> rewardVideoAdLoadSuccess{false};
  static inline std::atomic<std::thread::id> mainThreadId{};

 private:
  // Sets the state unless a reward is pending; the timer is written first, so a frame that
  // sees the new state sees its timer too.
  bool TrySetState(LOADING_STATE next, float timer = -1);
};

// Receives the load results of one rewarded-video object.
class RewardVideoAdLoadListener final : public RewardVideoAdListener {
 public:
  explicit RewardVideoAdLoadListener(std::weak_ptr<RewardVideoAdCustomFun> owner) : owner_(std::move(owner)) {}
  void OnError(int code, const std::string& message) override;
  void OnRewardVideoAdLoad(const std::shared_ptr<TapRewardVideoAd>& ad) override;
  void OnRewardVideoAdCached(const std::shared_ptr<TapRewardVideoAd>& ad) override;

 private:
  std::weak_ptr<RewardVideoAdCustomFun> owner_;  // the component may be gone when the SDK answers
};

// Receives what happens while an ad plays.
class RewardVideoInteractionListener final : public RewardAdInteractionListener {
 public:
  explicit RewardVideoInteractionListener(std::weak_ptr<RewardVideoAdCustomFun> owner) : owner_(std::move(owner)) {}
  void OnAdShow() override;
  void OnAdClose() override;
  void OnVideoComplete() override;
  void OnVideoError() override;
  void OnRewardVerify(const std::shared_ptr<TapRewardVideoAd>& ad, bool rewardVerify, int rewardAmount,
                      const std::string& rewardName, int code, const std::string& msg) override;
  void OnSkippedVideo() override;

 private:
  std::weak_ptr<RewardVideoAdCustomFun> owner_;
};

// The app's answers to the SDK's privacy questions.
class FormalCustomControllerWrapper final : public TapAdCustomController {
 public:
  bool isCanUseLocation() override { return false; }
  bool hasLocation() override { return false; }
  bool isCanUsePhoneState() override { return true; }
  std::string getDevImei() override { return ""; }
  bool isCanUseWifiState() override { return true; }
  bool isCanUseWriteExternal() override { return true; }
  bool hasDevOaid() override { return false; }
  bool alist() override { return true; }
  bool isCanUseAndroidId() override { return true; }
  bool hasCustomUser() override { return false; }
};

}  // namespace services
