// A rectangle: position of its lower-left corner and its size (pixels or normalised units).
#pragma once

namespace engine {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace engine
