// The engine's log console: plain, warning and error lines, a switch, and a log-message event
// that tools (the on-screen error window) subscribe to.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogType { Log, Warning, Error, Exception, Assert };

class Console {
 public:
  using Listener = std::function<void(std::string_view message, std::string_view stackTrace, LogType)>;

  static void Log(std::string_view message);
  static void Warning(std::string_view message);
  static void Error(std::string_view message);
  static void Exception(std::string_view message, std::string_view stackTrace);
  static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

  // Switching the console off stops printing; listeners are still told (as the engine does).
  static void SetEnabled(bool on);
  static bool Enabled();
  // Where printed lines go (stderr by default); tests capture it.
  static void SetSink(std::function<void(LogType, std::string_view)> sink);

  static int AddListener(Listener listener);
  static void RemoveListener(int id);
};

}  // namespace engine
