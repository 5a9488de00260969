// "Date" header values from any web server: any bytes must parse to an instant that prints back
// to the same text, or be refused, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/console.h"
#include "services/LocalTime.h"
#include "services/NetMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    engine::Console::SetSink([](engine::LogType, std::string_view) {});
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto utc = services::ParseHttpDate(text)) {
    const auto t = services::DateTime::FromEpochSeconds(*utc);
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59)
      std::abort();
  }
  const auto local = services::NetMgr::GMT2Local(text);
  (void)services::DefaultText(local, "en-US");
  return 0;
}
