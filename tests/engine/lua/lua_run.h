// Running a chunk in a test: a failing Lua assert fails the test with the Lua message, or the
// error comes back as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/lua/state.h"

namespace testlua {

inline void RunLua(engine::lua::State& state, const std::string& code) {
  try {
    state.DoString(code, "=test");
  } catch (const engine::lua::LuaException& e) {
    ADD_FAILURE() << e.what();
  }
}

// The error a chunk raises ("" when it runs through).
inline std::string LuaErrorOf(engine::lua::State& state, const std::string& code) {
  try {
    state.DoString(code, "=test");
  } catch (const engine::lua::LuaException& e) {
    return e.message();
  }
  return "";
}

}  // namespace testlua
