/*
 * Holds the process-wide platform profile and the replaceable actions around it: the wall clock,
 * opening an address and quitting. The profile can be set whole or filled line by line from a text
 * file. Each action looks up its installed handler under a lock, releases the lock, then calls the
 * handler or falls back to a default. A restart is only a flag here, raised by one caller and
 * polled and cleared by another.
 */
#include "engine/platform/platform.h"

#include "engine/core/console.h"
#include "engine/core/engine.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace engine {

const char* ToString(RuntimePlatform p) {
  switch (p) {
    case RuntimePlatform::Android: return "android";
    case RuntimePlatform::IOS: return "ios";
    case RuntimePlatform::Desktop: return "desktop";
    case RuntimePlatform::Editor: return "editor";
  }
  // Reached only by a value outside the enum, such as one cast from an integer; it gets the
  // profile's default platform name.
  return "desktop";
}

RuntimePlatform ParsePlatform(const std::string& name) {
  if (name == "android") return RuntimePlatform::Android;
  if (name == "ios") return RuntimePlatform::IOS;
  if (name == "desktop") return RuntimePlatform::Desktop;
  if (name == "editor") return RuntimePlatform::Editor;
  throw std::invalid_argument("unknown platform '" + name + "' (android, ios, desktop or editor)");
}

PlatformProfile& Platform::Current() {
  static PlatformProfile profile;
  return profile;
}

// Assigns into the existing object, so references obtained from Current stay valid and see the new
// values.
void Platform::Set(PlatformProfile profile) { Current() = std::move(profile); }

namespace {
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}
}  // namespace

// Keys are applied as they are read: those the file does not mention keep their values, and lines
// before a bad one stay applied when this throws. A repeated key overwrites the earlier value,
// except microphone, which adds one device per line.
void Platform::LoadProfileFile(const std::string& path, PlatformProfile& p) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open the platform profile");
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    line = Trim(line);
    // A '#' starts a comment only at the front of the line; later on it is part of the value.
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    // Always throws, so the code after a failed check can rely on what was checked.
    auto fail = [&](const std::string& why) {
      throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + why);
    };
    if (eq == std::string::npos) fail("expected key = value");
    // Splits at the first '=', so a value may contain more of them: "deviceModel = a=b" gives the
    // key "deviceModel" and the value "a=b".
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    // ParsePlatform, stoi and stof throw without knowing the file, so the handlers below rethrow
    // with path and line number, as in "p.txt:3: unknown platform ...". The runtime_error from
    // fail matches neither handler and passes through unchanged.
    try {
      if (key == "platform") p.platform = ParsePlatform(value);
      else if (key == "persistentDataPath") p.persistentDataPath = value;
      else if (key == "streamingAssetsPath") p.streamingAssetsPath = value;
      else if (key == "dataPath") p.dataPath = value;
      else if (key == "temporaryCachePath") p.temporaryCachePath = value;
      else if (key == "reachability") {
        if (value == "none") p.reachability = NetworkReachability::NotReachable;
        else if (value == "carrier") p.reachability = NetworkReachability::ReachableViaCarrierDataNetwork;
        else if (value == "wifi") p.reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
        else fail("reachability is none, carrier or wifi");
      } else if (key == "screenWidth") p.screenWidth = std::stoi(value);
      else if (key == "screenHeight") p.screenHeight = std::stoi(value);
      else if (key == "safeArea") {
        // Parsed into a local, so a short value such as "0 0 1080", which yields three numbers,
        // leaves the profile's safe area as it was.
        Rect r;
        if (std::sscanf(value.c_str(), "%f %f %f %f", &r.x, &r.y, &r.width, &r.height) != 4)
          fail("safeArea is four numbers: x y width height");
        p.safeArea = r;
      } else if (key == "dpi") p.dpi = std::stof(value);
      else if (key == "batteryLevel") p.batteryLevel = std::stof(value);
      else if (key == "microphone") p.microphones.push_back(value);
      else if (key == "deviceModel") p.deviceModel = value;
      else if (key == "deviceUniqueIdentifier") p.deviceUniqueIdentifier = value;
      else if (key == "locale") p.locale = value;
      else if (key == "timeZone") p.timeZone = value;
      else fail("unknown key '" + key + "'");
    } catch (const std::invalid_argument& e) {
      fail(e.what());
    } catch (const std::out_of_range&) {
      fail("number out of range");
    }
  }
}

namespace {
// An empty function means that no handler is installed and the default applies.
struct Hooks {
  std::mutex mutex;
  std::function<double()> utcClock;
  std::function<void(const std::string&)> openUrl;
  std::function<void()> quit;
};
Hooks& TheHooks() {
  static Hooks h;
  return h;
}
// Atomic, so the request can be raised on one thread and polled on another without the hooks'
// mutex.
std::atomic<bool> restartRequested{false};
}  // namespace

double Platform::UtcNow() {
  std::function<double()> clock;
  {
    std::lock_guard lock(TheHooks().mutex);
    // Copied so that it runs with the mutex free: a clock that calls SetUtcClock would otherwise
    // lock the same mutex twice. The copy also stays valid if another thread replaces the clock
    // meanwhile. OpenURL and Quit do the same.
    clock = TheHooks().utcClock;
  }
  if (clock) return clock();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void Platform::SetUtcClock(std::function<double()> clock) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().utcClock = std::move(clock);
}

void Platform::OpenURL(const std::string& url) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(TheHooks().mutex);
    handler = TheHooks().openUrl;
  }
  if (handler) handler(url);
  else Console::Log("OpenURL " + url);
}

void Platform::SetOpenURLHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().openUrl = std::move(handler);
}

void Platform::Quit() {
  std::function<void()> handler;
  {
    std::lock_guard lock(TheHooks().mutex);
    handler = TheHooks().quit;
  }
  // With neither a handler nor a running engine, the request has no effect.
  if (handler) handler();
  else if (Engine* e = Engine::Current()) e->Quit();
}

void Platform::SetQuitHandler(std::function<void()> handler) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().quit = std::move(handler);
}

void Platform::RequestRestart() { restartRequested = true; }
bool Platform::RestartRequested() { return restartRequested; }
void Platform::ClearRestartRequest() { restartRequested = false; }

}  // namespace engine
