/*
 * Signs the player in to game services, forwards leaderboard and score requests, and runs the
 * anti-addiction check. SocialMgr begins signing in from Start, and its leaderboard and score
 * calls do nothing until that has succeeded; TapMgr waits for TapCheck to be called. Completions
 * may arrive later, so those that use a component hold a Ref and test it first.
 */
#include "services/SocialMgr.h"

#include "engine/core/console.h"
#include "engine/platform/platform.h"
#include "util/format.h"

namespace services {

std::string SocialMgr::ChallengeRankingID() { return Setting("SocialMgr.ChallengeRankingID", "pethost.challenge"); }
std::string SocialMgr::TimeLineRankingID() { return Setting("SocialMgr.TimeLineRankingID", "pethost.timeline"); }

void SocialMgr::Start() {
  Instance = engine::Ref<SocialMgr>(this);
  LoadAuthenticate();
}

void SocialMgr::LoadAuthenticate() {
  GameServices::Current().Authenticate([](bool ok) {
    engine::Console::Log(ok ? "Authenticated, checking achievements" : "Failed to authenticate");
  });
}

bool SocialMgr::ShowLeaderboardUI() {
  if (!IsAuthenticated()) return false;
  GameServices::Current().ShowLeaderboardUI();
  return true;
}

void SocialMgr::ReportScore(int64_t score, const std::string& boardID, std::function<void(bool)> callback) {
  if (!IsAuthenticated()) return;
  // An answer that comes after this component is gone has nobody left to tell.
  engine::Ref<SocialMgr> self(this);
  GameServices::Current().ReportScore(score, boardID, [self, callback = std::move(callback)](bool ok) {
    if (self && callback) callback(ok);
  });
}

void TapMgr::Start() { instance = engine::Ref<TapMgr>(this); }

// Runs whether or not TapCheck ever got as far as EnterGame.
void TapMgr::OnDestroy() { AntiAddictionKit::Current().LeaveGame(); }

void TapMgr::TapCheck(std::function<void(const std::string&)> action, bool noforced) {
  engine::Console::Log(std::string("Application.platform ") + engine::ToString(engine::Platform::Current().platform));
  // With noforced the kit is not touched at all, and action hears Success before TapCheck returns.
  if (noforced) {
    if (action) action("Success");
    return;
  }
  AntiAddictionKit::Config config;
  config.gameId = Setting("TapClientId", "");
  config.useTapLogin = false;
  config.showSwitchAccount = false;
  engine::Ref<TapMgr> self(this);
  // Init comes before Startup so that the callback is in place when the check begins to report.
  AntiAddictionKit::Current().Init(config, [self, action](int code, const std::string& message) {
    engine::Console::Log(util::Format("code: {0} error Message: {1}", code, message));
    // For other codes action hears nothing, so a caller must not count on an answer.
    if (code != AntiAddictionKit::kLoginSuccess) return;  // the kit's own screens handle the rest
    if (!self) return;  // the game has been torn down meanwhile
    AntiAddictionKit::Current().EnterGame();
    if (action) action("Success");
  });
  AntiAddictionKit::Current().Startup(engine::Platform::Current().deviceUniqueIdentifier);
}

}  // namespace services
