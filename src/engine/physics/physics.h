// World queries: rays against every collider, filtered by layer masks, and planes.
#pragma once

#include <limits>
#include <vector>

#include "engine/physics/collider.h"

namespace engine {

class Physics {
 public:
  static constexpr int kIgnoreRaycastLayer = 2;
  static constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  // The nearest collider on the ray within maxDistance whose layer is in layerMask. A zero or
  // non-finite direction, a non-finite origin or a negative distance hit nothing.
  static bool Raycast(const Ray& ray, RaycastHit* hit = nullptr, float maxDistance = kInfinity,
                      int layerMask = kDefaultRaycastLayers);
  static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit* hit = nullptr,
                      float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers);
  // One hit per collider (its nearest), nearest first.
  static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                            int layerMask = kDefaultRaycastLayers);

  static Vector3 gravity();
  static void SetGravity(const Vector3& g);
};

// A plane through the points p with dot(normal, p) + distance = 0.
struct Plane {
  Vector3 normal{0, 1, 0};
  float distance = 0;
  Plane() = default;
  Plane(const Vector3& inNormal, const Vector3& inPoint);
  Plane(const Vector3& inNormal, float d);
  float GetDistanceToPoint(const Vector3& p) const { return glm::dot(normal, p) + distance; }
  bool GetSide(const Vector3& p) const { return GetDistanceToPoint(p) > 0; }
  // True when the ray meets the plane ahead of its origin; enter is the distance along the ray.
  // A ray parallel to the plane gives false with enter 0; a plane behind the ray false with the
  // negative distance, as callers use it to tell the two apart.
  bool Raycast(const Ray& ray, float& enter) const;
};

}  // namespace engine
