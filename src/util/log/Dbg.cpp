/*
 * Drops messages below the shared debugLevel threshold, sends debug text straight to the engine
 * console and passes the other levels to LogSystem, which stamps and tags them.
 */
#include "util/log/Dbg.h"

#include <chrono>
#include <ctime>
#include <fmt/format.h>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "util/log/LogSystem.h"

namespace KBEngine {

using com::Log::plugin::log::LogSystem;

// With debugLevel at WARNING (2), DEBUG (0) and INFO (1) are dropped while ERROR (3) passes. NOLOG
// (4) is above all four, so nothing gets through.
void Dbg::DEBUG_MSG(std::string_view s) {
  if (debugLevel <= DEBUGLEVEL::DEBUG) engine::Console::Log(s);
}
void Dbg::INFO_MSG(std::string_view s) {
  if (debugLevel <= DEBUGLEVEL::INFO) LogSystem::Info(s);
}
void Dbg::WARNING_MSG(std::string_view s) {
  if (debugLevel <= DEBUGLEVEL::WARNING) LogSystem::Warn(s);
}
void Dbg::ERROR_MSG(std::string_view s) {
  if (debugLevel <= DEBUGLEVEL::ERROR) LogSystem::Error(s);
}

std::string Dbg::getHead() {
  auto now = engine::Engine::WallClock();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return fmt::format("[{:04}-{:02}-{:02} {:02}:{:02}:{:02} {:03}] ", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
}

}  // namespace KBEngine
