// Live reload for the editor platform (`pethost run PKG --platform editor --watch`): the loose Lua
// files under the search folders are checked twice a second; a changed one runs again in the live
// state, and Game.OnReload(moduleName) follows when the game defines it. A file that does not
// compile is reported as file:line and the code already loaded keeps running.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"

namespace engine::lua {
class State;
}

namespace LuaFramework {

class ScriptWatcher : public engine::Behaviour {
 public:
  // The folders to watch (missing ones are skipped) and the state scripts run in.
  void Watch(engine::lua::State* state, std::vector<std::filesystem::path> folders);
  // Looks at every file now; true when a changed file was loaded again.
  bool Scan();

  void Update() override;

  double interval = 0.5;  // seconds between two looks

 private:
  struct Seen {
    std::filesystem::file_time_type written;
    uintmax_t size = 0;
  };
  // True when the file ran; false when it could not be read, compiled or run.
  bool Reload(const std::filesystem::path& file, const std::string& moduleName);

  engine::lua::State* state_ = nullptr;
  std::vector<std::filesystem::path> folders_;
  std::map<std::filesystem::path, Seen> seen_;
  double nextScan_ = 0;
};

}  // namespace LuaFramework
