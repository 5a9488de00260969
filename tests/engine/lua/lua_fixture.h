// A state with the test classes installed, the file utility and the log captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lua/file_util.h"
#include "engine/lua/log.h"
#include "engine/lua/state.h"
#include "lua_run.h"
#include "test_classes.h"

namespace testlua {

class LuaTest : public ::testing::Test {
 protected:
  LuaTest() {
    engine::lua::FileUtil::SetInstance(&files);
    engine::lua::SetLogHandler([this](engine::lua::LogLevel level, std::string_view m) {
      logs.emplace_back(level, std::string(m));
    });
    state.Install(TestRegistry());
  }
  ~LuaTest() override {
    state.Close();
    engine::lua::SetLogHandler({});
    engine::lua::FileUtil::SetInstance(nullptr);
    Node::Scene().clear();
  }

  // Runs Lua; a failing Lua assert fails the test with the Lua message.
  void Run(const std::string& code) { testlua::RunLua(state, code); }
  // The error a chunk raises ("" when it runs through).
  std::string ErrorOf(const std::string& code) { return testlua::LuaErrorOf(state, code); }
  std::string Logged() const {
    std::string all;
    for (const auto& [level, m] : logs) all += m + "\n";
    return all;
  }

  engine::lua::FileUtil files;
  std::vector<std::pair<engine::lua::LogLevel, std::string>> logs;
  engine::lua::State state;
};

}  // namespace testlua
