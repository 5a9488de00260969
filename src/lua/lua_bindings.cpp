// Lua registration of LuaFramework.LuaHelper, and the one place that makes sure every binding
// file of the program is linked.
#include <lua.hpp>

#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "lua/LuaManager.h"
#include "services/ServicesComponents.h"

namespace LuaFramework {
void LinkShellLuaBindings();
void LinkScriptApiLuaBindings();
void LinkResourceHostLuaBindings();
}  // namespace LuaFramework
namespace util {
void LinkUtilLuaBindings();
}

using LuaFramework::LuaHelper;

LUA_BINDINGS(LuaHost) {
  r.Class<LuaHelper>("LuaFramework.LuaHelper")
      // The class table of a bound host type, found by its full name; nil when there is none.
      .Static("GetType", [](lua_State* L, const std::string& name) -> engine::lua::Value {
         if (!LuaHelper::HasType(name)) return {};
         lua_pushvalue(L, LUA_GLOBALSINDEX);
         size_t start = 0;
         for (;;) {
           size_t dot = name.find('.', start);
           std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
           lua_getfield(L, -1, part.c_str());
           lua_remove(L, -2);
           if (lua_isnil(L, -1) || dot == std::string::npos) break;
           start = dot + 1;
         }
         engine::lua::Value v = engine::lua::Value::FromStack(L, -1);
         lua_pop(L, 1);
         return v;
       }, {"classname"})
      .Static<&LuaHelper::GetResManager>("GetResManager")
      .Static<&LuaHelper::GetSoundManager>("GetSoundManager")
      .Static<&LuaHelper::GetGameManager>("GetGameManager")
      .Static("OnCallLuaFunc", [](const std::string& data, engine::lua::Function f) { LuaHelper::OnCallLuaFunc(data, f); },
              {"data", "func"})
      .Static("OnJsonCallFunc", [](const std::string& data, engine::lua::Function f) { LuaHelper::OnJsonCallFunc(data, f); },
              {"data", "func"});
}

namespace LuaFramework {

void LinkAllLuaBindings() {
  engine::lua::LinkEngineBindings();
  (void)&LuaBind_LuaHost;
  LinkShellLuaBindings();
  LinkScriptApiLuaBindings();
  LinkResourceHostLuaBindings();
  util::LinkUtilLuaBindings();
  services::LinkServicesLuaBindings();
}

}  // namespace LuaFramework
