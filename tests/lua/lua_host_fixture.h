// A Lua manager on an "Application" object over a temporary package folder: the platform's paths
// point into the folder, log lines are kept in `logs`, and every process-wide setting the host
// touches is put back when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/lua/state.h"
#include "engine/platform/platform.h"
#include "lua/LuaComponents.h"
#include "lua/LuaManager.h"
#include "lua/api/Util.h"
#include "shell/AppConst.h"
#include "shell/ShellComponents.h"
#include "support/temp_dir.h"
#include "util/log/LogSystem.h"

namespace testing_support {

class LuaHostTest : public ::testing::Test {
 protected:
  // Points the platform at `dir` (pkg/StreamingAssets, pkg/Data, data) and resets the shell.
  void UseTempPackage(engine::RuntimePlatform platform, bool keepLogs = true) {
    LuaFramework::ResetShellForTests();
    LuaFramework::RegisterShellComponents();
    LuaFramework::RegisterLuaComponents();
    saved = engine::Platform::Current();
    auto p = saved;
    p.platform = platform;
    p.streamingAssetsPath = (dir / "pkg/StreamingAssets").string();
    p.dataPath = (dir / "pkg/Data").string();
    p.persistentDataPath = (dir / "data").string();
    engine::Platform::Set(p);
    restorePlatform = true;
    LuaFramework::Util::ResetCaches();
    com::Log::plugin::BaseLogSystem::ResetForTests();
    com::Log::plugin::BaseLogSystem::OnOutput = [this, keepLogs](com::Log::plugin::Log_Type, const std::string& m) {
      if (keepLogs) logs += m + "\n";
    };
  }
  // The manager on its object, registered with the facade as the shell's managers are.
  void CreateManager() {
    root = engine::SceneObject::Create("Application");
    lua = root->AddComponent<LuaFramework::LuaManager>();
    LuaFramework::AppFacade::Instance()->AddManager("LuaManager", lua);
  }
  void TearDown() override {
    if (root) engine::DestroyImmediate(root.get());
    if (restorePlatform) engine::Platform::Set(saved);
    LuaFramework::RunSettings::Clear();
    LuaFramework::Util::ResetCaches();
    com::Log::plugin::BaseLogSystem::ResetForTests();
  }

  void Script(const std::string& name, const std::string& code) { WriteFile(dir / "pkg/StreamingAssets/lua" / name, code); }
  // Calls a global function of no arguments; its string result, or "<none>".
  std::string Call(const std::string& fn) { return StringResult(lua->lua()->CallFunction(fn)); }
  // The value of a Lua expression through the scripts' `Probe(expr)` (tostring of its value).
  std::string Eval(const std::string& expr) {
    return StringResult(lua->lua()->CallFunction("Probe", std::vector<engine::lua::Value>{engine::lua::Value(expr)}));
  }

  engine::Engine engine{std::make_shared<engine::VirtualClock>()};
  TempDir dir;
  engine::PlatformProfile saved;
  bool restorePlatform = false;
  std::string logs;
  engine::SceneObjectPtr root;
  LuaFramework::LuaManager* lua = nullptr;

 private:
  static std::string StringResult(const std::optional<std::vector<engine::lua::Value>>& r) {
    return r && !r->empty() && (*r)[0].isString() ? (*r)[0].asString() : "<none>";
  }
};

}  // namespace testing_support
