// Drags a camera over the ground: the ground point first touched stays under the finger.
#pragma once

#include "engine/physics/physics.h"
#include "engine/render/camera.h"

class PanCamera : public engine::Behaviour {
 public:
  engine::Plane xzPlane{engine::Vector3(0, 1, 0), engine::Vector3(0, 0, 0)};
  engine::Ray ray;
  bool inTouch = false;
  bool dragged = false;
  engine::Vector2 mousePosPrev{0, 0};
  engine::Vector2 mousePosStart{0, 0};
  engine::Vector3 vPickStart{0, 0, 0};
  engine::Vector3 vPickOld{0, 0, 0};
  engine::Vector3 vCamRootPosOld{0, 0, 0};
  float DragCheckMin = 0.1f;  // screen pixels
  engine::Vector3 CameraPanDir{0, 0, 0};
  engine::Ref<engine::Camera> m_cam;
  bool canMove = true;

  void SetCameraPosition(engine::Vector3 vPos);

  void Awake() override;
  void FixedUpdate() override;
};
