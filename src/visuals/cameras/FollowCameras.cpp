/*
 * Places cameras relative to a target, leaving them alone while it is missing. FloowCamera adds a
 * fixed offset in the physics step. CamTool works in LateUpdate, deriving its position from the
 * target's rotation and then aiming through LookAtPoint. CamTest prepares its target once and
 * raises an event in the editor.
 */
#include "visuals/cameras/FollowCameras.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/core/scene_object.h"
#include "engine/platform/platform.h"
#include "engine/render/renderer.h"
#include "visuals/cameras/Euler.h"

void LookAtPoint(engine::Transform& t, const engine::Vector3& point) {
  const engine::Vector3 dir = point - t.position();
  const float len = glm::length(dir);
  // A zero length has no direction to divide out; the negated test also catches NaN.
  if (!(len > 0)) return;
  const engine::Vector3 f = dir / len;
  // Straight up or down: any horizontal axis serves as up.
  const engine::Vector3 up = std::abs(f.y) > 0.9999f ? engine::Vector3(0, 0, f.y > 0 ? -1 : 1) : engine::Vector3(0, 1, 0);
  // The view direction and up must not be parallel, or their cross product vanishes. The 0.9999
  // limit switches axes about 0.8 degrees from vertical.
  t.SetRotation(glm::quatLookAtLH(f, up));
}

void FloowCamera::Start() {
  if (engine::Transform* p = playerTransform.get()) {
    offset = transform()->position() - p->position();
    hasOffset_ = true;
  }
}

// A camera at (0, 5, -8) with the player at the origin keeps that offset, so a player at (3, 0, 2)
// puts it at (3, 5, -6). Exchanging the player later does not measure it again.
void FloowCamera::FixedUpdate() {
  engine::Transform* p = playerTransform.get();
  if (!p) return;
  if (!hasOffset_) {  // the player was set after the start
    offset = transform()->position() - p->position();
    hasOffset_ = true;
  }
  transform()->SetPosition(p->position() + offset);
}

void CamTool::LateUpdate() {
  engine::Transform* t = target.get();
  if (!t) return;
  // Angles are added axis by axis. With an unturned target, rota (0, 180, 0) and dis 5, the camera
  // sits at the target plus (0, 0, -5).
  q = cameras::FromEulerDegrees(cameras::EulerDegrees(t->rotation()) + rota);
  transform()->SetPosition(t->position() + q * engine::Vector3(0, 0, 1) * dis);
  // Comes after the move, because the direction is taken from the transform's current position.
  LookAtPoint(*transform(), t->position());
}

void CamTest::SetCameraPosParam(float d, float h) {
  _distance = d;
  _height = h;
}

void CamTest::Awake() {
  engine::SceneObject* o = engine::SceneObject::Find("_followTarget");
  if (!o) return;
  _followTarget = engine::Ref<engine::Transform>(o->transform());
  if (auto* r = o->GetComponent<engine::Renderer>()) {
    // Its own copy, so other users of the material keep their colour.
    auto m = r->sharedMaterial() ? std::make_shared<engine::Material>(*r->sharedMaterial())
                                 : std::make_shared<engine::Material>(nullptr);
    m->SetColor(engine::Color{1, 0, 0, 1});
    r->SetSharedMaterial(std::move(m));
  }
  o->transform()->localScale = {0.1f, 0.1f, 0.1f};
}

void CamTest::LateUpdate() {
  if (engine::Platform::IsEditor()) onDrawGizmos.Invoke();
}
