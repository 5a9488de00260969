/*
 * Installs itself as the runtime's file utility when constructed, then takes its script
 * directories from one shared list.
 */
#include "lua/LuaLoader.h"

namespace LuaFramework {

LuaLoader::LuaLoader() {
  engine::lua::FileUtil::SetInstance(this);
  beZip = false;
}

std::vector<std::string> LuaLoader::SearchDirectories(std::string_view appContentPath, std::string_view dataPath) {
  // Plain concatenation: a dataPath of "/data/" gives "/data/LuaScripts/lua", so paths need their
  // trailing separator.
  return {std::string(appContentPath) + "lua", std::string(dataPath) + "LuaScripts/lua"};
}

void LuaLoader::AddSearchDirectories(std::string_view appContentPath, std::string_view dataPath) {
  for (const auto& dir : SearchDirectories(appContentPath, dataPath)) AddSearchPath(dir);
}

}  // namespace LuaFramework
