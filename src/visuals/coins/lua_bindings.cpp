// Lua registration of CoinsAnimationManager.
#include <stdexcept>
#include <string>

#include "engine/lua/registry.h"
#include "visuals/coins/CoinsAnimationManager.h"

LUA_BINDINGS(Coins) {
  // Templates and the speed curve are not bound here. coinCount covers only tokens in flight: with
  // a flight of 0.1 s and mRate 0.25 it drops to 0 between tokens, so 0 does not prove that the
  // animation has ended.
  r.Class<CoinsAnimationManager>("CoinsAnimationManager")
      .Base<engine::Behaviour>()
      .StaticProperty("Instance", [] { return CoinsAnimationManager::Instance(); })
      .Static("Play", &CoinsAnimationManager::Play, {"type", "source", "target", "count"})
      .Method("BeginAnimation", &CoinsAnimationManager::BeginAnimation, {"type", "source", "target", "count"})
      .Field("mRate", &CoinsAnimationManager::mRate)
      .Field("mMoveSpeed", &CoinsAnimationManager::mMoveSpeed)
      .Field("mRotateSpeed", &CoinsAnimationManager::mRotateSpeed)
      // Cameras reach scripts as behaviours (GetComponent('Camera') gives one).
      .Property("uiCameras", [](const CoinsAnimationManager& m) -> engine::Behaviour* { return m.uiCameras.get(); },
                [](CoinsAnimationManager& m, engine::Component* c) {
                  // A cast of null gives null, so a null component passes the check below and
                  // clears the camera. A component of another type throws before the assignment,
                  // and the old camera stays.
                  auto* cam = dynamic_cast<engine::Camera*>(c);
                  if (c && !cam) throw std::invalid_argument("uiCameras: Camera expected, got " + std::string(c->TypeName()));
                  m.uiCameras = engine::Ref<engine::Camera>(cam);
                })
      .Property("coinCount", [](const CoinsAnimationManager& m) { return static_cast<int>(m.coins.size()); });
}

// Referenced by RegisterCoinsComponents so the registration above is linked.
void LinkCoinsLuaBindings() { (void)&LuaBind_Coins; }
