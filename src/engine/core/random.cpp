/*
 * Holds one shared generator, seeded from std::random_device on first use.
 */
#include "engine/core/random.h"

namespace engine {

std::mt19937& Random::Generator() {
  static std::mt19937 g{std::random_device{}()};
  return g;
}

}  // namespace engine
