// Inside the physics module: the Bullet world behind colliders, rigid bodies and queries. One
// world serves the running engine; a new engine gets a fresh one.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "engine/core/object.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace engine {

// What a collider keeps in the world: its shape (rebuilt when its size or scale changes) and the
// static collision object it stands as when no rigid body carries it.
struct ColliderState {
  uint64_t world = 0;  // serial of the world it is registered with, 0 when none
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btTriangleIndexVertexArray> meshArrays;
  std::vector<btVector3> meshVertices;
  std::vector<int> meshIndices;
  std::vector<int> meshTriangleIds;  // source triangle of each kept triangle
  std::vector<float> key;            // the sizes the shape was built for
  const Mesh* meshSource = nullptr;
  bool dirty = true;
  bool valid = false;       // has a shape and a finite transform this pass
  bool inWorld = false;     // the static object is in the world
  btTransform local;        // shape offset from the object (centre, scaled)
  btCollisionObject object; // the static stand-in
  int version = 0;          // bumped when the shape is rebuilt
};

struct RigidbodyState {
  uint64_t world = 0;
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btEmptyShape> empty;
  Collider* shapeOf = nullptr;
  int shapeVersion = -1;
  Vector3 writtenPosition{0, 0, 0};
  Quaternion writtenRotation = IdentityRotation();
  bool written = false;
};

class PhysicsWorld {
 public:
  // The running engine's world, made on first use; null without an engine.
  static PhysicsWorld* Current();
  // The world with this serial if it still exists.
  static PhysicsWorld* WithSerial(uint64_t serial);
  ~PhysicsWorld();

  uint64_t serial() const { return serial_; }
  void Add(Collider* c);
  void Remove(Collider* c);
  void Add(Rigidbody* b);
  void Remove(Rigidbody* b);

  // Brings shapes and static objects in line with the scene.
  void SyncColliders();
  // One fixed step of dt seconds for every rigid body.
  void StepBodies(float dt);
  // Mouse events through the main camera, once per frame.
  void DispatchMouse();

  // Rays; the collider filter is null for the whole world.
  bool RayClosest(const Ray& ray, float maxDistance, int layerMask, RaycastHit* hit);
  std::vector<RaycastHit> RayAll(const Ray& ray, float maxDistance, int layerMask);
  bool RayOne(const Collider& c, const Ray& ray, float maxDistance, RaycastHit& hit);

  Vector3 gravity = {0, Rigidbody::kGravity, 0};

 private:
  PhysicsWorld(uint64_t engineSerial);
  bool UpdateShape(Collider& c);
  bool ClampRay(const Ray& ray, float maxDistance, btVector3& from, btVector3& to, float& length) const;
  void SyncBody(Rigidbody& b, float dt);
  void DetachBodiesUsing(const Collider* c);

  uint64_t serial_ = 0;
  uint64_t engine_ = 0;
  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btDbvtBroadphase> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;
  std::vector<Collider*> colliders_;
  std::vector<Rigidbody*> bodies_;
  Ref<Collider> hovered_, pressed_;
  bool inPass_ = false;
  bool wasHeld_ = false;
};

// The world's matrices and vectors, converted.
inline btVector3 ToBt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 FromBt(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion FromBt(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }

}  // namespace engine
