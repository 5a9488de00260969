// A running engine with the shell registered and the checked-in first scene loaded.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "engine/core/component_fields.h"
#include "engine/core/engine.h"
#include "engine/core/scene_json.h"
#include "shell/BootInterfaces.h"
#include "shell/Facade.h"
#include "shell/GameManager.h"
#include "shell/ShellComponents.h"
#include "support/temp_dir.h"
#include "util/log/LogSystem.h"

namespace shell_test {

// Every script call that reaches the fake Lua host, as "Module.Function".
inline std::vector<std::string> g_scriptCalls;

// Stands in for the real script host and appends what it is asked to do to g_scriptCalls in call
// order. Lifecycle steps are written in angle brackets, so they cannot be mistaken for a
// "Module.Function" entry from CallMethod.
class FakeLuaHost : public LuaFramework::Manager, public LuaFramework::ILuaHost {
 public:
  std::string_view TypeName() const override { return "LuaManager"; }
  void BindLuaInterface() override { g_scriptCalls.push_back("<bind>"); }
  void InitStart() override { g_scriptCalls.push_back("<init>"); }
  void DoFile(const std::string& f) override {
    // Throws before recording, so a failed load leaves no "<dofile ...>" entry behind.
    if (failDoFile) throw std::runtime_error("Logic/Game.lua:3: boom");
    g_scriptCalls.push_back("<dofile " + f + ">");
  }
  bool CallMethod(const std::string& m, const std::string& f, const std::vector<std::any>&) override {
    g_scriptCalls.push_back(m + "." + f);
    return true;
  }
  void Close() override { g_scriptCalls.push_back("<close>"); }
  void LuaGC() override {}
  // Static because the component is registered by type: a test can set it before an instance
  // exists. It outlives a test for the same reason, so SetUp clears it.
  static inline bool failDoFile = false;
};

class FakeResourceHost : public LuaFramework::Manager, public LuaFramework::IResourceHost {
 public:
  std::string_view TypeName() const override { return "ResourceManager"; }
  // Keeps the callback until the next Update, so readiness arrives after Initialize has returned
  // and not inside it.
  void Initialize(std::function<void()> ready) override { pending = std::move(ready); }
  void LoadAssetAsync(const std::string&, std::function<void(std::shared_ptr<engine::Object>)> done) override {
    // Completes inside the call with a null asset, so callers meet both an immediate callback and
    // an empty result.
    done(nullptr);
  }
  void Update() override {
    // The exchange empties pending before the callback runs. It therefore fires once, and a
    // callback that calls Initialize again keeps its new entry.
    if (pending) std::exchange(pending, nullptr)();
  }
  std::function<void()> pending;
};

class FakeUpdateFlow : public engine::Behaviour, public LuaFramework::IUpdateFlow {
 public:
  engine::Event<>& ExitEvent() override { return exit; }
  void Update() override {
    if (!done) {
      // Set before Invoke, so a listener that leads back into Update cannot raise the event twice.
      done = true;
      exit.Invoke();
    }
  }
  engine::Event<> exit;
  bool done = false;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LuaFramework::ResetShellForTests();
    LuaFramework::RegisterShellComponents();
    g_scriptCalls.clear();
    FakeLuaHost::failDoFile = false;
    com::Log::plugin::BaseLogSystem::ResetForTests();
    com::Log::plugin::BaseLogSystem::OnOutput = [this](com::Log::plugin::Log_Type, const std::string& m) {
      logs.push_back(m);
    };
  }
  void TearDown() override {
    // The registry is a singleton that outlasts the test. Keep these names in step with
    // InstallFakes.
    for (const char* t : {"LuaManager", "ResourceManager", "UpdateManagrHelper"})
      engine::ComponentRegistry::Instance().Remove(t);
    com::Log::plugin::BaseLogSystem::ResetForTests();
  }
  void InstallFakes() {
    engine::RegisterComponent<FakeLuaHost>("LuaManager", "Manager");
    engine::RegisterComponent<FakeResourceHost>("ResourceManager", "Manager");
    engine::RegisterComponent<FakeUpdateFlow>("UpdateManagrHelper", "Behaviour");
  }
  void LoadBootScene() { engine::LoadSceneFile(engine, testing_support::SourcePath("examples/boot/Data/boot.scene.json")); }
  bool Logged(const std::string& fragment) const {
    for (auto& l : logs)
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }

  // Must stay declared before engine, which is constructed from it.
  std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
  engine::Engine engine{clock};
  std::vector<std::string> logs;
};

}  // namespace shell_test
