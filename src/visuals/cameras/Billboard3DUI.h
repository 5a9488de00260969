// Labels above 3-D objects that face the camera: one fixed above its parent, one that trails
// behind a root object with per-frame smoothing.
#pragma once

#include "engine/core/scene_object.h"

class Billboard3DUI : public engine::Behaviour {
 public:
  float X = 0;  // along the label's own right axis
  float Y = 0;  // above the parent
  float tweenTime = 0;
  float tweenElapse = 0;
  engine::Vector2 tweenPos0{0, 0};
  engine::Vector2 tweenPos1{0, 0};

  // (X, Y) = (a, y0), then moves to (b, y1) over t seconds.
  void Tween(float a, float y0, float b, float y1, float t);
  void TweenY() {}

  void LateUpdate() override;

 protected:
  // Caches the parent and main-camera transforms; false while either is missing.
  bool Resolve();
  void StepTween(float dt);
  // The camera-facing rotation: (-camera x, camera y + 180, camera z) in Euler degrees.
  engine::Quaternion FacingRotation() const;

  engine::Ref<engine::Transform> parent_;
  engine::Ref<engine::Transform> camera_;
};

class Billboard3DUIFollow : public Billboard3DUI {
 public:
  float followSpeed = 0.2f;  // share of the remaining way covered each frame
  engine::Vector3 lastDelta{0, 0, 0};

  // Sets the root and places the label at once.
  void SetRoot(engine::Transform* root);
  engine::Transform* TransRoot() const { return root_.get(); }
  void SetTransRoot(engine::Transform* root) { root_ = engine::Ref<engine::Transform>(root); }

  void LateUpdate() override;

 private:
  void Place();
  engine::Ref<engine::Transform> root_;
  bool hasDelta_ = false;
};
