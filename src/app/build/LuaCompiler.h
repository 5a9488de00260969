// Compiles Lua sources to stripped LuaJIT byte code; syntax errors come back as "file:line: ...".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace app::build {

class LuaCompiler {
 public:
  LuaCompiler();
  ~LuaCompiler();
  LuaCompiler(const LuaCompiler&) = delete;
  LuaCompiler& operator=(const LuaCompiler&) = delete;

  // chunkName is the path shown in messages ("Lua/Logic/Game.lua"); throws BuildError.
  std::vector<uint8_t> Compile(const std::string& source, const std::string& chunkName);

 private:
  lua_State* L_;
};

}  // namespace app::build
