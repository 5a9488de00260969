// Colliders: the shapes that raycasts hit and rigid bodies collide with. A collider belongs to the
// object's layer; queries take a layer mask. Shapes follow the object's transform (its world
// position, rotation and scale) at every query and physics step.
#pragma once

#include <memory>

#include "engine/assets/mesh.h"
#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"

namespace engine {

class Collider;
class Rigidbody;

struct RaycastHit {
  Vector3 point{0, 0, 0};
  Vector3 normal{0, 0, 0};  // faces the ray
  float distance = 0;       // from the ray's origin, in world units
  Collider* collider = nullptr;
  int triangleIndex = -1;  // the mesh collider's triangle (index into its triangle list), else -1
  Transform* transform() const;
  Rigidbody* rigidbody() const;
};

struct ColliderState;  // the physics world's record (physics_world.h)

class Collider : public Component {
 public:
  Collider();
  ~Collider() override;

  // A disabled collider is neither hit nor collided with.
  bool enabled = true;

  // The rigid body on the same object, or null.
  Rigidbody* attachedRigidbody() const;

  // A ray against this collider alone (layers ignored). A ray whose origin lies inside a convex
  // collider does not hit it. False for a degenerate ray or a collider not in the world.
  bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const;

  void Awake() override;
  void OnDestroy() override;

  ColliderState& state() const { return *state_; }
  // The shape's size or mesh changed: rebuild it at the next query or step.
  void MarkShapeDirty();

  enum class Kind { Box, Sphere, Capsule, Mesh };
  virtual Kind kind() const = 0;

 private:
  std::unique_ptr<ColliderState> state_;
};

class BoxCollider : public Collider {
 public:
  std::string_view TypeName() const override { return "BoxCollider"; }
  Kind kind() const override { return Kind::Box; }
  Vector3 center{0, 0, 0};
  Vector3 size{1, 1, 1};
};

class SphereCollider : public Collider {
 public:
  std::string_view TypeName() const override { return "SphereCollider"; }
  Kind kind() const override { return Kind::Sphere; }
  Vector3 center{0, 0, 0};
  float radius = 0.5f;  // scaled by the largest axis of the object's scale
};

class CapsuleCollider : public Collider {
 public:
  std::string_view TypeName() const override { return "CapsuleCollider"; }
  Kind kind() const override { return Kind::Capsule; }
  Vector3 center{0, 0, 0};
  float radius = 0.5f;
  float height = 2;  // end to end, caps included
  int direction = 1;  // axis of the height: 0 x, 1 y, 2 z
};

// A triangle mesh, static: rigid bodies collide with it but it never moves with one. Triangles
// with a zero area or a non-finite corner are left out; so are indices past the vertices.
class MeshCollider : public Collider {
 public:
  std::string_view TypeName() const override { return "MeshCollider"; }
  Kind kind() const override { return Kind::Mesh; }
  const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
  void SetSharedMesh(std::shared_ptr<Mesh> mesh) {
    mesh_ = std::move(mesh);
    MarkShapeDirty();
  }

 private:
  std::shared_ptr<Mesh> mesh_;
};

}  // namespace engine
