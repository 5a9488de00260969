// Cameras that follow a target: at a fixed offset, or orbiting at a distance; and a developer
// aid that tunes distance and height.
#pragma once

#include "engine/core/event.h"
#include "engine/core/scene_object.h"

// Keeps the offset from the player it had when it started, every physics step.
class FloowCamera : public engine::Behaviour {
 public:
  engine::Ref<engine::Transform> playerTransform;
  engine::Vector3 offset{0, 0, 0};

  void Start() override;
  void FixedUpdate() override;

 private:
  bool hasOffset_ = false;
};

// Orbits the target: its rotation plus `rota`, `dis` away along that rotation's forward.
class CamTool : public engine::Behaviour {
 public:
  float dis = 5;
  engine::Vector3 rota{0, 0, 0};  // Euler degrees added to the target's
  engine::Ref<engine::Transform> target;
  engine::Quaternion q = engine::IdentityRotation();

  void LateUpdate() override;
};

class CamTest : public engine::Behaviour {
 public:
  float _distance = 5;
  float _height = 2;
  engine::Ref<engine::Transform> _followTarget;
  // Raised in the editor profile once a frame, where guide drawing would hook in.
  engine::Event<> onDrawGizmos;

  void SetCameraPosParam(float d, float h);

  void Awake() override;
  void LateUpdate() override;
};

// Turns the transform so its forward points at `point` (world up kept up); a point on the
// transform itself or straight above or below it leaves a usable rotation.
void LookAtPoint(engine::Transform& t, const engine::Vector3& point);
