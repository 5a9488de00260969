// A hand cursor that lies on the pet's body where the finger touches it: three rays around the
// pointer find the surface and its slope; off the pet the hand floats in front of the camera.
#pragma once

#include "engine/physics/physics.h"
#include "engine/render/camera.h"

enum class TouchMode { On = 0, Off = 1 };

class TouchHand : public engine::Behaviour {
 public:
  engine::Ref<engine::SceneObject> handPrefab;  // the hand object
  TouchMode touchMode = TouchMode::On;
  float defaultDistance = 2;     // how far in front of the camera the hand floats off the pet
  float rayDeltaDistance = 10;   // size of the ray triangle, in screen pixels
  float smoothTime = 0.1f;
  engine::Ref<engine::Camera> mainCamera;
  int dogLayer = 0;              // layer mask of the pet
  float refFactor = 0;           // the smoothing's velocity, shared by the three components
  engine::Vector3 handPosition{0, 0, 0};
  engine::Vector3 handNormal{0, 0, 1};
  engine::Ray ray1, ray2, ray3;

  // Sets the mode; the hand shows exactly when it is On.
  void SetTouchActive(TouchMode mode);

  void Update() override;
};
