/*
 * Holds the current advertising SDK and simulates one whose answers follow scripted outcomes.
 * Init, load and an accepted show each take their next outcome on the calling thread, then queue
 * the matching answers on the callback thread in Core. An ad starts unloaded, is marked loaded
 * just before its listener hears of it, and can play once. The SDK owns Core; ads and the queued
 * Init answer hold it weakly.
 */
#include "services/TapAdSdk.h"

#include <mutex>

namespace services {

namespace {
std::unique_ptr<TapAdSdk>& Slot() {
  static std::unique_ptr<TapAdSdk> sdk = std::make_unique<SimulatedTapAd>();
  return sdk;
}
}  // namespace

TapAdSdk& TapAdSdk::Current() { return *Slot(); }
// The previous SDK is destroyed here, so a reference kept from Current() must not be used
// afterwards.
void TapAdSdk::Set(std::unique_ptr<TapAdSdk> sdk) { Slot() = sdk ? std::move(sdk) : std::make_unique<SimulatedTapAd>(); }

struct SimulatedTapAd::Core {
  std::atomic<bool> inited{false};
  std::atomic<int> permissionRequests{0}, loads{0}, shows{0};
  mutable std::mutex mutex;
  TapAdConfig lastConfig;
  TapAdRequest lastRequest;
  OutcomeSequence init{"TapAd.Init", "ok"}, load{"TapAd.Load", "ok"}, show{"TapAd.Show", "reward"};
  // Last: its thread stops before the state above goes away.
  engine::CallbackThread thread;
};

class SimulatedTapAd::Ad final : public TapRewardVideoAd, public std::enable_shared_from_this<Ad> {
 public:
  // Weak because tasks queued on Core's thread hold ads; a strong pointer would close a cycle and
  // keep Core alive.
  explicit Ad(std::weak_ptr<Core> core) : core_(std::move(core)) {}

  void SetRewardAdInteractionListener(std::shared_ptr<RewardAdInteractionListener> listener) override {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }

  void Show() override {
    auto core = core_.lock();
    if (!core) return;
    core->shows.fetch_add(1);
    std::shared_ptr<RewardAdInteractionListener> l;
    bool ready = false;
    {
      // Testing and setting shown_ under one lock lets at most one of several concurrent calls
      // play. An early Show also spends the ad: loading it afterwards does not make it playable.
      std::lock_guard lock(mutex_);
      l = listener_;
      ready = loaded_ && !shown_;
      shown_ = true;
    }
    if (!l) return;
    if (!ready) {  // not loaded yet, or shown before: the SDK refuses to play it
      core->thread.Schedule(0, [l] { l->OnVideoError(); });
      return;
    }
    // Taken only after the checks, so a refused Show raises the count but uses up no outcome.
    const std::string outcome = core->show.Next();
    const double video = SettingNumber("TapAd.VideoSeconds", 1);
    auto self = shared_from_this();
    core->thread.Schedule(0.1, [l] { l->OnAdShow(); });
    if (outcome == "error") {
      // With a 1 second video: shown at 0.1, error at 0.6, closed at 0.7.
      core->thread.Schedule(0.1 + video / 2, [l] { l->OnVideoError(); });
      core->thread.Schedule(0.2 + video / 2, [l] { l->OnAdClose(); });
    } else if (outcome == "skip") {
      core->thread.Schedule(0.1 + video / 2, [l] { l->OnSkippedVideo(); });
      core->thread.Schedule(0.2 + video / 2, [l] { l->OnAdClose(); });
    } else if (outcome == "close") {
      core->thread.Schedule(0.1 + video, [l] { l->OnVideoComplete(); });
      core->thread.Schedule(0.1 + video, [l] { l->OnAdClose(); });
    } else {  // reward: the video plays to the end, the reward is verified, the player closes it
      // One task for all three calls fixes their order, and self keeps the ad alive until it is
      // passed to the listener.
      core->thread.Schedule(0.1 + video, [l, self] {
        l->OnVideoComplete();
        l->OnRewardVerify(self, true, 9, "food", 0, "");
        l->OnAdClose();
      });
    }
  }

  void MarkLoaded() {
    std::lock_guard lock(mutex_);
    loaded_ = true;
  }

 private:
  std::weak_ptr<Core> core_;
  std::mutex mutex_;
  std::shared_ptr<RewardAdInteractionListener> listener_;
  bool loaded_ = false;
  bool shown_ = false;
};

SimulatedTapAd::SimulatedTapAd() : core_(std::make_shared<Core>()) {}
SimulatedTapAd::~SimulatedTapAd() = default;

void SimulatedTapAd::Init(const TapAdConfig& config, std::shared_ptr<TapAdCustomController> controller,
                          std::function<void()> onSuccess) {
  {
    std::lock_guard lock(core_->mutex);
    core_->lastConfig = config;
  }
  const std::string outcome = core_->init.Next();
  std::weak_ptr<Core> weak = core_;
  core_->thread.Schedule(SettingNumber("TapAd.InitDelay", 0.3), [weak, controller, outcome, onSuccess] {
    auto core = weak.lock();
    if (!core) return;
    // The SDK reads the app's privacy answers while it starts.
    if (controller) {
      (void)controller->isCanUseLocation();
      (void)controller->isCanUsePhoneState();
      (void)controller->getDevImei();
    }
    if (outcome != "ok") return;
    // Set before onSuccess, so a callback that asks IsInited() gets true.
    core->inited = true;
    if (onSuccess) onSuccess();
  });
}

void SimulatedTapAd::RequestPermissionIfNecessary() { core_->permissionRequests.fetch_add(1); }
bool SimulatedTapAd::IsInited() const { return core_->inited.load(); }
int SimulatedTapAd::permissionRequests() const { return core_->permissionRequests.load(); }
int SimulatedTapAd::loads() const { return core_->loads.load(); }
int SimulatedTapAd::shows() const { return core_->shows.load(); }
TapAdConfig SimulatedTapAd::lastConfig() const {
  std::lock_guard lock(core_->mutex);
  return core_->lastConfig;
}
TapAdRequest SimulatedTapAd::lastRequest() const {
  std::lock_guard lock(core_->mutex);
  return core_->lastRequest;
}

std::shared_ptr<TapRewardVideoAd> SimulatedTapAd::LoadRewardVideoAd(const TapAdRequest& request,
                                                                   std::shared_ptr<RewardVideoAdListener> listener) {
  core_->loads.fetch_add(1);
  {
    std::lock_guard lock(core_->mutex);
    core_->lastRequest = request;
  }
  auto ad = std::make_shared<Ad>(core_);
  const std::string outcome = core_->load.Next();
  const double delay = SettingNumber("TapAd.LoadDelay", 0.5);
  // The outcome is already used up here, even with no listener. The returned ad never becomes
  // loaded, so showing it reports a video error to its interaction listener.
  if (!listener || outcome == "silent") return ad;
  if (outcome == "error") {
    core_->thread.Schedule(delay, [listener] { listener->OnError(40001, "no fill"); });
    return ad;
  }
  // MarkLoaded comes first so that the listener can call Show from inside this callback.
  core_->thread.Schedule(delay, [listener, ad] {
    ad->MarkLoaded();
    listener->OnRewardVideoAdLoad(ad);
  });
  // With the defaults, loaded comes 0.5 seconds and cached 0.7 seconds after the request.
  core_->thread.Schedule(delay + SettingNumber("TapAd.CacheDelay", 0.2), [listener, ad] { listener->OnRewardVideoAdCached(ad); });
  return ad;
}

}  // namespace services
