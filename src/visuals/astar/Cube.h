// A clickable grid cube of the walker demo.
#pragma once

#include <functional>

#include "engine/core/scene_object.h"
#include "engine/physics/mouse_events.h"

class Cube : public engine::Behaviour, public engine::MouseHandler {
 public:
  // A press on the cube's collider through the main camera: calls the callback with its world x
  // and y as whole grid coordinates.
  void OnMouseDown() override;

  std::function<void(int x, int y)> mCallBack;
};
