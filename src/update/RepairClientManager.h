// Repairing the script folder: delete it and restart the application, so the next start unpacks
// the scripts again.
#pragma once

#include <memory>
#include <string>

namespace BundleSolutionSDK {

// The phone bridge's restart: the app's own class com.corvel.kelp.lib.Restart, its static
// "getInstance" called with one string argument, then "restart" on the result. The application
// installs an implementation; without one a restart is logged and not done.
class IRestartBridge {
 public:
  virtual ~IRestartBridge() = default;
  virtual void Restart(const std::string& getInstanceArgument) = 0;
};

class RestartBridge {
 public:
  static void Set(std::shared_ptr<IRestartBridge> bridge) { bridge_ = std::move(bridge); }
  static IRestartBridge* Get() { return bridge_.get(); }

 private:
  static inline std::shared_ptr<IRestartBridge> bridge_;
};

class RepairClientManager {
 public:
  static void RepariClient();
  // <persistent>/LuaScripts/lua
  static std::string GetLuaDir();
};

}  // namespace BundleSolutionSDK
