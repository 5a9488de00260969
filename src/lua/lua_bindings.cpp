// Lua registration of LuaFramework.LuaHelper, and the one place that makes sure every binding
// file of the program is linked.
#include <lua.hpp>

#include <optional>

#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "lua/LuaBehaviour.h"
#include "lua/LuaManager.h"
#include "lua/OnDragEvent.h"
#include "lua/OnLongButton.h"
#include "services/ServicesComponents.h"
#include "lua/SoundManager.h"

namespace LuaFramework {
// Declared by hand, so the name and namespace must match the definition exactly; a mismatch shows
// up only as a link error.
void LinkShellLuaBindings();
void LinkScriptApiLuaBindings();
void LinkResourceHostLuaBindings();
}  // namespace LuaFramework
namespace util {
void LinkUtilLuaBindings();
}
// These two, like the widget functions declared further down, are global. Moved into LuaFramework,
// the declarations would name different functions that nobody defines.
void LinkMediaLuaBindings();
void LinkUiEffectsLuaBindings();

using LuaFramework::LuaHelper;

// Gives scripts the way from a type name to its class table, the getters of the managers, and two
// calls that hand a data string and a Lua function to the host.
LUA_BINDINGS(LuaHost) {
  r.Class<LuaHelper>("LuaFramework.LuaHelper")
      // The class table of a bound host type, found by its full name; nil when there is none.
      .Static("GetType", [](lua_State* L, const std::string& name) -> engine::lua::Value {
         // Only names of bound types go on to the walk. Without this test a name such as "math.pi"
         // would return an ordinary Lua value, and "print.x" would raise an error for indexing a
         // function.
         if (!LuaHelper::HasType(name)) return {};
         // The walk keeps one table on the stack: each round pushes the child and removes its
         // parent. For "LuaFramework.Util" the dot is at 12, so the first round fetches
         // "LuaFramework" and sets start to 13; the second finds no further dot, fetches "Util"
         // and stops.
         lua_pushvalue(L, LUA_GLOBALSINDEX);
         size_t start = 0;
         for (;;) {
           size_t dot = name.find('.', start);
           std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
           lua_getfield(L, -1, part.c_str());
           lua_remove(L, -2);
           // The nil test has to come before the next round, because lua_getfield on nil raises a
           // Lua error.
           if (lua_isnil(L, -1) || dot == std::string::npos) break;
           start = dot + 1;
         }
         // The table is captured before the pop, which brings the stack back to its height on
         // entry.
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

// Most entries bind the member function itself, so scripts must pass what its C++ signature asks
// for; the lambdas add a lookup and default arguments.
LUA_BINDINGS(SoundManager) {
  using LuaFramework::SoundManager;
  r.Class<SoundManager>("LuaFramework.SoundManager")
      .Base<LuaFramework::Manager>()
      .Field("_audio_bgm", &SoundManager::_audio_bgm)
      .Field("_audio_ui", &SoundManager::_audio_ui)
      .Field("_audio_voice", &SoundManager::_audio_voice)
      .Method("ProLoadingSoundAssetBound", &SoundManager::ProLoadingSoundAssetBound, {"path", "oclip"})
      .Method("GetLoadedSound", [](const SoundManager& m, const std::string& path) -> std::shared_ptr<engine::AudioClip> {
        // Only looks among the sounds already held: an unknown path gives null and starts no load.
        // A clip that is found is returned as a shared pointer, so it stays alive while the caller
        // holds it.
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
        // With loop and delay left out, the clip plays without looping and with no delay.
        m.Play3D(std::move(c), t, loop.value_or(false), delay.value_or(0.0f));
      }, {"clip", "target", "loop", "delay"})
      .Method("Stop3D", &SoundManager::Stop3D, {"target"});
}

// Registers three types that work with input handlers: the behaviour scripts attach their
// functions to, the long-press button and the drag phases.
LUA_BINDINGS(LuaBehaviour) {
  using LuaFramework::LuaBehaviour;
  using engine::lua::Function;
  r.Class<LuaBehaviour>("LuaFramework.LuaBehaviour")
      .Base<LuaFramework::View>()
      .Field("data", &LuaBehaviour::data)
      // The click handlers as a table from button object to function (released ones are left out).
      .Property("buttons", [](const LuaBehaviour& b, lua_State* L) {
        // A new table is built on every read, so changing it does not change the handlers;
        // AddClick, RemoveClick and ClearClick are there for that.
        lua_newtable(L);
        for (const auto& [key, entry] : b.buttons) {
          engine::SceneObject* go = entry.go.get();
          // The object may be gone while its entry is still in the map. Such an entry must be
          // skipped, because a nil key makes lua_rawset raise an error.
          if (!go || !entry.func) continue;
          engine::lua::Push(L, go);
          entry.func.Push(L);
          // Expects the key below the value, hence the order of the two pushes. It pops both,
          // leaving the table on top for the next entry.
          lua_rawset(L, -3);
        }
        return engine::lua::Pushed{1};
      })
      .Method("AddClick", &LuaBehaviour::AddClick, {"go", "luafunc"})
      .Method("RemoveAllListeners", &LuaBehaviour::RemoveAllListeners, {"go"})
      .Method("AddLongClick", &LuaBehaviour::AddLongClick, {"go", "luafunc"})
      .Method("AddPress", &LuaBehaviour::AddPress, {"go", "luafunc"})
      .Method("RemoveAllLongEvent", &LuaBehaviour::RemoveAllLongEvent, {"go"})
      .Method("AddValueChanged", &LuaBehaviour::AddValueChanged, {"go", "luafunc"})
      .Method("AddTextWriterFinish", &LuaBehaviour::AddTextWriterFinish, {"go", "luafunc"})
      .Method("AddDragEvent", &LuaBehaviour::AddDragEvent, {"go", "luafunc"})
      .Method("RemoveClick", &LuaBehaviour::RemoveClick, {"go"})
      .Method("ClearClick", &LuaBehaviour::ClearClick);

  using FrameWorkUI::OnLongButton;
  // Each event has two script names bound to the same member, for example m_OnLongpress and
  // onLongPressEvent, so a handler added under one is also reached under the other. isDragging and
  // IsDragging differ only in case but are separate entries, the first being the raw field.
  r.Class<OnLongButton>("FrameWorkUI.OnLongButton")
      .Base<engine::Behaviour>()
      .Field("interval", &OnLongButton::interval)
      .Field("isDragging", &OnLongButton::isDragging)
      .Field("isPointDown", &OnLongButton::isPointDown)
      .Field("lastInvokeTime", &OnLongButton::lastInvokeTime)
      .Event("m_OnLongpress", &OnLongButton::m_OnLongpress)
      .Event("m_OnPressUp", &OnLongButton::m_OnPressUp)
      .Event("m_OnPressDown", &OnLongButton::m_OnPressDown)
      .Event("onLongPressEvent", &OnLongButton::m_OnLongpress)
      .Event("onPressDown", &OnLongButton::m_OnPressDown)
      .Event("onPressUp", &OnLongButton::m_OnPressUp)
      .Property("IsDragging", &OnLongButton::IsDragging);

  r.Enum<LuaFramework::DragState>("LuaFramework.DragState")
      .Value("Start", LuaFramework::DragState::Start)
      .Value("DragMoving", LuaFramework::DragState::DragMoving)
      .Value("End", LuaFramework::DragState::End);
}

namespace LuaFramework {

}  // namespace LuaFramework

// The widget and visuals modules' binding files, linked here too so that every state that installs
// the bindings (the game's, the tests') has every class, not only the ones the command registers.
void LinkCaptureLuaBindings();
void LinkCombineLuaBindings();
void LinkEmojiLuaBindings();
void LinkFamilyTreeLuaBindings();
void LinkGifLuaBindings();
void LinkLineLuaBindings();
void LinkLocalizeLuaBindings();
void LinkRadarLuaBindings();
void LinkUiEventsLuaBindings();
void LinkUiInputsLuaBindings();
void LinkUiViewsLuaBindings();
void LinkUiWidgetsLuaBindings();

namespace LuaFramework {

// Refers to every binding block by address or through its link function, so that the linker keeps
// them. A new binding file needs its function declared above and called here; otherwise its
// classes can be missing from scripts although the build succeeds.
void LinkAllLuaBindings() {
  engine::lua::LinkEngineBindings();
  (void)&LuaBind_LuaHost;
  (void)&LuaBind_SoundManager;
  (void)&LuaBind_LuaBehaviour;
  LinkUiEffectsLuaBindings();
  LinkShellLuaBindings();
  LinkScriptApiLuaBindings();
  LinkResourceHostLuaBindings();
  util::LinkUtilLuaBindings();
  services::LinkServicesLuaBindings();
  LinkMediaLuaBindings();
  // Goes through a list of plain function pointers, so each entry must have the signature void().
  for (void (*link)() : {&LinkCaptureLuaBindings, &LinkCombineLuaBindings, &LinkEmojiLuaBindings, &LinkFamilyTreeLuaBindings,
                         &LinkGifLuaBindings, &LinkLineLuaBindings, &LinkLocalizeLuaBindings, &LinkRadarLuaBindings,
                         &LinkUiEventsLuaBindings, &LinkUiInputsLuaBindings, &LinkUiViewsLuaBindings, &LinkUiWidgetsLuaBindings})
    link();
}

}  // namespace LuaFramework
