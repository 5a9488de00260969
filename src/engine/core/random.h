// The engine's random numbers, as scripts reach them. A virtual-clock engine starts them from a
// fixed seed, so its runs repeat; a real-clock engine from the machine's entropy.
#pragma once

#include <cstdint>
#include <random>

namespace engine {

class Random {
 public:
  static constexpr uint32_t kVirtualClockSeed = 20061;
  // Main thread only.
  static std::mt19937& Generator();
  static void InitState(uint32_t seed) { Generator().seed(seed); }
};

}  // namespace engine
