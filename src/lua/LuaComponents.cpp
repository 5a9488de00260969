#include "lua/LuaComponents.h"

#include "engine/core/component_fields.h"
#include "engine/lua/looper.h"
#include "engine/audio/audio_source.h"
#include "lua/LuaManager.h"
#include "lua/SoundManager.h"

namespace LuaFramework {

void RegisterLuaComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterComponent<LuaManager>("LuaManager", "Manager");
  engine::RegisterComponent<engine::lua::LuaLooper>("LuaLooper", "Behaviour");
  engine::RegisterAudioComponents();
  engine::RegisterComponent<SoundManager>("SoundManager", "Manager");
}

}  // namespace LuaFramework
