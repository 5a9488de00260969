/*
 * Wires the parts of the runtime together at start-up. RegisterAllComponents calls the
 * registration function of each module and hands some of them callbacks, so that widgets, labels
 * and dialogs reach the scripts, the resource manager and the phone without knowing them.
 * ApplyRunSettings copies optional settings into static tools, and InstallFrameSteps attaches the
 * recurring work to one engine. The callbacks look up their targets when they are called, not when
 * they are installed.
 */
#include "app/registration.h"

#include "app/build/ContentBuild.h"
#include "engine/anim/animator.h"
#include "engine/assets/asset_bundle.h"
#include "engine/lua/file_util.h"
#include "engine/core/engine.h"
#include "engine/net/WebRequest.h"
#include "engine/physics/rigidbody.h"
#include "engine/platform/preferences.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/tween/tween.h"
#include "engine/ui/controls.h"
#include "lua/LuaComponents.h"
#include "lua/api/Util.h"
#include "media/MediaComponents.h"
#include "media/capture/CaptureComponents.h"
#include "engine/platform/phone_bridge.h"
#include "engine/scene/scene_loading.h"
#include "resource/debug/ResDebuger.h"
#include "resource/host/ResourceManager.h"
#include "services/ServicesComponents.h"
#include "update/RepairClientManager.h"
#include "update/UpdateConfirmManager.h"
#include "update/UpdateManagrHelper.h"
#include "shell/AppConst.h"
#include "shell/ShellComponents.h"
#include "ui/widgets/UiWidgetsComponents.h"
#include "ui/events/UiEventsComponents.h"
#include "ui/inputs/UiInputsComponents.h"
#include "ui/localize/Localization.h"
#include "ui/localize/LocalizeComponents.h"
#include "ui/views/ViewsComponents.h"
#include "ui/effects/UiEffectsComponents.h"
#include "ui/emoji/EmojiText.h"
#include "util/UtilComponents.h"
#include "util/md5/MD5Tools.h"
#include "util/wordfilter/WordFilter.h"
#include "visuals/astar/AStarComponents.h"
#include "visuals/familytree/FamilyTreeComponents.h"
#include "visuals/gif/GifComponents.h"
#include "visuals/lines/LineComponents.h"
#include "visuals/motion/MotionComponents.h"
#include "visuals/radar/RadarComponents.h"
#include "visuals/combine/CombineComponents.h"
#include "visuals/coins/CoinsComponents.h"
#include "visuals/cameras/CamerasComponents.h"

namespace app {

void RegisterAllComponents() {
  engine::RegisterUiComponents();
  engine::RegisterAnimComponents();
  engine::RegisterPhysicsComponents();
  engine::RegisterRenderComponents();
  LuaFramework::RegisterShellComponents();
  LuaFramework::RegisterResourceHostComponents();
  com::corvel::plugin::res::debuger::RegisterResDebugComponents();
  util::RegisterUtilComponents();
  services::RegisterServicesComponents();
  RegisterAStarComponents();
  RegisterGifComponents();
  RegisterRadarComponents();
  RegisterCoinsComponents();
  RegisterCamerasComponents();
  RegisterLineComponents();
  RegisterFamilyTreeComponents();
  LuaFramework::RegisterLuaComponents();
  RegisterMediaComponents();
  // The widgets get a plain function for calling a script by module and function name, and the
  // script's result goes back to them.
  RegisterUiWidgetsComponents([](std::string_view m, std::string_view f) { return LuaFramework::Util::CallMethod(m, f); });
  RegisterUiEventsComponents();
  RegisterUiInputsComponents();
  RegisterUiViewsComponents();
  RegisterLocalizeComponents();
  // Localised labels look their texts up in the scripts, through the Lua manager.
  Localization::SetScriptCall([](std::string_view module, std::string_view function,
                                 std::span<const engine::lua::Value> args) { return LuaFramework::Util::CallMethod(module, function, args); });
  RegisterUiEffectsComponents();
  RegisterCombineComponents();
  RegisterMotionComponents();
  LuaFramework::RegisterLuaComponents();
  RegisterMediaComponents();
  RegisterCaptureComponents();
  // Rich-text labels load their object templates and icons through the resource manager.
  EmojiText::RegisterEmojiComponents([](const std::string& path, const engine::AssetType* type,
                                        std::function<void(std::shared_ptr<engine::Object>)> done) {
    // The manager is looked up on each load rather than captured, so this registration does not
    // need it to exist yet.
    auto* res = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::ResourceManager>("ResourceManager");
    // The callback is still called without a manager, with null, so a label waiting for its object
    // gets an answer.
    if (!res) return done(nullptr);
    // A load yields a list, but a label wants one object: the first is passed on, or null when the
    // list is empty. The lambda holds its own copy of done, because the load may finish after this
    // function has returned.
    res->LoadAsset(path, [done](const LuaFramework::ResourceManager::ObjectArray& objs) { done(objs.empty() ? nullptr : objs[0]); }, type, 0);
  });
  BundleSolutionSDK::RegisterUpdateComponents();
  // The dialogs are prefabs from bundles; the restart goes through the phone bridge.
  BundleSolutionSDK::UpdateConfirmManager::instantiate = [](const std::shared_ptr<engine::Object>& t, engine::SceneObject* parent) {
    return engine::InstantiateObject(t, parent);
  };
  // Has no state of its own. It asks for the current phone bridge at each restart, so a bridge
  // exchanged after registration is the one that gets the call.
  struct PhoneRestart : BundleSolutionSDK::IRestartBridge {
    void Restart(const std::string& arg) override {
      engine::PhoneBridge::Current().Call("com.corvel.kelp.lib.Restart", "getInstance", {arg}, "restart");
    }
  };
  // The shared pointer keeps the object alive beyond this function, although its type is local to
  // it.
  BundleSolutionSDK::RestartBridge::Set(std::make_shared<PhoneRestart>());
  // The runtime's own scripts travel inside the program, so an installed pethost finds them.
  static bool scripts = false;
  // The flag lives as long as the process, so a second call to this function does not add the
  // scripts again.
  if (!scripts) {
    scripts = true;
    for (const auto& [path, source] : build::BootstrapScripts()) engine::lua::AddBuiltinScript(path, source);
  }
}

// Each setting is applied only when it is present; a missing one leaves the tool as it was, rather
// than overwriting its value with an empty text. Call it before the tools are used, since they
// read nothing from the run settings by themselves here.
void ApplyRunSettings() {
  using LuaFramework::RunSettings;
  // The DES key of the MD5 tools is a deployment value; without it encryption reports an error.
  if (RunSettings::Has("MD5ToolsKey")) MD5Tools::SetKey(RunSettings::Get("MD5ToolsKey"));
  if (RunSettings::Has("WordFilterPath")) WordFilter::SetWordListPath(RunSettings::Get("WordFilterPath"));
}

}  // namespace app

namespace app {

// Everything here is attached to the engine passed in, so a second engine needs its own call.
void InstallFrameSteps(engine::Engine& engine) {
  engine::AssetSystem::Install(engine);
  engine::PollWebRequestsEachFrame(engine);
  engine::tween::TweenManager::Install(engine);
  // Preferences are saved at the end of each frame, so a change made by that frame's earlier
  // phases is covered by the same frame's save.
  engine.AddHook(engine::Phase::EndOfFrame, [] { engine::Preferences::Save(); });
  services::InstallServices(engine);
}

}  // namespace app
