/*
 * Computes UI positions from the current anchors, so results hold before the next layout has run.
 * Reading and writing share AnchorReference, which makes them inverses of each other, and the
 * world versions climb the parent chain through UiLocalToWorld.
 */
#include "ui/views/UiPlacement.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/scene_object.h"

namespace ui {

using engine::Matrix4x4;
using engine::RectTransform;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

namespace {

// The point of the parent's rectangle that anchoredPosition is measured from, in parent space.
Vector2 AnchorReference(const RectTransform& r) {
  const Transform* p = r.parent();
  if (!p || !p->IsRect()) return {0, 0};
  auto pr = static_cast<const RectTransform*>(p)->rect();
  // A parent rectangle from x = -100 with width 200 and both anchors at 0.5 gives -100 + 200 * 0.5
  // = 0. When the anchors differ, the pivot picks the point between them.
  return Vector2(pr.x, pr.y) + Vector2(pr.width, pr.height) * (r.anchorMin + (r.anchorMax - r.anchorMin) * r.pivot);
}

}  // namespace

Vector3 UiLocalPosition(const Transform& t) {
  if (!t.IsRect()) return t.localPosition;
  auto& r = static_cast<const RectTransform&>(t);
  return Vector3(AnchorReference(r) + r.anchoredPosition, t.localPosition.z);
}

void SetUiLocalPosition(Transform& t, Vector3 local) {
  if (t.IsRect()) {
    auto& r = static_cast<RectTransform&>(t);
    r.anchoredPosition = Vector2(local) - AnchorReference(r);
  }
  // Written for rectangles too: anchoredPosition has no z, and UiLocalPosition takes z from here.
  t.localPosition = local;
}

Matrix4x4 UiLocalToWorld(const Transform& t) {
  Matrix4x4 local = glm::translate(Matrix4x4(1.0f), UiLocalPosition(t)) * glm::mat4_cast(t.localRotation) *
                    glm::scale(Matrix4x4(1.0f), t.localScale);
  if (const Transform* p = t.parent()) return UiLocalToWorld(*p) * local;
  return local;
}

Vector3 UiWorldPosition(const Transform& t) {
  // A transform's own rotation and scale do not move its origin, so the parent's matrix is enough.
  if (const Transform* p = t.parent()) return Vector3(UiLocalToWorld(*p) * Vector4(UiLocalPosition(t), 1.0f));
  return UiLocalPosition(t);
}

void SetUiWorldPosition(Transform& t, Vector3 world) {
  Vector3 local = world;
  // Needs a non-zero scale on each axis of every ancestor, or the matrix has no inverse.
  if (const Transform* p = t.parent()) local = Vector3(glm::inverse(UiLocalToWorld(*p)) * Vector4(world, 1.0f));
  SetUiLocalPosition(t, local);
}

}  // namespace ui
