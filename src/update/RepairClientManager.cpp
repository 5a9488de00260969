/*
 * Deletes the script folder under the persistent data path and then asks the installed bridge for
 * a restart.
 */
#include "update/RepairClientManager.h"

#include <filesystem>

#include "engine/platform/platform.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

namespace fs = std::filesystem;
using com::Log::plugin::log::LogSystem;

std::string RepairClientManager::GetLuaDir() {
  return (fs::path(engine::Platform::Current().persistentDataPath) / "LuaScripts" / "lua").string();
}

void RepairClientManager::RepariClient() {
  const std::string dir = GetLuaDir();
  // With an error code these calls report failure instead of throwing, so the restart is still
  // requested after a failed delete; a missing folder is no error.
  std::error_code ec;
  if (fs::exists(dir, ec)) fs::remove_all(dir, ec);
  if (ec) LogSystem::ErrorT("", "Cannot delete the script folder {0}: {1}", dir, ec.message());
  if (IRestartBridge* bridge = RestartBridge::Get()) bridge->Restart("ReStart");
  else LogSystem::WarnT("", "{0}", "No phone bridge to restart the application; the scripts are unpacked at the next start");
}

}  // namespace BundleSolutionSDK
