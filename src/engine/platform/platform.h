// What the runtime calls "the platform": one profile with its paths, network and screen facts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/rect.h"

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
  // The device's culture ("en-US", "zh-CN") and time zone (an IANA name such as "Asia/Shanghai").
  std::string locale = "en-US";
  std::string timeZone = "UTC";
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

  // The wall clock in seconds since 1970-01-01 UTC (the device's own clock, which the player can
  // change); tests replace it. An empty function goes back to the system clock.
  static double UtcNow();
  static void SetUtcClock(std::function<double()> clock);

  // Opens an address in the device's browser or store. The handler decides how (the desktop run
  // prints it); without one the address is only logged.
  static void OpenURL(const std::string& url);
  static void SetOpenURLHandler(std::function<void(const std::string&)> handler);
  // Asks the application to quit: the handler, or else the running engine's Quit.
  static void Quit();
  static void SetQuitHandler(std::function<void()> handler);
  // Asks the host to start again from scratch once the current frame is over; the run loop
  // that owns the process sees the request and re-executes itself.
  static void RequestRestart();
  static bool RestartRequested();
  static void ClearRestartRequest();
};

}  // namespace engine
