/*
 * Clamps the camera in the box's local space, so a turned or scaled box still limits it along its
 * own axes. A pending Reset moves the box first, which puts the camera at its centre for that
 * frame.
 */
#include "visuals/cameras/CameraZone.h"

#include <algorithm>

#include "engine/platform/platform.h"

float CameraZone::WidthAllowance(int screenWidth, int screenHeight) {
  // Multiplying first matters in integers, since 1920 / 1080 alone is 1. At 2400 x 1080 the result
  // is 480 * 0.015 = 7.2; screens narrower than 16:9 give a negative value, which widens the box.
  return static_cast<float>(screenWidth - screenHeight * 1920 / 1080) * 0.015f;
}

void CameraZone::Update() {
  engine::Transform* cam = camera.get();
  if (!cam || !Enabled) return;
  engine::Transform* box = transform();
  if (Reset) {
    Reset = false;
    box->SetPosition(cam->position());
    box->SetRotation(cam->rotation());
    box->localScale = {1, 1, 1};
  }
  const auto& screen = engine::Platform::Current();
  dist = WidthAllowance(screen.screenWidth, screen.screenHeight);

  const engine::Matrix4x4 toWorld = box->localToWorldMatrix();
  const engine::Vector3 local = engine::Vector3(glm::inverse(toWorld) * glm::vec4(cam->position(), 1.0f));
  // The floor at zero keeps the clamp's lower bound from passing its upper one; a box without
  // width holds the camera on its middle plane.
  const engine::Vector3 half{std::max(Zone.x - dist, 0.0f) / 2, Zone.y / 2, Zone.z / 2};
  const engine::Vector3 held = glm::clamp(local, -half, half);
  if (held != local) cam->SetPosition(engine::Vector3(toWorld * glm::vec4(held, 1.0f)));
}
