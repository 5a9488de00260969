/*
 * Turns Lua source into byte code on one Lua state, created with the object and closed with it.
 * Compile loads the text as a function without running it, then calls Lua's own string.dump on it.
 */
#include "app/build/LuaCompiler.h"

#include <lua.hpp>
#include <stdexcept>

#include "app/build/ContentBuild.h"

namespace app::build {

LuaCompiler::LuaCompiler() : L_(luaL_newstate()) {
  if (!L_) throw std::runtime_error("cannot create a Lua state");
  luaL_openlibs(L_);
}

LuaCompiler::~LuaCompiler() { lua_close(L_); }

std::vector<uint8_t> LuaCompiler::Compile(const std::string& source, const std::string& chunkName) {
  lua_settop(L_, 0);
  std::string chunk = "@" + chunkName;
  if (luaL_loadbuffer(L_, source.data(), source.size(), chunk.c_str()) != 0) {
    std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "unknown error";
    lua_settop(L_, 0);
    throw BuildError(msg);
  }
  // string.dump(f, true): byte code without debug information.
  lua_getglobal(L_, "string");
  lua_getfield(L_, -1, "dump");
  // The stack was emptied at the start, so index 1 is the loaded function; the string table is at
  // 2 and dump at 3.
  lua_pushvalue(L_, 1);
  lua_pushboolean(L_, 1);
  if (lua_pcall(L_, 2, 1, 0) != 0) {
    std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "unknown error";
    lua_settop(L_, 0);
    throw std::runtime_error(chunkName + ": cannot compile: " + msg);
  }
  size_t len = 0;
  const char* bytes = lua_tolstring(L_, -1, &len);
  // Copied before the stack is cleared, because the pointer belongs to the Lua string there.
  std::vector<uint8_t> out(bytes, bytes + len);
  lua_settop(L_, 0);
  return out;
}

}  // namespace app::build
