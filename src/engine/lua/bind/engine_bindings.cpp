#include "engine/lua/bind/engine_bindings.h"

#include "engine/lua/registry.h"

// One entry for every engine folder, so their order is fixed rather than left to static
// initialisation across files.
LUA_BINDINGS(EngineTypes) { engine::lua::RequireEngineBindings(r); }

namespace engine::lua {

namespace bind {
void BindAnim(Registry& r);
void BindPhysics(Registry& r);
void BindRender(Registry& r);
void BindCanvas(Registry& r);
void BindAudio(Registry& r);
}  // namespace bind

void RequireEngineBindings(Registry& r) {
  // The last class of the last folder: present once a run has finished.
  if (const ClassInfo* c = r.Find("Sequence"); c && !c->methods.empty()) return;
  bind::BindCore(r);
  bind::BindPlatform(r);
  bind::BindUi(r);
  bind::BindAssets(r);
  bind::BindScene(r);
  bind::BindCanvas(r);
  bind::BindAnim(r);
  bind::BindPhysics(r);
  bind::BindRender(r);
  bind::BindAudio(r);
  bind::BindTween(r);
}

void LinkEngineBindings() {
  // Taking the address is enough to keep this object, and with it every Bind* function.
  [[maybe_unused]] static volatile auto keep = &LuaBind_EngineTypes;
}

}  // namespace engine::lua
