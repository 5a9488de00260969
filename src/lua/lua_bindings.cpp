// Lua registration of LuaFramework.LuaHelper, and the one place that makes sure every binding
// file of the program is linked.
#include <lua.hpp>

#include <optional>

#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "lua/LuaManager.h"
#include "services/ServicesComponents.h"
#include "lua/SoundManager.h"

namespace LuaFramework {
void LinkShellLuaBindings();
void LinkScriptApiLuaBindings();
void LinkResourceHostLuaBindings();
}  // namespace LuaFramework
namespace util {
void LinkUtilLuaBindings();
}
void LinkMediaLuaBindings();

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

LUA_BINDINGS(SoundManager) {
  using LuaFramework::SoundManager;
  r.Class<SoundManager>("LuaFramework.SoundManager")
      .Base<LuaFramework::Manager>()
      .Field("_audio_bgm", &SoundManager::_audio_bgm)
      .Field("_audio_ui", &SoundManager::_audio_ui)
      .Field("_audio_voice", &SoundManager::_audio_voice)
      .Method("ProLoadingSoundAssetBound", &SoundManager::ProLoadingSoundAssetBound, {"path", "oclip"})
      .Method("GetLoadedSound", [](const SoundManager& m, const std::string& path) -> std::shared_ptr<engine::AudioClip> {
        auto it = m.sounds.find(path);
        return it == m.sounds.end() ? nullptr : it->second;
      }, {"path"})
      .Static("CanPlayBackSound", &SoundManager::CanPlayBackSound)
      .Static("CanPlaySoundEffect", &SoundManager::CanPlaySoundEffect)
      .Method("PlayBacksound", &SoundManager::PlayBacksound, {"name", "canPlay", "clip"})
      .Method("StopBackGround", &SoundManager::StopBackGround)
      .Method("Play", &SoundManager::Play, {"clip"})
      .Method("PlayVoice", &SoundManager::PlayVoice, {"clip"})
      .Method("PlayClip", &SoundManager::PlayClip, {"clip"})
      .Method("PlayVoiceClip", &SoundManager::PlayVoiceClip, {"clip"})
      .Method("StopEffect", &SoundManager::StopEffect)
      .Method("StopVoice", &SoundManager::StopVoice)
      .Method("Play3D", [](SoundManager& m, std::shared_ptr<engine::AudioClip> c, engine::SceneObject* t,
                           std::optional<bool> loop, std::optional<float> delay) {
        m.Play3D(std::move(c), t, loop.value_or(false), delay.value_or(0.0f));
      }, {"clip", "target", "loop", "delay"})
      .Method("Stop3D", &SoundManager::Stop3D, {"target"});
}

namespace LuaFramework {

void LinkAllLuaBindings() {
  engine::lua::LinkEngineBindings();
  (void)&LuaBind_LuaHost;
  (void)&LuaBind_SoundManager;
  LinkShellLuaBindings();
  LinkScriptApiLuaBindings();
  LinkResourceHostLuaBindings();
  util::LinkUtilLuaBindings();
  services::LinkServicesLuaBindings();
  LinkMediaLuaBindings();
}

}  // namespace LuaFramework
