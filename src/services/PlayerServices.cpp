/*
 * Holds the process-wide game-services and anti-addiction objects and implements their simulated
 * versions. Authenticate, ReportScore and Startup draw their outcome on the caller's thread, then
 * schedule a job on the Core's callback thread after a configured delay. That job posts the
 * caller's callback to the main-thread mailbox. Boards and the kit's data are guarded by the
 * Core's mutex, while flags and counters are atomic. The kit's Init must come before Startup,
 * which copies the callback stored there.
 */
#include "services/PlayerServices.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/console.h"

namespace services {

namespace {
// Built on first use, so Current works without an earlier Set.
std::unique_ptr<GameServices>& ServicesSlot() {
  static std::unique_ptr<GameServices> s = std::make_unique<SimulatedGameServices>();
  return s;
}
std::unique_ptr<AntiAddictionKit>& KitSlot() {
  static std::unique_ptr<AntiAddictionKit> k = std::make_unique<SimulatedAntiAddiction>();
  return k;
}
// From the SDK's thread to the frame thread.
void ToMain(std::function<void()> fn) { engine::MainThreadMailbox::Default().Post(std::move(fn)); }
}  // namespace

GameServices& GameServices::Current() { return *ServicesSlot(); }
// Null restores a fresh simulation, so the slot is never left empty. The previous object is
// destroyed here, which ends the life of references obtained from Current.
void GameServices::Set(std::unique_ptr<GameServices> s) {
  ServicesSlot() = s ? std::move(s) : std::make_unique<SimulatedGameServices>();
}
AntiAddictionKit& AntiAddictionKit::Current() { return *KitSlot(); }
void AntiAddictionKit::Set(std::unique_ptr<AntiAddictionKit> k) {
  KitSlot() = k ? std::move(k) : std::make_unique<SimulatedAntiAddiction>();
}

SimulatedGameServices::SimulatedGameServices() : core_(std::make_shared<Core>()) {
  for (const auto& pair : SettingList("GameServices.Rivals", "Mimi=120,Bobo=80,Kiki=45")) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    // stoll throws on text without a leading number or out of range; that rival is skipped and the
    // others are kept.
    try {
      const int64_t score = std::stoll(pair.substr(eq + 1));
      core_->boards["*"][pair.substr(0, eq)] = score;  // rivals appear on every board
    } catch (const std::exception&) {
    }
  }
}

void SimulatedGameServices::Authenticate(std::function<void(bool)> done) {
  // Drawn at the call rather than in the job, so outcomes follow the order of calls. Any word but
  // "ok" counts as a failure.
  const bool ok = core_->auth.Next() == "ok";
  Core* core = core_.get();
  core_->thread.Schedule(SettingNumber("GameServices.Delay", 0.3), [core, ok, done] {
    // Set before the answer is posted, so IsAuthenticated is already true when done(true) runs. A
    // failed attempt does not undo an earlier sign-in.
    if (ok) core->authenticated = true;
    if (done) ToMain([done, ok] { done(ok); });
  });
}

// Merges the shared rivals with the board's own scores, which win on equal names: a player called
// Mimi with 100 replaces the rival's 120. With the default rivals and You at 100, the order is
// Mimi 120, You 100, Bobo 80, Kiki 45.
std::vector<SimulatedGameServices::Entry> SimulatedGameServices::Board(const std::string& boardId) const {
  std::lock_guard lock(core_->mutex);
  std::map<std::string, int64_t> merged;
  if (auto rivals = core_->boards.find("*"); rivals != core_->boards.end()) merged = rivals->second;
  if (auto b = core_->boards.find(boardId); b != core_->boards.end())
    for (const auto& [k, v] : b->second) merged[k] = v;
  std::vector<Entry> out;
  for (const auto& [k, v] : merged) out.push_back({k, v});
  // The map yields names in sorted order and the sort is stable, so equal scores stay ordered by
  // name.
  std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.score > b.score; });
  return out;
}

void SimulatedGameServices::ShowLeaderboardUI() {
  core_->shown.fetch_add(1);
  std::vector<std::string> boards;
  {
    // The ids are copied and the lock released before Board is called, since Board takes the same
    // non-recursive mutex and would deadlock.
    std::lock_guard lock(core_->mutex);
    for (const auto& [id, _] : core_->boards)
      if (id != "*") boards.push_back(id);
  }
  for (const auto& id : boards) {
    std::string text = "Leaderboard " + id + ":";
    int rank = 0;
    for (const auto& e : Board(id)) text += " " + std::to_string(++rank) + ". " + e.player + " " + std::to_string(e.score);
    // The phone's own leaderboard screen, which a desktop run stands in for on its output.
    std::printf("[game-services] %s\n", text.c_str());
    std::fflush(stdout);
  }
}

void SimulatedGameServices::ReportScore(int64_t score, const std::string& boardId, std::function<void(bool)> done) {
  const bool ok = core_->report.Next() == "ok";
  const std::string player = Setting("GameServices.Player", "You");
  Core* core = core_.get();
  core_->thread.Schedule(SettingNumber("GameServices.Delay", 0.3), [core, ok, done, score, boardId, player] {
    if (ok) {
      std::lock_guard lock(core->mutex);
      auto& best = core->boards[boardId][player];
      // Keeps the best score: 90 followed by 70 leaves 90. The callback reports success even when
      // the stored best did not change.
      best = std::max(best, score);
    }
    if (done) ToMain([done, ok] { done(ok); });
  });
}

SimulatedAntiAddiction::SimulatedAntiAddiction() : core_(std::make_shared<Core>()) {}

// Only stores the values; no answer comes until Startup.
void SimulatedAntiAddiction::Init(const Config& config, std::function<void(int, const std::string&)> callback) {
  std::lock_guard lock(core_->mutex);
  core_->config = config;
  core_->callback = std::move(callback);
}

void SimulatedAntiAddiction::Startup(const std::string& userId) {
  core_->startups.fetch_add(1);
  std::function<void(int, const std::string&)> callback;
  {
    std::lock_guard lock(core_->mutex);
    core_->userId = userId;
    // Copied under the lock, so a later Init does not redirect an answer already on its way.
    callback = core_->callback;
  }
  int code = kLoginSuccess;
  const std::string item = core_->result.Next();
  // "1030" gives 1030; text that stoi cannot read leaves the code at kLoginSuccess.
  try {
    code = std::stoi(item);
  } catch (const std::exception&) {
    engine::Console::Warning("AntiAddiction.Result: '" + item + "' is not a code; 500 is used");
  }
  core_->thread.Schedule(SettingNumber("AntiAddiction.Delay", 0.5), [callback, code] {
    if (!callback) return;
    const std::string message = code == kLoginSuccess ? "login success" : "play is not allowed now";
    ToMain([callback, code, message] { callback(code, message); });
  });
}

// Returns a copy made under the lock, so the caller can read it while another thread calls Init.
SimulatedAntiAddiction::Config SimulatedAntiAddiction::config() const {
  std::lock_guard lock(core_->mutex);
  return core_->config;
}
std::string SimulatedAntiAddiction::userId() const {
  std::lock_guard lock(core_->mutex);
  return core_->userId;
}

}  // namespace services
