// Sign-in, leaderboards and scores through the phone's game-services account, and the store's
// anti-addiction check that must pass before play begins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "services/PlayerServices.h"

namespace services {

class SocialMgr : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "SocialMgr"; }
  void Start() override;

  void LoadAuthenticate();
  bool IsAuthenticated() const { return GameServices::Current().IsAuthenticated(); }
  bool ShowLeaderboardUI();
  // Only when signed in; otherwise nothing happens and the callback is never called.
  void ReportScore(int64_t score, const std::string& boardID, std::function<void(bool)> callback);

  // The store's leaderboard ids: "SocialMgr.ChallengeRankingID" and "SocialMgr.TimeLineRankingID".
  static std::string ChallengeRankingID();
  static std::string TimeLineRankingID();

  static inline engine::Ref<SocialMgr> Instance;
};

class TapMgr : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "TapMgr"; }
  void Start() override;
  void OnDestroy() override;

  void TapCheck(std::function<void(const std::string&)> action, bool noforced);

  static inline engine::Ref<TapMgr> instance;
};

}  // namespace services
