// What the runtime calls "the platform": one profile with its paths, network and screen facts.
#pragma once

#include "engine/core/rect.h"

#include <string>
#include <vector>

namespace engine {

enum class RuntimePlatform { Android, IOS, Desktop, Editor };
enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };


struct PlatformProfile {
  RuntimePlatform platform = RuntimePlatform::Desktop;
  std::string persistentDataPath;   // writable app storage
  std::string streamingAssetsPath;  // packaged assets folder (inside the package on Android)
  std::string dataPath;             // engine data folder; on Android the package file itself
  std::string temporaryCachePath;
  NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  int screenWidth = 1080;
  int screenHeight = 1920;
  Rect safeArea{0, 0, 1080, 1920};
  float dpi = 320;
  std::vector<std::string> microphones;
  float batteryLevel = 1.0f;
  std::string deviceModel = "pethost";
  std::string deviceUniqueIdentifier = "pethost-device";
  std::string operatingSystem = "Linux";
};

const char* ToString(RuntimePlatform p);
// Parses "android", "ios", "desktop", "editor"; throws std::invalid_argument otherwise.
RuntimePlatform ParsePlatform(const std::string& name);

class Platform {
 public:
  static PlatformProfile& Current();
  static void Set(PlatformProfile profile);
  static bool IsAndroid() { return Current().platform == RuntimePlatform::Android; }
  static bool IsIOS() { return Current().platform == RuntimePlatform::IOS; }
  static bool IsEditor() { return Current().platform == RuntimePlatform::Editor; }
  static bool IsMobile() { return IsAndroid() || IsIOS(); }
  // Reads "key = value" lines (platform, persistentDataPath, screenWidth, reachability, ...) into
  // the profile; throws std::runtime_error naming the file and line on a bad line.
  static void LoadProfileFile(const std::string& path, PlatformProfile& profile);
};

}  // namespace engine
