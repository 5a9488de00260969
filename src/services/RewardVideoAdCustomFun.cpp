/*
 * Takes a rewarded video through loading, showing and reward, with one atomic state shared by the
 * frame update and the ad callbacks. Init sets START_LOADING; Update counts the timer down and
 * requests an ad, and the listeners report progress through the On methods. Errors and a close
 * lead back to START_LOADING, after a wait in the case of an error. A reward sets REWARD_ING,
 * which TrySetState refuses to overwrite, so it holds until Update runs the callback that
 * ShowRewardAd stored.
 */
#include "services/RewardVideoAdCustomFun.h"

#include "engine/core/console.h"
#include "engine/platform/mailbox.h"

namespace services {

namespace {
// Tells by the mailbox's drain thread where a callback arrived; it serves the log text only.
std::string ThreadNote() {
  const bool main = engine::MainThreadMailbox::Default().OnDrainThread();
  return main ? " (main thread)" : " (SDK thread)";
}
}  // namespace

std::string AdPositionId::APP_ID() { return Setting("TapAd.AppId", "1000000"); }
std::string AdPositionId::REWARD_VIDEO_EXPRESS_V_CODE() { return Setting("TapAd.RewardVideoSpaceId", "1000001"); }

// A failed exchange reloads cur, so each round checks again for a pending reward. If OnClosed
// reads SHOW_ING and a reward lands before its exchange, the exchange fails, cur becomes
// REWARD_ING and the close is refused, so the reward is not lost.
bool RewardVideoAdCustomFun::TrySetState(LOADING_STATE next, float timer) {
  LOADING_STATE cur = m_CurrentState.load();
  do {
    if (cur == LOADING_STATE::REWARD_ING) return false;
    // The default of -1 leaves the timer as it is; zero or more replaces it.
    if (timer >= 0) eror_time.store(timer);
  } while (!m_CurrentState.compare_exchange_weak(cur, next));
  return true;
}

void RewardVideoAdCustomFun::Init() {
  mainThreadId = std::this_thread::get_id();
  // With the timer at 0, the first Update requests an ad without waiting.
  eror_time = 0;
  m_CurrentState = LOADING_STATE::START_LOADING;
}

void RewardVideoAdCustomFun::Update(float deltaTime) {
  if (m_CurrentState.load() == LOADING_STATE::REWARD_ING) {
    // Taken before the call: the script may show the next ad from inside it.
    auto reward = std::move(customRewardAction);
    customRewardAction = nullptr;
    // Leaving REWARD_ING before the call lets state changes through again, including those caused
    // by the script's callback. Unless something changes the state, the block below can start the
    // next load in this same frame.
    m_CurrentState = LOADING_STATE::START_LOADING;
    if (reward) reward();
  }
  if (m_CurrentState.load() == LOADING_STATE::START_LOADING) {
    // After an error the timer starts at 10, so frames of 0.02 s retry after about 500 updates. A
    // close leaves the timer alone, so if it has already run out, the next update loads at once.
    eror_time = eror_time.load() - deltaTime;
    if (eror_time.load() <= 0) {
      LOADING_STATE expected = LOADING_STATE::START_LOADING;
      // The state changes before the request, so a callback arriving during the load call is not
      // overwritten and later frames do not ask again. If another thread has changed the state
      // meanwhile, the exchange fails and nothing is loaded.
      if (m_CurrentState.compare_exchange_strong(expected, LOADING_STATE::LOADINGING_STATE)) LoadExpressRewardAdV();
    }
  }
}

void RewardVideoAdCustomFun::LoadExpressRewardAdV() {
  engine::Console::Log("LoadExpressRewardAdV: loading the vertical rewarded video");
  TapAdRequest request;
  request.spaceId = AdPositionId::REWARD_VIDEO_EXPRESS_V_CODE();
  request.extra1 = "{}";
  request.rewardName = kRewardName;
  request.rewardAmount = kRewardAmount;
  request.userId = "123";
  // weak_from_this needs this object to be owned by a shared_ptr; otherwise the listener's lock
  // fails and its reports are dropped. The assignment also lets go of the previous ad.
  _tapRewardAd = TapAdSdk::Current().LoadRewardVideoAd(request, std::make_shared<RewardVideoAdLoadListener>(weak_from_this()));
}

void RewardVideoAdCustomFun::ShowRewardAd(std::function<void()> customReward) {
  // Replaces a callback that has not run yet, so one reward runs only the newest.
  customRewardAction = std::move(customReward);
  if (!TapAdSdk::Current().IsInited()) {
    engine::Console::Log("TapAd 需要先初始化!");
    return;
  }
  if (!_tapRewardAd) {
    engine::Console::Error("激励视频未加载，无法播放");
    return;
  }
  // Attached before Show, so that the first events of the ad already find their listener.
  _tapRewardAd->SetRewardAdInteractionListener(std::make_shared<RewardVideoInteractionListener>(weak_from_this()));
  _tapRewardAd->Show();
  rewardVideoAdLoadSuccess = false;
}

void RewardVideoAdCustomFun::SetCurrentState(LOADING_STATE state) {
  if (state == LOADING_STATE::SHOW_CLOSE) TrySetState(LOADING_STATE::REWARD_ING);
  else if (state == LOADING_STATE::LOADING_ERROR_STTAE) TrySetState(LOADING_STATE::START_LOADING, kRetrySeconds);
  else TrySetState(state);
}

// The wait keeps a failing network from being asked again on every frame.
void RewardVideoAdCustomFun::OnLoadError(int code, const std::string& message) {
  engine::Console::Error("OnRewardVideoAdLoadError-- code : " + std::to_string(code) + "--message : " + message);
  TrySetState(LOADING_STATE::START_LOADING, kRetrySeconds);
}
void RewardVideoAdCustomFun::OnLoaded() { TrySetState(LOADING_STATE::DOWN_STATE); }
// Touches only the static flag, which all instances share, and leaves the state to OnLoaded.
void RewardVideoAdCustomFun::OnCached() { rewardVideoAdLoadSuccess = true; }
void RewardVideoAdCustomFun::OnShown() { TrySetState(LOADING_STATE::SHOW_ING); }
// When the reward was verified before the close, this is refused and Update still pays it out.
void RewardVideoAdCustomFun::OnClosed() { TrySetState(LOADING_STATE::START_LOADING); }
void RewardVideoAdCustomFun::OnVideoError() { TrySetState(LOADING_STATE::START_LOADING, kRetrySeconds); }
void RewardVideoAdCustomFun::OnRewardVerified() { TrySetState(LOADING_STATE::REWARD_ING); }

// The locked pointer keeps the owner alive for the length of the call; if it is already gone, the
// report is dropped. The other listener methods that forward to the owner work the same way.
void RewardVideoAdLoadListener::OnError(int code, const std::string& message) {
  if (auto o = owner_.lock()) o->OnLoadError(code, message);
}
void RewardVideoAdLoadListener::OnRewardVideoAdLoad(const std::shared_ptr<TapRewardVideoAd>&) {
  engine::Console::Log("OnRewardVideoAdLoad: rewarded video" + ThreadNote());
  if (auto o = owner_.lock()) o->OnLoaded();
}
void RewardVideoAdLoadListener::OnRewardVideoAdCached(const std::shared_ptr<TapRewardVideoAd>&) {
  engine::Console::Log("OnRewardVideoAdCached: rewarded video" + ThreadNote());
  if (auto o = owner_.lock()) o->OnCached();
}

void RewardVideoInteractionListener::OnAdShow() {
  if (auto o = owner_.lock()) o->OnShown();
}
void RewardVideoInteractionListener::OnAdClose() {
  if (auto o = owner_.lock()) o->OnClosed();
}
// Only logs: playing to the end does not by itself set REWARD_ING.
void RewardVideoInteractionListener::OnVideoComplete() { engine::Console::Log("OnVideoComplete"); }
void RewardVideoInteractionListener::OnVideoError() {
  if (auto o = owner_.lock()) o->OnVideoError();
}
void RewardVideoInteractionListener::OnRewardVerify(const std::shared_ptr<TapRewardVideoAd>&, bool rewardVerify,
                                                    int rewardAmount, const std::string& rewardName, int code,
                                                    const std::string& msg) {
  engine::Console::Log("OnRewardVerify verify " + std::string(rewardVerify ? "true" : "false") + " amount " +
                       std::to_string(rewardAmount) + " name " + rewardName + " code " + std::to_string(code) + " " + msg);
  if (auto o = owner_.lock()) o->OnRewardVerified();
}
// Leaves the state alone; after a skip, OnAdClose is what returns it to START_LOADING.
void RewardVideoInteractionListener::OnSkippedVideo() { engine::Console::Log("OnSkippedVideo"); }

}  // namespace services
