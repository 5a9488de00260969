// A Lua state with the engine's bindings installed, on an engine driven by a virtual clock.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/log.h"
#include "engine/lua/state.h"
#include "../lua_run.h"
#include "engine/tween/tween.h"

namespace bindtest {

class EngineLuaTest : public ::testing::Test {
 protected:
  EngineLuaTest() : clock(std::make_shared<engine::VirtualClock>()), eng(clock) {
    engine::lua::LinkEngineBindings();
    engine::tween::TweenManager::Install(eng);
    engine::lua::SetLogHandler([this](engine::lua::LogLevel, std::string_view m) { logs.emplace_back(m); });
    engine::Console::SetSink([this](engine::LogType t, std::string_view m) { console.emplace_back(t, std::string(m)); });
    state.InstallBindings();
  }
  ~EngineLuaTest() override {
    state.Close();
    engine::tween::TweenManager::KillAll();
    engine::Console::SetSink({});
    engine::lua::SetLogHandler({});
  }

  // Runs Lua; a failing Lua assert fails the test with the Lua message.
  void Run(const std::string& code) { testlua::RunLua(state, code); }
  // The error a chunk raises ("" when it runs through).
  std::string ErrorOf(const std::string& code) { return testlua::LuaErrorOf(state, code); }
  template <class T>
  void SetGlobal(const char* name, T&& value) {
    engine::lua::Push(state.L(), std::forward<T>(value));
    lua_setglobal(state.L(), name);
  }
  template <class T>
  T Global(const char* name) {
    lua_getglobal(state.L(), name);
    T v = engine::lua::Stack<T>::Get(state.L(), -1);
    lua_pop(state.L(), 1);
    return v;
  }

  std::shared_ptr<engine::VirtualClock> clock;
  engine::Engine eng;
  std::vector<std::string> logs;
  std::vector<std::pair<engine::LogType, std::string>> console;
  engine::lua::State state;
};

}  // namespace bindtest
