// Shared by the web-request tests: polling the driver until a condition holds, and test bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/net/WebRequest.h"

namespace nettest {

// Polls like a frame loop would, waiting on the sockets in between instead of sleeping. False
// when the condition still fails after `seconds` of real time (a hung request).
inline bool PumpUntil(engine::WebRequestDriver& driver, const std::function<bool()>& done, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    driver.Poll();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    driver.Wait(5);
  }
}

inline bool PumpUntilDone(engine::WebRequestDriver& driver, const engine::WebRequestPtr& r, double seconds = 10) {
  return PumpUntil(driver, [&] { return r->IsDone(); }, seconds);
}

// Deterministic bytes covering every value, zeros included, so text/binary mix-ups show.
inline std::string TestBytes(size_t size, uint32_t seed = 1) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x & 0xff);
  }
  return s;
}

inline std::string Body(const engine::WebRequest& r) {
  auto d = r.Data();
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

}  // namespace nettest
