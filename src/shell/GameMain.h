// The single persistent root behaviour that starts the facade.
#pragma once

#include "engine/core/scene_object.h"

namespace LuaFramework {

class GameMain : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "GameMain"; }
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  static GameMain* Instance() { return _instance.get(); }
  static void ResetForTests() { _instance.reset(); }

 private:
  static inline engine::Ref<GameMain> _instance;
};

}  // namespace LuaFramework
