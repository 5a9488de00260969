/*
 * Turns a message into a stamped, level-tagged line and hands it to an in-memory copy, a log file
 * and the engine console. A message runs from LogSystem's entry points through Emit and BuildLine
 * to Output, which sets things up on first use and then calls OnOutput, by default DefaultOutput.
 * The bits of flag and the boolean switches decide which of the three a line reaches. Configure
 * has to come before the first output, because set-up runs once and does not look at the folder
 * again.
 */
#include "util/log/LogSystem.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>

#include "engine/core/console.h"
#include "engine/core/engine.h"

namespace com::Log::plugin {

namespace {
struct FileState {
  bool setUp = false;
  bool configured = false;
  bool ios = false;
  std::string dir;
  std::FILE* file = nullptr;
};
FileState& File() {
  static FileState s;
  return s;
}

void ToConsole(Log_Type type, const std::string& message) {
  if (type == Log_Type::LT_Warn) engine::Console::Warning(message);
  else if (type == Log_Type::LT_Error) engine::Console::Error(message);
  else engine::Console::Log(message);
}
}  // namespace

void BaseLogSystem::Configure(std::string persistentDir, bool ios) {
  auto& f = File();
  f.dir = std::move(persistentDir);
  f.ios = ios;
  f.configured = true;
}

long long BaseLogSystem::FileTimeNow() {
  // 100 ns ticks between 1601-01-01 and 1970-01-01.
  constexpr long long kEpochDelta = 116444736000000000LL;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // One tick is 100 ns, so the nanosecond count is divided by 100.
  long long ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
  // Local time: shift by the zone offset, as the platform's local file time does.
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // The offset is in seconds and one second is 10000000 ticks: at UTC+8, 28800 s adds 288000000000
  // ticks.
  return ticks + kEpochDelta + static_cast<long long>(local.tm_gmtoff) * 10000000LL;
}

void BaseLogSystem::EnsureSetUp() {
  auto& f = File();
  if (f.setUp) return;
  // Set before the work below, so a run without a folder or with a failed open is not tried again
  // on every line.
  f.setUp = true;
  // A handler installed before the first line is kept.
  if (!OnOutput) OnOutput = &BaseLogSystem::DefaultOutput;
  if (!f.configured || f.dir.empty()) return;  // no storage known: file output stays off
  std::filesystem::path dir = f.dir;
  // The folder becomes a sibling of the configured one: "/a/Library" gives "/a/Documents".
  if (f.ios) dir = dir.parent_path() / "Documents";
  StrLogPath = (dir / (std::to_string(FileTimeNow()) + "Log.txt")).string();
  // With an error code create_directories reports failure without throwing. If the file then
  // cannot be opened, it stays null and DefaultOutput skips it.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  f.file = std::fopen(StrLogPath.c_str(), "ab");
}

bool BaseLogSystem::FileOpen() { return File().file != nullptr; }

void BaseLogSystem::ResetForTests() {
  auto& f = File();
  if (f.file) std::fclose(f.file);
  f = FileState{};
  flag = 31;
  VisualLogMaxLen = 8192;
  VisualLogMinLen = 2048;
  bEnableFileLog = true;
  bEnableConsoleLog = true;
  PrintLog = true;
  IsEditor = true;
  StrLogPath.clear();
  StrLogInfo.clear();
  LastMsg.clear();
  OnOutput = nullptr;
}

std::string BaseLogSystem::TimeStamp() {
  // The engine's view of the time: on a virtual clock two lines of one frame get one stamp, on
  // any machine, so the duplicate check below drops the same lines everywhere.
  auto now = engine::Engine::WallClock();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // Keeps the microseconds within the second and cuts them to four digits: 123456 becomes 1234.
  auto frac = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000 / 100;
  return fmt::format("[{:04}-{:02}-{:02} {:02}:{:02}:{:02}:{:04}]", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, frac);
}

void BaseLogSystem::Output(Log_Type type, const std::string& message) {
  EnsureSetUp();
  if (OnOutput) OnOutput(type, message);
  else DefaultOutput(type, message);
}

void BaseLogSystem::DefaultOutput(Log_Type type, const std::string& message) {
  // The comparison covers the whole line, stamp included, so repeated text is dropped only when it
  // directly follows itself under the same stamp.
  if (!Check(1) || message == LastMsg) return;
  LastMsg = message;
  bool consoleOn = Check(8) && IsEditor;
  if (PrintLog) {
    if (Check(2)) {
      StrLogInfo += message;
      StrLogInfo += '\n';
      if (Check(16) && static_cast<int>(StrLogInfo.size()) > VisualLogMaxLen) {
        // Cuts from the front, so the newest text stays. With the default limits 6144 bytes go: a
        // copy of 8200 bytes keeps its last 2056.
        StrLogInfo.erase(0, static_cast<size_t>(VisualLogMaxLen - VisualLogMinLen));
        // Goes to the console directly, since a call to Output from here would add to the copy
        // just trimmed.
        engine::Console::Log("Clear Visual Log.");
      }
    }
    auto& f = File();
    if (bEnableFileLog && Check(4) && f.file) {
      std::fwrite(message.data(), 1, message.size(), f.file);
      std::fwrite("\r\n", 1, 2, f.file);
      // Flushing each line hands it to the system at once, so it is not lost in the buffer if the
      // process dies.
      std::fflush(f.file);
    }
    if (bEnableConsoleLog && consoleOn) ToConsole(type, message);
  } else if (consoleOn && type == Log_Type::LT_Error) {
    ToConsole(type, message);
  }
}

}  // namespace com::Log::plugin

namespace com::Log::plugin::log {

std::string LogSystem::BuildLine(std::string_view tag, std::string_view level, std::string_view format,
                                 std::span<const util::FormatArg> args) {
  std::string line = BaseLogSystem::TimeStamp();
  if (!tag.empty()) {
    line += '[';
    line += tag;
    line += ']';
  }
  line += level;
  line += format;
  // Plain text skips the formatter, so braces in it are logged as they stand.
  if (args.empty()) return line;
  return util::FormatComposite(line, args);
}

void LogSystem::Emit(Log_Type type, std::string_view tag, std::string_view level, std::string_view format,
                     std::initializer_list<util::FormatArg> args) {
  std::string line;
  try {
    line = BuildLine(tag, level, format, std::span<const util::FormatArg>(args.begin(), args.size()));
  } catch (const util::FormatError& e) {
    // A bad format must not lose the message: log it unformatted with the reason.
    line = BuildLine(tag, level, format, {}) + " <" + e.what() + ">";
  }
  BaseLogSystem::Output(type, line);
}

void LogSystem::Info(std::string_view format) { Emit(Log_Type::LT_Info, {}, "[Info]:", format, {}); }
void LogSystem::Warn(std::string_view format) { Emit(Log_Type::LT_Warn, {}, "[Warn]:", format, {}); }
void LogSystem::Error(std::string_view formats) { Emit(Log_Type::LT_Error, {}, "[Error]:", formats, {}); }

}  // namespace com::Log::plugin::log
