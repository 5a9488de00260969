// Where the binding layer's own messages go: the engine console unless the host redirects them
// (the host sends them to its log system).
#pragma once

#include <functional>
#include <string_view>

namespace engine::lua {

enum class LogLevel { Info, Warning, Error };
using LogHandler = std::function<void(LogLevel, std::string_view)>;

void SetLogHandler(LogHandler handler);  // an empty handler restores the console
void Log(LogLevel level, std::string_view message);

}  // namespace engine::lua
