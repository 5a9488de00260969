// The phone's game-services account and the store's anti-addiction kit, as the host reaches
// them; both answer on their own thread, and the answers reach the frame thread through the
// main-thread mailbox. Desktop runs and tests use the simulations below.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/mailbox.h"
#include "services/ServiceSettings.h"

namespace services {

class GameServices {
 public:
  virtual ~GameServices() = default;
  // The callback runs on the frame thread with the outcome.
  virtual void Authenticate(std::function<void(bool)> done) = 0;
  virtual bool IsAuthenticated() const = 0;
  virtual void ShowLeaderboardUI() = 0;
  virtual void ReportScore(int64_t score, const std::string& boardId, std::function<void(bool)> done) = 0;

  static GameServices& Current();
  static void Set(std::unique_ptr<GameServices> services);
};

// The simulated account: "GameServices.Auth" ok | fail per sign-in, "GameServices.Report"
// ok | fail per score, "GameServices.Delay" seconds (0.3), "GameServices.Player" the player's
// name. Its leaderboards keep the best score of the player beside a few made-up rivals
// ("GameServices.Rivals": name=score pairs), and showing them prints them on the standard output.
class SimulatedGameServices final : public GameServices {
 public:
  struct Entry {
    std::string player;
    int64_t score;
  };
  SimulatedGameServices();
  void Authenticate(std::function<void(bool)> done) override;
  bool IsAuthenticated() const override { return core_->authenticated.load(); }
  void ShowLeaderboardUI() override;
  void ReportScore(int64_t score, const std::string& boardId, std::function<void(bool)> done) override;

  // Best first.
  std::vector<Entry> Board(const std::string& boardId) const;
  int boardsShown() const { return core_->shown.load(); }

  struct Core {
    std::atomic<bool> authenticated{false};
    std::atomic<int> shown{0};
    mutable std::mutex mutex;
    std::map<std::string, std::map<std::string, int64_t>> boards;
    OutcomeSequence auth{"GameServices.Auth", "ok"}, report{"GameServices.Report", "ok"};
    engine::CallbackThread thread;
  };

 private:
  std::shared_ptr<Core> core_;
};

class AntiAddictionKit {
 public:
  struct Config {
    std::string gameId;
    bool useTapLogin = false;
    bool showSwitchAccount = false;
  };
  virtual ~AntiAddictionKit() = default;
  // The callback runs on the frame thread with the kit's result code and message.
  virtual void Init(const Config& config, std::function<void(int, const std::string&)> callback) = 0;
  virtual void Startup(const std::string& userId) = 0;
  virtual void EnterGame() = 0;
  virtual void LeaveGame() = 0;

  static constexpr int kLoginSuccess = 500;  // the player may enter the game
  static AntiAddictionKit& Current();
  static void Set(std::unique_ptr<AntiAddictionKit> kit);
};

// The simulated kit: "AntiAddiction.Result" the result codes of successive start-ups (500 lets the
// player in; e.g. "1030" for a minor out of play time), "AntiAddiction.Delay" seconds (0.5).
class SimulatedAntiAddiction final : public AntiAddictionKit {
 public:
  SimulatedAntiAddiction();
  void Init(const Config& config, std::function<void(int, const std::string&)> callback) override;
  void Startup(const std::string& userId) override;
  void EnterGame() override { core_->entered.fetch_add(1); }
  void LeaveGame() override { core_->left.fetch_add(1); }

  int startups() const { return core_->startups.load(); }
  int entered() const { return core_->entered.load(); }
  int left() const { return core_->left.load(); }
  Config config() const;
  std::string userId() const;

  struct Core {
    std::atomic<int> startups{0}, entered{0}, left{0};
    mutable std::mutex mutex;
    Config config;
    std::string userId;
    std::function<void(int, const std::string&)> callback;
    OutcomeSequence result{"AntiAddiction.Result", "500"};
    engine::CallbackThread thread;
  };

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace services
