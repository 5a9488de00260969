// Depth and sorting settings applied once at start.
#pragma once

#include "engine/core/scene_object.h"

// Makes its camera render a depth texture (for effects that sample scene depth).
class CameraDepth : public engine::Behaviour {
 public:
  void Start() override;
};

// Gives every active renderer below it the sorting order `order`, so particle effects draw
// above or below the UI layers around them.
class UIDepth : public engine::Behaviour {
 public:
  int order = 0;
  void Start() override;
};
