/*
 * Runs the boot as a chain: engine settings, resource initialisation, the update flow's exit
 * event, then a Lua routine that loads the game script and calls Game.OnInitOK. A step whose
 * manager is missing ends the chain and leaves its name in boot_step_. The pause, focus, quit and
 * destroy handlers do nothing until initialize is true, which happens at the very end of the Lua
 * routine.
 */
#include "shell/GameManager.h"

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "shell/LoadingUIManager.h"
#include "shell/NetworkManager.h"
#include "util/format.h"
#include "util/log/LogSystem.h"

namespace LuaFramework {

using com::Log::plugin::log::LogSystem;

namespace {
constexpr const char* kShopPanel = "UIRoot/NormalRoot/Shop2UI";
// Used as a lookup key, so the spelling must match the registered component type name exactly.
constexpr const char* kUpdateFlowType = "UpdateManagrHelper";
}  // namespace

void GameManager::Start() {
  engine::Engine* e = engine::Engine::Current();
  if (!engine::Platform::IsEditor()) engine::Console::SetEnabled(false);
  sceneObject()->DontDestroyOnLoad();
  e->time().neverSleep = true;
  e->time().targetFrameRate = 60;
  if (auto* shop = engine::SceneObject::Find(kShopPanel)) shop->SetActive(false);
  OnResourceInited();
}

// Only records and logs the stop, for example "stopped at Lua start"; callers must return by
// themselves afterwards.
void GameManager::StopBoot(const std::string& step, const std::string& what) {
  boot_step_ = "stopped at " + step;
  LogSystem::ErrorT("", "Boot stopped at the {0} step: {1}", step, what);
}

void GameManager::OnResourceInited() {
  boot_step_ = "resources";
  IResourceHost* res = ResManager();
  if (!res) {
    StopBoot("resource", "the script-facing resource manager is not built yet");
    return;
  }
  // The callback may run much later, so it goes through a checked Ref instead of capturing this.
  engine::Ref<GameManager> self(this);
  res->Initialize([self] {
    if (auto* gm = self.get()) gm->CheckExtractResource();
  });
}

void GameManager::CheckExtractResource() {
  // A second flow would bring a second exit listener, and with it a second Lua start.
  if (updateManagerHelper) return;
  boot_step_ = "update";
  engine::Component* flow = sceneObject()->AddComponentByName(kUpdateFlowType);
  // The component is created by name, so the cast decides whether it really is an update flow; if
  // not, it is removed again.
  auto* exit = dynamic_cast<IUpdateFlow*>(flow);
  if (!exit) {
    if (flow) engine::DestroyImmediate(flow);
    StopBoot("content update", "the update flow is not built yet");
    return;
  }
  updateManagerHelper = engine::Ref<engine::Component>(flow);
  engine::Ref<GameManager> self(this);
  exit_listener_ = exit->ExitEvent().AddListener([self] {
    if (auto* gm = self.get()) gm->OnInitialize();
  });
}

void GameManager::ReportInitError(const std::string& error) {
  // The body is sent as a std::string, the exact type a receiver has to ask std::any_cast for.
  facade()->SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("初始化错误!!") + error);
  LogSystem::ErrorT("", "OnInitialize error : {0}", error);
}

void GameManager::OnInitialize() {
  try {
    LogSystem::InfoT("", "OnInitialize start : {0}", 1);
    SetProgressNum(0.7f);
    // Set before the routine starts, so that it cannot overwrite a "stopped at" text written by
    // LuaStart.
    boot_step_ = "lua";
    StartRoutine(LuaStart());
  } catch (const std::exception& e) {
    ReportInitError(e.what());
  }
}

engine::Routine GameManager::LuaStart() {
  // Errors of the Lua steps are reported the same way as errors of starting them.
  try {
    ILuaHost* lua = LuaManager();
    if (!lua) {
      StopBoot("Lua start", "the Lua manager is not built yet");
      co_return;
    }
    LogSystem::InfoT("", "OnInitialize start : {0}", 2);
    // Bindings and state come before the script file, and the file before the call into its Game
    // module. The numbered log lines show progress: if 3 is the last one, InitStart did not return
    // normally.
    lua->BindLuaInterface();
    LogSystem::InfoT("", "OnInitialize start : {0}", 3);
    lua->InitStart();
    LogSystem::InfoT("", "OnInitialize start : {0}", 4);
    lua->DoFile("Logic/Game");
    CallScript("Game", "OnInitOK");
    init_ok_time_ = engine::Engine::Current()->realtimeSinceStartup();
  } catch (const std::exception& e) {
    ReportInitError(e.what());
    co_return;
  }
  // During this wait initialize is still false, so a pause or focus change is not relayed to the
  // scripts.
  co_await engine::Seconds(0.1);
  initialize = true;
  boot_step_ = "running";
}

void GameManager::SetProgressNum(float value) {
  if (auto* ui = loadingUIManager()) ui->SetSliderPercentage(value);
}

void GameManager::SetProgressDesc(const std::string& text) {
  if (auto* ui = loadingUIManager()) ui->ShowLoadingText(text);
}

engine::Routine GameManager::GetRewardExe(std::function<void()> callback) {
  // The callback is taken by value, so the coroutine owns it across the wait.
  co_await engine::EndOfFrame();
  if (callback) callback();
}

void GameManager::ExeAction(std::function<void()> callback) { StartRoutine(GetRewardExe(std::move(callback))); }

void GameManager::OnApplicationPause(bool paused) {
  if (!initialize) return;
  // Pausing calls OnApplicationFocusOut and resuming OnApplicationFocusIn; real focus changes go
  // to OnApplicationFocus below, without their flag.
  CallScript("Game", paused ? "OnApplicationFocusOut" : "OnApplicationFocusIn");
}

void GameManager::OnApplicationFocus(bool) {
  if (!initialize) return;
  CallScript("Game", "OnApplicationFocus");
}

void GameManager::OnApplicationQuit() {
  if (!initialize) return;
  // Reports 0 when the engine is already gone.
  double seconds = engine::Engine::Current() ? engine::Engine::Current()->realtimeSinceStartup() : 0;
  LogSystem::Info("~Application ending after " + util::FormatArg(seconds).ToString() + " seconds");
  CallScript("Game", "OnApplicationQuit");
}

void GameManager::OnDestroy() {
  if (!initialize) return;
  // The network is unloaded first, and the scripts' own Destroy has to run while the Lua state is
  // still open, so Close comes last.
  if (auto* net = NetManager()) net->Unload();
  if (ILuaHost* lua = LuaManager()) {
    lua->CallMethod("KBEngineLua", "Destroy", {});
    lua->Close();
  }
}

}  // namespace LuaFramework
