/*
 * Sends each message to a sink or stderr and then to the listeners, using one process-wide state
 * behind a mutex. The shorthand calls go through Write, which takes its copies under the lock and
 * calls out after releasing it.
 */
#include "engine/core/console.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace engine {

namespace {
struct ConsoleState {
  std::mutex mutex;
  bool enabled = true;
  std::function<void(LogType, std::string_view)> sink;
  std::map<int, Console::Listener> listeners;
  int nextId = 1;
};
ConsoleState& State() {
  // Built on first use, so logging also works during static initialisation.
  static ConsoleState s;
  return s;
}
}  // namespace

void Console::Log(std::string_view message) { Write(LogType::Log, message); }
void Console::Warning(std::string_view message) { Write(LogType::Warning, message); }
void Console::Error(std::string_view message) { Write(LogType::Error, message); }
void Console::Exception(std::string_view message, std::string_view stackTrace) {
  Write(LogType::Exception, message, stackTrace);
}

void Console::Write(LogType type, std::string_view message, std::string_view stackTrace) {
  auto& s = State();
  std::function<void(LogType, std::string_view)> sink;
  std::map<int, Listener> listeners;
  bool enabled;
  {
    // The mutex is not recursive: a sink or listener that logs or unsubscribes would deadlock if
    // it were called under the lock. In return, a listener removed meanwhile may still get this
    // message.
    std::lock_guard lock(s.mutex);
    sink = s.sink;
    listeners = s.listeners;
    enabled = s.enabled;
  }
  if (enabled) {
    if (sink) {
      sink(type, message);
    } else {
      std::fwrite(message.data(), 1, message.size(), stderr);
      std::fputc('\n', stderr);
    }
  }
  // Runs in id order, which is the order of subscription because ids only grow.
  for (auto& [id, l] : listeners) l(message, stackTrace, type);
}

void Console::SetEnabled(bool on) {
  std::lock_guard lock(State().mutex);
  State().enabled = on;
}

bool Console::Enabled() {
  std::lock_guard lock(State().mutex);
  return State().enabled;
}

void Console::SetSink(std::function<void(LogType, std::string_view)> sink) {
  std::lock_guard lock(State().mutex);
  State().sink = std::move(sink);
}

int Console::AddListener(Listener listener) {
  std::lock_guard lock(State().mutex);
  int id = State().nextId++;
  State().listeners.emplace(id, std::move(listener));
  return id;
}

void Console::RemoveListener(int id) {
  std::lock_guard lock(State().mutex);
  State().listeners.erase(id);
}

}  // namespace engine
