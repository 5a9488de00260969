// Named render layers (0..31).
#pragma once

#include <string>
#include <string_view>

namespace engine {

class Layers {
 public:
  // -1 when the name is unknown.
  static int NameToLayer(std::string_view name);
  static std::string LayerToName(int layer);
  // Names a user layer (8..31); the first eight are the engine's.
  static void SetLayerName(int layer, std::string name);
};

}  // namespace engine
