/*
 * Hands each message to the handler that was set or, when there is none, to the engine console
 * function for its level.
 */
#include "engine/lua/log.h"

#include "engine/core/console.h"

namespace engine::lua {

namespace {
// Built on first use, so logging during static initialisation finds it ready.
LogHandler& Handler() {
  static LogHandler h;
  return h;
}
}  // namespace

void SetLogHandler(LogHandler handler) { Handler() = std::move(handler); }

void Log(LogLevel level, std::string_view message) {
  if (auto& h = Handler()) {
    h(level, message);
    return;
  }
  switch (level) {
    case LogLevel::Info:
      Console::Log(message);
      break;
    case LogLevel::Warning:
      Console::Warning(message);
      break;
    case LogLevel::Error:
      Console::Error(message);
      break;
  }
}

}  // namespace engine::lua
