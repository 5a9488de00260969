// The script file loader the Lua runtime consults for every script file: loose files from the
// search directories, never out of asset bundles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/file_util.h"

namespace LuaFramework {

class ResourceManager;

class LuaLoader : public engine::lua::FileUtil {
 public:
  // Installs this loader as the runtime's file utility and switches bundle mode off.
  LuaLoader();

  // The search directories in lookup order: the packaged content ("lua" below appContentPath,
  // a "jar:file://" URL on Android that never matches a file) and the unpacked content
  // (dataPath + "LuaScripts/lua").
  static std::vector<std::string> SearchDirectories(std::string_view appContentPath, std::string_view dataPath);
  void AddSearchDirectories(std::string_view appContentPath, std::string_view dataPath);

  // The script-facing resource manager, looked up lazily by name; nothing here uses it.
  ResourceManager* m_resMgr = nullptr;
};

}  // namespace LuaFramework
