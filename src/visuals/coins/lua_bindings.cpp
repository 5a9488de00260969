// Lua registration of CoinsAnimationManager.
#include "engine/lua/registry.h"
#include "visuals/coins/CoinsAnimationManager.h"

LUA_BINDINGS(Coins) {
  r.Class<CoinsAnimationManager>("CoinsAnimationManager")
      .Base<engine::Behaviour>()
      .StaticProperty("Instance", [] { return CoinsAnimationManager::Instance(); })
      .Static("Play", &CoinsAnimationManager::Play, {"type", "source", "target", "count"})
      .Method("BeginAnimation", &CoinsAnimationManager::BeginAnimation, {"type", "source", "target", "count"})
      .Field("mRate", &CoinsAnimationManager::mRate)
      .Field("mMoveSpeed", &CoinsAnimationManager::mMoveSpeed)
      .Field("mRotateSpeed", &CoinsAnimationManager::mRotateSpeed)
      .Property("uiCameras", [](const CoinsAnimationManager& m) { return m.uiCameras.get(); },
                [](CoinsAnimationManager& m, engine::Camera* c) { m.uiCameras = engine::Ref<engine::Camera>(c); })
      .Property("coinCount", [](const CoinsAnimationManager& m) { return static_cast<int>(m.coins.size()); });
}

// Referenced by RegisterCoinsComponents so the registration above is linked.
void LinkCoinsLuaBindings() { (void)&LuaBind_Coins; }
