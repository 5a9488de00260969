// A box that holds a camera: each frame the camera is pushed back inside. Screens wider than
// 16:9 narrow the box sideways, since they already show more of the scene.
#pragma once

#include "engine/core/scene_object.h"

class CameraZone : public engine::Behaviour {
 public:
  engine::Vector3 Zone{10, 10, 10};  // box size in the box's own axes
  engine::Ref<engine::Transform> camera;
  bool Enabled = true;
  bool Reset = false;  // moves the box onto the camera at the next frame
  float dist = 0;      // width taken off the box for the screen's extra width

  // (width - height * 1920 / 1080) * 0.015 in the screen's integer pixels.
  static float WidthAllowance(int screenWidth, int screenHeight);

  void Update() override;
};
