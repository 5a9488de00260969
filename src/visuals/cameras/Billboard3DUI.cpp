/*
 * Places labels by their parent and turns them to the camera in LateUpdate. Each pass resolves the
 * parent and camera, advances the tween of X and Y, and then builds the position from those
 * offsets. The follower runs the same pass, but replaces the parent's position with a smoothed
 * offset from its root.
 */
#include "visuals/cameras/Billboard3DUI.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/render/camera.h"
#include "visuals/cameras/Euler.h"

namespace {

float LabelFrameTime() {
  engine::Engine* e = engine::Engine::Current();
  return e ? static_cast<float>(e->time().deltaTime) : 0.0f;
}

}  // namespace

void Billboard3DUI::Tween(float a, float y0, float b, float y1, float t) {
  X = a;
  Y = y0;
  tweenPos0 = {a, y0};
  tweenPos1 = {b, y1};
  tweenTime = t;
  tweenElapse = 0;
}

bool Billboard3DUI::Resolve() {
  // A held transform is not looked up again, so a change of parent or main camera goes unnoticed
  // while the old one is held.
  if (!parent_) parent_ = engine::Ref<engine::Transform>(transform()->parent());
  if (!camera_)
    if (engine::Camera* cam = engine::Camera::main()) camera_ = engine::Ref<engine::Transform>(cam->transform());
  return parent_ && camera_;
}

void Billboard3DUI::StepTween(float dt) {
  // Exact comparison works because the clamp below ends on tweenTime itself. From then on X and Y
  // can be set by hand without being overwritten.
  if (tweenElapse == tweenTime) return;
  if (!(tweenTime > 0)) {  // a tween of no length ends where it is (0 / 0 would be NaN)
    tweenElapse = tweenTime;
    return;
  }
  tweenElapse = std::min(tweenElapse + dt, tweenTime);
  // From Y 1 to Y 3 over 2 seconds, 0.5 seconds in gives a share of 0.25 and Y = 1.5.
  const engine::Vector2 v = glm::mix(tweenPos0, tweenPos1, tweenElapse / tweenTime);
  X = v.x;
  Y = v.y;
}

engine::Quaternion Billboard3DUI::FacingRotation() const {
  const engine::Vector3 e = cameras::EulerDegrees(camera_->rotation());
  // A camera at (20, 30, 0) gives (-20, 210, 0), which points straight back along its view.
  return cameras::FromEulerDegrees({-e.x, e.y + 180, e.z});
}

void Billboard3DUI::LateUpdate() {
  if (!Resolve()) return;
  StepTween(LabelFrameTime());
  engine::Transform* t = transform();
  const engine::Quaternion facing = FacingRotation();
  // Y goes along world up whatever the camera's pitch, while X turns with the label.
  t->SetPosition(parent_->position() + engine::Vector3(0, Y, 0) + facing * engine::Vector3(X, 0, 0));
  t->SetRotation(facing);
}

void Billboard3DUIFollow::SetRoot(engine::Transform* root) {
  root_ = engine::Ref<engine::Transform>(root);
  Place();
}

void Billboard3DUIFollow::LateUpdate() { Place(); }

void Billboard3DUIFollow::Place() {
  engine::Transform* root = root_.get();
  if (!root || !Resolve()) return;
  StepTween(LabelFrameTime());
  const engine::Vector3 delta = parent_->position() - root->position();
  // The first pass takes the whole offset, so the label starts in place instead of sliding out
  // from the root.
  if (!hasDelta_) {
    lastDelta = delta;
    hasDelta_ = true;
  }
  // At followSpeed 0.2 a gap of 10 shrinks to 8, then to 6.4.
  lastDelta += (delta - lastDelta) * followSpeed;
  engine::Transform* t = transform();
  const engine::Quaternion facing = FacingRotation();
  t->SetPosition(root->position() + lastDelta + engine::Vector3(0, Y, 0) + facing * engine::Vector3(X, 0, 0));
  t->SetRotation(facing);
}
