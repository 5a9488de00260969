// Facts about the device, the app's own device classes, and file operations kept inside the
// app's data folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class Texture2D;
class SimulatedPhoneBridge;
}  // namespace engine

namespace services {

enum class NetWorkType { NETWORK_UNAVAILABLE = 0, NetWork_3G_4G = 1, NETWORK_WIFI = 2 };

class DevInfo {
 public:
  // "HH:mm", local.
  static std::string GetLocalTime();
  // Hours and minutes left until local midnight, "HH:mm"; seconds are dropped.
  static std::string GetNextDayLocalTime();
  static int GetNetWorkType();
  // 0 ... 1, or -1 when the device does not tell.
  static float GetBatteryLevel();
};

class DevicesInfoUtil {
 public:
  static constexpr const char* kInfoClass = "com.corvel.kelp.lib.DevicesInfoUtil";
  static constexpr const char* kRestartClass = "com.corvel.kelp.lib.Restart";
  static constexpr int64_t kFallbackFreeSpace = 1024;

  // Free space in MiB as the app's device class reports it; 1024 after logging any error.
  static int64_t GetFreeDiskSpace();
  // Asks the app's restart class to start the app again; its errors reach the caller.
  static void GameReStart();
  // The desktop stand-ins for the two classes on the simulated bridge: free space of the
  // persistent data folder from the file system, and a restart request to the run loop.
  static void AnswerOnSimulatedBridge(engine::SimulatedPhoneBridge& bridge);
};

// File operations for scripts and tools. Relative paths are taken from the persistent data
// folder, and no path may lead out of it (through "..", an absolute path or a symbolic link):
// such a path raises std::invalid_argument. Other failures raise std::runtime_error.
class UtilFile {
 public:
  static void Copy(const std::string& sourceFileName, const std::string& destFileName);
  static void CreateDirectory(const std::string& fileFullPath);
  static std::vector<uint8_t> ReadAllBytes(const std::string& path);
  static void Texture2DLoadImage(engine::Texture2D& tex, const std::string& path);
  static void Delete(const std::string& path);
  static bool Exists(const std::string& path);

  // The checked absolute form of a path.
  static std::string Resolve(const std::string& path);
};

}  // namespace services
