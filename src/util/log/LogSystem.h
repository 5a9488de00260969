// The log library: time-stamped, level-tagged lines to a per-run file, the engine console and an
// in-memory copy.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "util/format.h"

namespace com::Log::plugin {

enum class Log_Type { LT_Debug = 0, LT_Info = 1, LT_Warn = 2, LT_Error = 3, LT_Assert = 4 };

class BaseLogSystem {
 public:
  // Output bits: 1 logging at all, 2 in-memory copy, 4 file, 8 console, 16 trimming.
  static inline int flag = 31;
  static inline int VisualLogMaxLen = 8192;
  static inline int VisualLogMinLen = 2048;
  static inline bool bEnableFileLog = true;
  static inline bool bEnableConsoleLog = true;
  static inline bool PrintLog = true;
  static inline bool IsEditor = true;
  static inline std::string StrLogPath;
  static inline std::string StrLogInfo;
  static inline std::string LastMsg;
  static inline std::function<void(Log_Type, const std::string&)> OnOutput;

  // Sets the folder of the log file before first use (the persistent data folder); `ios` puts it
  // into the container's "Documents" folder instead.
  static void Configure(std::string persistentDir, bool ios);
  // Opens the file on first use; later calls do nothing.
  static void EnsureSetUp();
  static bool FileOpen();
  // The built-in output function (OnOutput's default).
  static void DefaultOutput(Log_Type type, const std::string& message);
  static void Output(Log_Type type, const std::string& message);
  static bool Check(int bits) { return (flag & bits) == bits; }
  // Closes the file and forgets all state; for tests and for a fresh run in one process.
  static void ResetForTests();

  // "[yyyy-MM-dd HH:mm:ss:ffff]" in local time.
  static std::string TimeStamp();
  // The current local time as a file time: 100 ns intervals since 1601-01-01 UTC.
  static long long FileTimeNow();
};

}  // namespace com::Log::plugin

namespace com::Log::plugin::log {

class LogSystem {
 public:
  static void Info(std::string_view format);
  static void Warn(std::string_view format);
  static void Error(std::string_view formats);

  template <class... A>
  static void DebugT(std::string_view tag, std::string_view format, A&&... args) {
    Emit(Log_Type::LT_Debug, tag, "[Debug]:", format, {util::FormatArg(std::forward<A>(args))...});
  }
  template <class... A>
  static void InfoT(std::string_view tag, std::string_view format, A&&... args) {
    Emit(Log_Type::LT_Info, tag, "[Info]:", format, {util::FormatArg(std::forward<A>(args))...});
  }
  template <class... A>
  static void WarnT(std::string_view tag, std::string_view format, A&&... args) {
    Emit(Log_Type::LT_Warn, tag, "[Warn]:", format, {util::FormatArg(std::forward<A>(args))...});
  }
  template <class... A>
  static void ErrorT(std::string_view tag, std::string_view format, A&&... args) {
    Emit(Log_Type::LT_Error, tag, "[Error]:", format, {util::FormatArg(std::forward<A>(args))...});
  }

  // Builds stamp + tag + level + text; with arguments the whole line is a composite format.
  static std::string BuildLine(std::string_view tag, std::string_view level, std::string_view format,
                               std::span<const util::FormatArg> args);

 private:
  static void Emit(Log_Type type, std::string_view tag, std::string_view level, std::string_view format,
                   std::initializer_list<util::FormatArg> args);
};

}  // namespace com::Log::plugin::log
