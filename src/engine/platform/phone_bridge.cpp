/*
 * Holds the one process-wide bridge, which starts as the simulated one and is swapped through Set.
 */
#include "engine/platform/phone_bridge.h"

namespace engine {

namespace {
std::unique_ptr<PhoneBridge>& Slot() {
  static std::unique_ptr<PhoneBridge> bridge = std::make_unique<SimulatedPhoneBridge>();
  return bridge;
}
}  // namespace

PhoneBridge& PhoneBridge::Current() { return *Slot(); }

void PhoneBridge::Set(std::unique_ptr<PhoneBridge> bridge) {
  // Null brings back a fresh simulated bridge, so Current always has an object; references from
  // before the swap dangle.
  Slot() = bridge ? std::move(bridge) : std::make_unique<SimulatedPhoneBridge>();
}

std::string SimulatedPhoneBridge::Call(const std::string& className, const std::string& staticMethod,
                                       const std::vector<std::string>& args, const std::string& thenMethod) {
  calls.push_back({className, staticMethod, thenMethod, args});
  // The last method called names the answer: class "Restart" with "getInstance" then "run" looks
  // up "Restart.run".
  auto it = answers.find(className + "." + (thenMethod.empty() ? staticMethod : thenMethod));
  return it == answers.end() ? std::string() : it->second(args);
}

}  // namespace engine
