// A clickable grid cube of the walker demo.
#pragma once

#include <functional>

#include "engine/core/scene_object.h"

class Cube : public engine::Behaviour {
 public:
  // A click on the cube: calls the callback with its world x and y as whole grid coordinates.
  // The engine's pointer raycast against 3-D objects is what calls it once that exists.
  void OnMouseDown();

  std::function<void(int x, int y)> mCallBack;
};
