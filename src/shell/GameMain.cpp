#include "shell/GameMain.h"

#include "engine/core/engine.h"
#include "shell/Facade.h"

namespace LuaFramework {

void GameMain::Awake() {
  if (_instance && _instance.get() != this) {
    // A second root (the first scene loaded again): it removes itself, start-up does not rerun.
    engine::DestroyImmediate(sceneObject());
    return;
  }
  _instance = engine::Ref<GameMain>(this);
  sceneObject()->DontDestroyOnLoad();
}

void GameMain::Start() { AppFacade::Instance()->StartUp(); }

void GameMain::OnDestroy() {
  if (_instance.get() == this) _instance.reset();
}

}  // namespace LuaFramework
