// What the shell asks of the managers built above it. The Lua host, the script-facing resource
// manager and the update flow implement these; until one exists the boot stops at its step.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/object.h"

namespace LuaFramework {

class ILuaHost {
 public:
  virtual ~ILuaHost() = default;
  virtual void BindLuaInterface() = 0;
  virtual void InitStart() = 0;
  virtual void DoFile(const std::string& filename) = 0;
  // Calls module.function with the arguments; false when the state or the function is missing.
  virtual bool CallMethod(const std::string& module, const std::string& function, const std::vector<std::any>& args) = 0;
  virtual void Close() = 0;
  // A full collection of the Lua heap; nothing when there is no state.
  virtual void LuaGC() = 0;
};

class IResourceHost {
 public:
  virtual ~IResourceHost() = default;
  // Runs onReady once: at once when already initialised, otherwise when initialisation completes.
  virtual void Initialize(std::function<void()> onReady) = 0;
  // Loads the asset at path ("Assets/_Resource/Config/BuildConfig.txt") and calls done with it
  // on a later frame, or with null when it cannot be loaded. The caller releases what it keeps.
  virtual void LoadAssetAsync(const std::string& path, std::function<void(std::shared_ptr<engine::Object>)> done) = 0;
};

// The update-flow component: raises its exit event once, when the update step is over.
class IUpdateFlow {
 public:
  virtual ~IUpdateFlow() = default;
  virtual engine::Event<>& ExitEvent() = 0;
};

}  // namespace LuaFramework
