/*
 * Lays a hand object on the surface under the pointer. Update casts three rays around the pointer
 * against dogLayer; when all hit, their points give the hand's place and the normal it faces
 * along, and when all miss, it hangs at defaultDistance from the camera. SetTouchActive switches
 * the mode and the hand's visibility together, and Update does nothing unless the mode is On.
 */
#include "visuals/cameras/TouchHand.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/core/engine.h"
#include "visuals/cameras/Euler.h"
#include "visuals/cameras/FollowCameras.h"
#include "visuals/cameras/Pointer.h"

void TouchHand::SetTouchActive(TouchMode mode) {
  touchMode = mode;
  if (engine::SceneObject* hand = handPrefab.get()) hand->SetActive(mode == TouchMode::On);
}

void TouchHand::Update() {
  if (touchMode != TouchMode::On) return;
  engine::Camera* cam = mainCamera.get();
  engine::SceneObject* hand = handPrefab.get();
  if (!cam || !hand) return;
  const engine::Vector2 p = cameras::ReadPointer().position;
  const float d = rayDeltaDistance;
  // The rays form a triangle: with d = 10 they pass 5.77 pixels right and left at 5 below the
  // pointer, and 10 above it.
  ray1 = cam->ScreenPointToRay({p.x + 0.577f * d, p.y - 0.5f * d, 0});
  ray2 = cam->ScreenPointToRay({p.x - 0.577f * d, p.y - 0.5f * d, 0});
  ray3 = cam->ScreenPointToRay({p.x, p.y + d, 0});
  engine::RaycastHit h1, h2, h3;
  const float far = engine::Physics::kInfinity;
  const bool a = engine::Physics::Raycast(ray1, &h1, far, dogLayer);
  const bool b = engine::Physics::Raycast(ray2, &h2, far, dogLayer);
  const bool c = engine::Physics::Raycast(ray3, &h3, far, dogLayer);
  engine::Transform* t = hand->transform();
  if (a && b && c) {
    handPosition = h1.point;
    // The order of the points sets the sign: viewed along +z with x right and y up, the normal
    // comes out along -z, towards the camera.
    const engine::Vector3 n = glm::cross(h3.point - h1.point, h3.point - h2.point);
    const float len = glm::length(n);
    // Hits that coincide or lie on one line span no surface, so the previous normal stays.
    if (len > 0) {
      const engine::Vector3 target = n / len;
      engine::Engine* e = engine::Engine::Current();
      const float dt = e ? static_cast<float>(e->time().deltaTime) : 0.0f;
      for (int i = 0; i < 3; ++i) handNormal[i] = engine::SmoothDamp(handNormal[i], target[i], refFactor, smoothTime, engine::Physics::kInfinity, dt);
    }
    t->SetPosition(handPosition);
    // The smoothed normal need not have unit length, as LookAtPoint normalises it; at zero there
    // is no direction and the rotation is kept.
    if (glm::length(handNormal) > 0) LookAtPoint(*t, handPosition + handNormal);
  } else if (!a && !b && !c) {
    t->SetPosition(cam->ScreenToWorldPoint({p.x, p.y, defaultDistance}));
    t->SetRotation(cameras::FromEulerDegrees({-30, 90, 0}));
  }
  // Some rays hit and some missed: at the pet's edge the surface is unknown, so the hand stays.
}
