// The level gate host code and scripts log through.
#pragma once

#include <string>
#include <string_view>

namespace KBEngine {

enum class DEBUGLEVEL { DEBUG = 0, INFO = 1, WARNING = 2, ERROR = 3, NOLOG = 4 };

class Dbg {
 public:
  static inline DEBUGLEVEL debugLevel = DEBUGLEVEL::DEBUG;
  static constexpr const char* LOG_TAG = "Game";

  static void DEBUG_MSG(std::string_view s);
  static void INFO_MSG(std::string_view s);
  static void WARNING_MSG(std::string_view s);
  static void ERROR_MSG(std::string_view s);
  // "[yyyy-MM-dd HH:mm:ss fff] " in local time.
  static std::string getHead();
};

}  // namespace KBEngine
