/*
 * Forwards the static queries to the current physics world and does the plane arithmetic itself.
 * Without an engine there is no world: rays hit nothing, SetGravity() does nothing and gravity()
 * gives the default.
 */
#include "engine/physics/physics.h"

#include <cmath>

#include "engine/physics/physics_world.h"

namespace engine {

bool Physics::Raycast(const Ray& ray, RaycastHit* hit, float maxDistance, int layerMask) {
  auto* w = PhysicsWorld::Current();
  return w && w->RayClosest(ray, maxDistance, layerMask, hit);
}

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit* hit, float maxDistance, int layerMask) {
  return Raycast(Ray{origin, direction}, hit, maxDistance, layerMask);
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int layerMask) {
  auto* w = PhysicsWorld::Current();
  return w ? w->RayAll(ray, maxDistance, layerMask) : std::vector<RaycastHit>{};
}

Vector3 Physics::gravity() {
  auto* w = PhysicsWorld::Current();
  return w ? w->gravity : Vector3(0, Rigidbody::kGravity, 0);
}

void Physics::SetGravity(const Vector3& g) {
  if (auto* w = PhysicsWorld::Current()) w->gravity = g;
}

Plane::Plane(const Vector3& inNormal, const Vector3& inPoint) {
  const float len = glm::length(inNormal);
  // A zero normal stays zero instead of becoming NaN; Raycast() then treats every ray as parallel.
  normal = len > 0 ? inNormal / len : Vector3(0);
  distance = -glm::dot(normal, inPoint);
}

Plane::Plane(const Vector3& inNormal, float d) {
  const float len = glm::length(inNormal);
  normal = len > 0 ? inNormal / len : Vector3(0);
  distance = d;
}

bool Plane::Raycast(const Ray& ray, float& enter) const {
  const float len = glm::length(ray.direction);
  if (!(len > 0) || !std::isfinite(len)) {
    enter = 0;
    return false;
  }
  const Vector3 dir = ray.direction / len;
  const float along = glm::dot(dir, normal);
  // Normal (0,1,0) through (0,2,0) has distance -2. A ray from (0,5,0) along (0,-2,0) gives along
  // = -1 and toPlane = -5 + 2 = -3, so enter = 3.
  const float toPlane = -glm::dot(ray.origin, normal) - distance;
  if (std::fabs(along) < 1e-7f || !std::isfinite(toPlane)) {
    enter = 0;
    return false;
  }
  enter = toPlane / along;
  return enter > 0;
}

}  // namespace engine
