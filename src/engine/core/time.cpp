/*
 * Backs the real clock with the steady clock, so changes to the system time do not shift it.
 */
#include "engine/core/time.h"

#include <thread>

namespace engine {

double RealClock::Now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::WaitUntil(double t) {
  double now = Now();
  if (t > now) std::this_thread::sleep_for(std::chrono::duration<double>(t - now));
}

}  // namespace engine
