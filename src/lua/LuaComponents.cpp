#include "lua/LuaComponents.h"

#include "engine/core/component_fields.h"
#include "engine/lua/looper.h"
#include "lua/LuaManager.h"

namespace LuaFramework {

void RegisterLuaComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterComponent<LuaManager>("LuaManager", "Manager");
  engine::RegisterComponent<engine::lua::LuaLooper>("LuaLooper", "Behaviour");
}

}  // namespace LuaFramework
