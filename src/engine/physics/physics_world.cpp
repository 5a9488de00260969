/*
 * Runs a Bullet world behind the engine's colliders and rigid bodies. Components register
 * themselves, and SyncColliders() brings shapes and transforms up to date before each ray query
 * and around each body sync. A collider is in Bullet either as its own static object or as the
 * child shape of a body, and the user pointer leads from both back to the Collider. StepBodies()
 * copies component state into Bullet, simulates one step and copies the result back. Mouse events
 * are found with a ray through the main camera. Serial numbers, not pointers, link components and
 * hooks to the world.
 */
#include "engine/physics/physics_world.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/physics/mouse_events.h"

namespace engine {

namespace {

// Never destroyed: colliders held in other statics may still ask for it during exit.
std::unique_ptr<PhysicsWorld>& Slot() {
  static auto* world = new std::unique_ptr<PhysicsWorld>();
  return *world;
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Quaternion& q) { return std::isfinite(q.w) && Finite(Vector3(q.x, q.y, q.z)); }


bool LayerIn(const Collider& c, int mask) {
  const int layer = c.sceneObject() ? c.sceneObject()->layer() : 0;
  // The range test comes first because a shift by a negative amount or by 32 and more is
  // undefined. With mask ~(1 << 2), layer 2 gives 0 and layer 3 gives 1. A collider without an
  // object counts as layer 0.
  return layer >= 0 && layer < 32 && ((static_cast<unsigned>(mask) >> layer) & 1u);
}

Collider* ColliderOf(const btCollisionObject* o) { return o ? static_cast<Collider*>(o->getUserPointer()) : nullptr; }

// Rays keep to colliders in the mask (or to one collider).
struct RayFilter {
  // Used only while `only` is null; -1 has all bits set and so lets in layers 0 to 31.
  int mask = -1;
  const Collider* only = nullptr;
  bool Accepts(const btBroadphaseProxy* proxy) const {
    auto* c = ColliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    // A body without a collider has a null user pointer, so rays ignore it.
    if (!c) return false;
    return only ? c == only : LayerIn(*c, mask);
  }
};

struct ClosestCallback : btCollisionWorld::ClosestRayResultCallback {
  RayFilter filter;
  int triangle = -1;
  ClosestCallback(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {
    // Selects Bullet's GJK ray test for convex shapes. AllCallback sets the same flag, so both
    // passes of RayClosest() measure hits in the same way.
    m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.Accepts(proxy); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    // Bullet reports a hit here only when it is nearer than the last, so the index left at the end
    // belongs to the closest one.
    triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
  }
};

// Every collider on the ray, each at its nearest hit.
struct AllCallback : btCollisionWorld::RayResultCallback {
  struct Found {
    const btCollisionObject* object;
    btScalar fraction;
    btVector3 normal;
    int triangle;
  };
  RayFilter filter;
  std::vector<Found> found;
  // Position in found of each object seen. Bullet can report one object many times, for instance
  // once for each mesh triangle the ray crosses, and only the smallest fraction is kept.
  std::unordered_map<const btCollisionObject*, size_t> index;
  AllCallback() { m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest; }
  bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.Accepts(proxy); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    m_collisionObject = r.m_collisionObject;
    // The normal may come in the object's local space; only the rotation is applied, since a
    // direction has no position.
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    int tri = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    auto [it, fresh] = index.try_emplace(r.m_collisionObject, found.size());
    if (fresh) found.push_back({r.m_collisionObject, r.m_hitFraction, n, tri});
    else if (r.m_hitFraction < found[it->second].fraction) found[it->second] = {r.m_collisionObject, r.m_hitFraction, n, tri};
    return m_closestHitFraction;  // keep looking along the whole ray
  }
};

// What scripts get: a normal of unit length facing the ray.
RaycastHit MakeHit(const Collider* c, const btVector3& from, const btVector3& to, btScalar fraction, btVector3 normal,
                   int triangle, float length) {
  // The fraction runs from 0 at from to 1 at to, so a fraction of 0.25 on a ray of length 40 is a
  // distance of 10. The length must be the one ClampRay() returned for these same two points, not
  // the caller's maxDistance.
  RaycastHit hit;
  hit.collider = const_cast<Collider*>(c);
  hit.point = FromBt(from.lerp(to, fraction));
  hit.distance = static_cast<float>(fraction) * length;
  Vector3 n = FromBt(normal);
  float len = glm::length(n);
  if (len > 0) n /= len;
  const Vector3 dir = FromBt(to - from);
  if (glm::dot(n, dir) > 0) n = -n;
  hit.normal = n;
  const auto& ids = c->state().meshTriangleIds;
  // Bullet counts only the triangles that were kept, so its index is translated to the mesh's own.
  // Colliders of other kinds have an empty table and get -1, even if Bullet reports an index for
  // them.
  hit.triangleIndex = (triangle >= 0 && static_cast<size_t>(triangle) < ids.size()) ? ids[static_cast<size_t>(triangle)] : -1;
  return hit;
}

// A convex collider does not stop a ray that starts inside it.
bool StartsInside(const Collider& c, const btVector3& from) {
  const ColliderState& s = c.state();
  if (c.kind() == Collider::Kind::Mesh || !s.shape) return false;
  // The object's transform is refreshed by UpdateShape() even while a body carries the collider,
  // so this test holds in both cases. A point exactly on the surface counts as outside.
  const btVector3 local = s.object.getWorldTransform().invXform(from);
  switch (c.kind()) {
    case Collider::Kind::Box: {
      auto* box = static_cast<const btBoxShape*>(s.shape.get());
      btVector3 h = box->getHalfExtentsWithMargin();
      return std::fabs(local.x()) < h.x() && std::fabs(local.y()) < h.y() && std::fabs(local.z()) < h.z();
    }
    case Collider::Kind::Sphere:
      return local.length() < static_cast<const btSphereShape*>(s.shape.get())->getRadius();
    case Collider::Kind::Capsule: {
      auto* cap = static_cast<const btCapsuleShape*>(s.shape.get());
      const int up = cap->getUpAxis();
      const btScalar half = cap->getHalfHeight();
      btVector3 axisPoint(0, 0, 0);
      // The nearest point on the capsule's inner segment: with half = 2 and a local height of 5
      // the axis point is at 2, and the remaining distance is compared with the radius. Between
      // the ends only the distance across the axis counts.
      axisPoint[up] = std::clamp(local[up], -half, half);
      return (local - axisPoint).length() < cap->getRadius();
    }
    default: return false;
  }
}

}  // namespace

// ---- world life

PhysicsWorld* PhysicsWorld::Current() {
  // Creates the world on first use, and again when the running engine is another one than the
  // world was made for. The old world is destroyed first, which clears the serials in its
  // components; they do not move to the new world by themselves.
  Engine* e = Engine::Current();
  if (!e) return nullptr;
  auto& slot = Slot();
  if (!slot || slot->engine_ != e->serial()) {
    slot.reset();
    slot.reset(new PhysicsWorld(e->serial()));
    const uint64_t serial = slot->serial_;
    // The hooks capture the serial, not the world's address. If the world has been replaced by the
    // time a hook runs, WithSerial() gives null and the hook does nothing.
    e->AddHook(Phase::FixedUpdate, [serial] {
      Engine* eng = Engine::Current();
      if (auto* w = WithSerial(serial); w && eng) w->StepBodies(static_cast<float>(eng->time().fixedDeltaTime));
    });
    e->AddHook(Phase::Input, [serial] {
      if (auto* w = WithSerial(serial)) w->DispatchMouse();
    });
  }
  return slot.get();
}

PhysicsWorld* PhysicsWorld::WithSerial(uint64_t serial) {
  auto& slot = Slot();
  // Serials start at 1, so 0 marks a component that belongs to no world.
  return (serial != 0 && slot && slot->serial_ == serial) ? slot.get() : nullptr;
}

PhysicsWorld::PhysicsWorld(uint64_t engineSerial) : engine_(engineSerial) {
  static uint64_t next = 1;
  serial_ = next++;
  // Each Bullet object keeps plain pointers to the ones passed to it, so they are built in this
  // order and must outlive world_.
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get());
  world_->setGravity(ToBt(gravity));
}

PhysicsWorld::~PhysicsWorld() {
  // The components live on after the world. Clearing their serial makes their later removal calls
  // find no world, instead of reaching into this one.
  for (Rigidbody* b : bodies_) {
    RigidbodyState& s = b->state();
    if (s.body) world_->removeRigidBody(s.body.get());
    s.world = 0;
  }
  for (Collider* c : colliders_) {
    ColliderState& s = c->state();
    if (s.inWorld) world_->removeCollisionObject(&s.object);
    s.inWorld = false;
    s.world = 0;
  }
}

void PhysicsWorld::Add(Collider* c) {
  // Adding twice is harmless. Setting dirty forces a fresh shape at the next sync; until then the
  // collider is only listed and not yet in Bullet.
  if (c->state().world == serial_) return;
  c->state().world = serial_;
  c->state().dirty = true;
  colliders_.push_back(c);
}

void PhysicsWorld::Remove(Collider* c) {
  ColliderState& s = c->state();
  // A second call, from the destructor after OnDestroy(), stops here. Otherwise the object leaves
  // Bullet, bodies let go of its shape, and the mouse state drops the collider so that it gets no
  // further events.
  if (s.world != serial_) return;
  if (s.inWorld) world_->removeCollisionObject(&s.object);
  s.inWorld = false;
  s.world = 0;
  std::erase(colliders_, c);
  DetachBodiesUsing(c);
  if (hovered_.get() == c) hovered_.reset();
  if (pressed_.get() == c) pressed_.reset();
}

void PhysicsWorld::DetachBodiesUsing(const Collider* c) {
  // The body's compound points at the collider's shape: out of the world before that shape goes.
  for (Rigidbody* b : bodies_) {
    RigidbodyState& s = b->state();
    if (s.shapeOf != c) continue;
    if (s.body) {
      if (s.body->isInWorld()) world_->removeRigidBody(s.body.get());
      // A Bullet body needs some shape at all times, so an empty one stands in. With shapeOf null
      // and the version at -1, the next SyncBody() builds a new compound if a valid collider is
      // found and puts the body back into the world.
      if (!s.empty) s.empty = std::make_unique<btEmptyShape>();
      s.body->setCollisionShape(s.empty.get());
      s.body->setUserPointer(nullptr);
    }
    s.compound.reset();
    s.shapeOf = nullptr;
    s.shapeVersion = -1;
  }
}

void PhysicsWorld::Add(Rigidbody* b) {
  if (b->state().world == serial_) return;
  b->state().world = serial_;
  bodies_.push_back(b);
}

void PhysicsWorld::Remove(Rigidbody* b) {
  RigidbodyState& s = b->state();
  if (s.world != serial_) return;
  // The order matters: Bullet's world points at the body and the body at the compound, so each is
  // released only after the one that points at it.
  if (s.body) world_->removeRigidBody(s.body.get());
  s.body.reset();
  s.compound.reset();
  s.shapeOf = nullptr;
  s.world = 0;
  std::erase(bodies_, b);
}

// ---- shapes

bool PhysicsWorld::UpdateShape(Collider& c) {
  // Brings the shape and transform up to date and returns whether the collider can take part. The
  // key holds the scaled dimensions; only a changed key or the dirty flag causes a rebuild, so a
  // collider that merely moves keeps its shape. Non-finite values return false before anything is
  // touched, and SyncColliders() then takes the collider out.
  ColliderState& s = c.state();
  Transform* t = c.transform();
  const Vector3 pos = t->position(), scale = t->lossyScale();
  const Quaternion rot = t->rotation();
  if (!Finite(pos) || !Finite(rot) || !Finite(scale)) return false;
  const Vector3 a = glm::abs(scale);

  std::vector<float> key;
  Vector3 center(0);
  switch (c.kind()) {
    case Collider::Kind::Box: {
      auto& b = static_cast<BoxCollider&>(c);
      // Absolute values, so mirrored objects work: size (2,1,1) with scale (-1,2,1) gives half
      // extents (1, 1, 0.5).
      Vector3 half = glm::abs(b.size * scale) * 0.5f;
      key = {half.x, half.y, half.z};
      center = b.center;
      break;
    }
    case Collider::Kind::Sphere: {
      auto& sp = static_cast<SphereCollider&>(c);
      key = {std::fabs(sp.radius) * std::max({a.x, a.y, a.z})};
      center = sp.center;
      break;
    }
    case Collider::Kind::Capsule: {
      auto& cap = static_cast<CapsuleCollider&>(c);
      const int dir = (cap.direction >= 0 && cap.direction <= 2) ? cap.direction : 1;
      float across = 0;
      for (int i = 0; i < 3; ++i)
        if (i != dir) across = std::max(across, a[i]);
      const float r = std::fabs(cap.radius) * across;
      // The height is never less than the two caps. Radius 0.5, height 2 and direction 1 under
      // scale (2,3,1) give across = 2, r = 1 and h = 6; with height 0.1 it would be h = 2, a
      // sphere.
      const float h = std::max(std::fabs(cap.height) * a[dir], 2 * r);
      key = {r, h, static_cast<float>(dir)};
      center = cap.center;
      break;
    }
    case Collider::Kind::Mesh: {
      auto& m = static_cast<MeshCollider&>(c);
      const Mesh* mesh = m.sharedMesh().get();
      size_t indices = 0;
      if (mesh)
        for (const auto& sub : mesh->subMeshes()) indices += sub.indices.size();
      // The scale keeps its sign here because it is multiplied into the vertices. Only counts
      // stand for the contents, so an edit that moves vertices but keeps the counts needs
      // MarkShapeDirty().
      key = {scale.x, scale.y, scale.z, mesh ? static_cast<float>(mesh->vertexCount()) : -1.0f, static_cast<float>(indices)};
      if (mesh != s.meshSource) s.dirty = true;
      break;
    }
  }
  for (float k : key)
    if (!std::isfinite(k)) return false;

  if (s.dirty || key != s.key) {
    // Everything that points at the old shape lets go before it is freed: first the bodies'
    // compounds, then the static object in the world. The shape in turn goes before the mesh
    // arrays it reads.
    DetachBodiesUsing(&c);
    if (s.inWorld) world_->removeCollisionObject(&s.object);
    s.inWorld = false;
    s.shape.reset();
    s.meshArrays.reset();
    s.meshTriangleIds.clear();
    s.key = key;
    s.dirty = false;
    ++s.version;
    switch (c.kind()) {
      case Collider::Kind::Box: {
        const float minHalf = std::min({key[0], key[1], key[2]});
        // Only a box with no extent on all three axes is left without a shape; a flat one, such as
        // (1, 0, 1), still gets one.
        if (key[0] <= 0 && key[1] <= 0 && key[2] <= 0) break;
        // The margin rounds the edges; keep it small so rays meet the faces where they are.
        auto box = std::make_unique<btBoxShape>(btVector3(key[0], key[1], key[2]));
        // A half extent of 0.5 gives the cap of 0.004; a thin box of 0.01 gives 0.0025, so the
        // margin never outgrows the box.
        box->setMargin(std::min(0.004f, minHalf * 0.25f));
        s.shape = std::move(box);
        break;
      }
      case Collider::Kind::Sphere:
        if (key[0] > 0) s.shape = std::make_unique<btSphereShape>(key[0]);
        break;
      case Collider::Kind::Capsule: {
        // Bullet wants the length between the cap centres, not the full height: r = 1 and h = 6
        // give 4.
        const float r = key[0], cyl = key[1] - 2 * key[0];
        if (r <= 0) break;
        const int dir = static_cast<int>(key[2]);
        if (dir == 0) s.shape = std::make_unique<btCapsuleShapeX>(r, cyl);
        else if (dir == 2) s.shape = std::make_unique<btCapsuleShapeZ>(r, cyl);
        else s.shape = std::make_unique<btCapsuleShape>(r, cyl);
        break;
      }
      case Collider::Kind::Mesh: {
        auto& m = static_cast<MeshCollider&>(c);
        const Mesh* mesh = m.sharedMesh().get();
        s.meshSource = mesh;
        s.meshVertices.clear();
        s.meshIndices.clear();
        if (!mesh) break;
        const auto& verts = mesh->vertices();
        s.meshVertices.reserve(verts.size());
        // The scale is baked into the vertices, so the object's transform holds only rotation and
        // position.
        for (const auto& v : verts) s.meshVertices.push_back(ToBt(v * scale));
        int source = 0;
        for (int sub = 0; sub < mesh->subMeshCount(); ++sub) {
          const std::vector<uint32_t> tris = mesh->GetTriangles(sub);
          // source counts skipped triangles too and runs on across submeshes. If the second of
          // three is dropped, the ids are {0, 2} and Bullet's triangle 1 is reported as 2.
          // Leftover indices that make no full triangle are ignored.
          for (size_t i = 0; i + 2 < tris.size(); i += 3, ++source) {
            const uint32_t i0 = tris[i], i1 = tris[i + 1], i2 = tris[i + 2];
            if (i0 >= verts.size() || i1 >= verts.size() || i2 >= verts.size()) continue;
            const btVector3 &p0 = s.meshVertices[i0], &p1 = s.meshVertices[i1], &p2 = s.meshVertices[i2];
            if (!Finite(FromBt(p0)) || !Finite(FromBt(p1)) || !Finite(FromBt(p2))) continue;
            const btVector3 n = (p1 - p0).cross(p2 - p0);
            // The cross product is twice the triangle's area, so areas up to about 5e-11 are
            // dropped. The negated comparison also catches NaN.
            if (!(n.length2() > 1e-20f) || !std::isfinite(n.length2())) continue;
            s.meshIndices.insert(s.meshIndices.end(), {static_cast<int>(i0), static_cast<int>(i1), static_cast<int>(i2)});
            s.meshTriangleIds.push_back(source);
          }
        }
        if (s.meshTriangleIds.empty()) break;
        // Bullet reads the vertices and indices in place and does not copy them. Both vectors must
        // stay unchanged for as long as this shape exists.
        s.meshArrays = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(s.meshTriangleIds.size()), s.meshIndices.data(), static_cast<int>(3 * sizeof(int)),
            static_cast<int>(s.meshVertices.size()), const_cast<btScalar*>(&s.meshVertices[0][0]),
            static_cast<int>(sizeof(btVector3)));
        s.shape = std::make_unique<btBvhTriangleMeshShape>(s.meshArrays.get(), true);
        break;
      }
    }
    if (s.shape) {
      s.object.setCollisionShape(s.shape.get());
      s.object.setUserPointer(&c);
      s.object.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    }
  }
  if (!s.shape) return false;
  // The centre is given in the object's unscaled space: centre (1,0,0) with scale (2,1,1) puts the
  // shape 2 units along the object's own x axis. Meshes have no centre.
  const Vector3 offset = c.kind() == Collider::Kind::Mesh ? Vector3(0) : center * scale;
  s.local = btTransform(btQuaternion::getIdentity(), ToBt(offset));
  s.object.setWorldTransform(btTransform(ToBt(rot), ToBt(pos)) * s.local);
  return true;
}

void PhysicsWorld::SyncColliders() {
  // Decides for each collider whether it stands in Bullet as a static object, is carried by a
  // body, or is absent. It never adds both forms at once, so a ray cannot meet the same collider
  // twice. Mesh colliders are always static, even on an object with a rigid body.
  for (Collider* c : colliders_) {
    ColliderState& s = c->state();
    const bool active = c->enabled && c->sceneObject() && c->isActiveAndEnabled();
    s.valid = active && UpdateShape(*c);
    // A collider carried by a body in the world moves with it; until then it stands alone.
    bool carried = false;
    if (s.valid && c->kind() != Collider::Kind::Mesh) {
      Rigidbody* rb = c->sceneObject()->GetComponent<Rigidbody>();
      RigidbodyState* bs = rb && rb->state().world == serial_ ? &rb->state() : nullptr;
      carried = bs && bs->body && bs->body->isInWorld();
      if (carried && bs->shapeOf == c && rb->transform()) {
        // Moved by a script since the last step: queries see it where it is now.
        const Vector3 pos = rb->transform()->position();
        const Quaternion rot = rb->transform()->rotation();
        if (Finite(pos) && Finite(rot) && (pos != bs->writtenPosition || rot != bs->writtenRotation)) {
          bs->body->setWorldTransform(btTransform(ToBt(rot), ToBt(pos)));
          world_->updateSingleAabb(bs->body.get());
        }
      }
    }
    const bool wantStatic = s.valid && !carried;
    if (wantStatic && !s.inWorld) {
      // Static objects are set to meet everything except each other, which saves pairs that could
      // never move.
      world_->addCollisionObject(&s.object, btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
      s.inWorld = true;
    } else if (!wantStatic && s.inWorld) {
      world_->removeCollisionObject(&s.object);
      s.inWorld = false;
    }
    if (s.inWorld) world_->updateSingleAabb(&s.object);
  }
}

// ---- rigid bodies

void PhysicsWorld::SyncBody(Rigidbody& b, float dt) {
  RigidbodyState& s = b.state();
  Transform* t = b.transform();
  const bool active = t && b.isActiveAndEnabled();
  const Vector3 pos = t ? t->position() : Vector3(0);
  const Quaternion rot = t ? t->rotation() : IdentityRotation();
  if (!active || !Finite(pos) || !Finite(rot)) {
    // An inactive body leaves the simulation but keeps its Bullet object, so enabling it again
    // only has to add it back.
    if (s.body && s.body->isInWorld()) world_->removeRigidBody(s.body.get());
    return;
  }
  Collider* shapeOf = nullptr;
  for (Collider* c : colliders_)
    if (c->sceneObject() == b.sceneObject() && c->kind() != Collider::Kind::Mesh && c->state().valid) {
      shapeOf = c;
      break;
    }
  const int version = shapeOf ? shapeOf->state().version : 0;
  // The version catches a collider that is the same but has rebuilt its shape, in which case the
  // old compound would hold a freed pointer.
  if (!s.body || shapeOf != s.shapeOf || version != s.shapeVersion) {
    if (s.body && s.body->isInWorld()) world_->removeRigidBody(s.body.get());
    btCollisionShape* shape;
    if (shapeOf) {
      // The compound carries the collider's offset, so the body's origin stays at the object's
      // position and the transform can be copied back without correction.
      auto compound = std::make_unique<btCompoundShape>(false, 1);
      compound->addChildShape(shapeOf->state().local, shapeOf->state().shape.get());
      s.compound = std::move(compound);
      shape = s.compound.get();
    } else {
      if (!s.empty) s.empty = std::make_unique<btEmptyShape>();
      s.compound.reset();
      shape = s.empty.get();
    }
    if (!s.body) {
      btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shape);
      s.body = std::make_unique<btRigidBody>(info);
      // The body never falls asleep, since scripts may change its velocity or transform before any
      // step. World gravity is switched off because each body gets its own below, according to
      // useGravity.
      s.body->setActivationState(DISABLE_DEACTIVATION);
      s.body->setFlags(s.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    } else {
      s.body->setCollisionShape(shape);
    }
    s.body->setUserPointer(shapeOf);
    s.shapeOf = shapeOf;
    s.shapeVersion = version;
    s.written = false;
  }
  btRigidBody& body = *s.body;
  if (!body.isInWorld()) {
    // Without a collider the body moves but touches nothing.
    const int mask = shapeOf ? btBroadphaseProxy::AllFilter : 0;
    world_->addRigidBody(&body, btBroadphaseProxy::DefaultFilter, mask);
    s.written = false;
  }

  // Equal to what the last step wrote means that no script moved the object, so Bullet keeps its
  // own transform. Otherwise both transforms are set, which makes the change a jump and not a
  // movement from the old place.
  if (!s.written || pos != s.writtenPosition || rot != s.writtenRotation) {
    const btTransform moved(ToBt(rot), ToBt(pos));
    body.setWorldTransform(moved);
    body.setInterpolationWorldTransform(moved);
  }

  if (b.isKinematic) {
    body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Mass 0 means immovable to Bullet: other bodies are pushed but never push this one. As
    // written stays false, its transform is taken from the object again at every step.
    body.setMassProps(0, btVector3(0, 0, 0));
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    b.TakePendingAcceleration();
    s.written = false;
    return;
  }
  body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
  const float m = b.mass > 0 ? b.mass : 1.0f;
  btVector3 inertia(0, 0, 0);
  if (shapeOf) body.getCollisionShape()->calculateLocalInertia(m, inertia);
  body.setMassProps(m, inertia);
  body.updateInertiaTensor();
  // Bullet's own damping is off so that drag is not applied twice.
  body.setDamping(0, 0);
  body.setGravity(b.useGravity ? ToBt(gravity) : btVector3(0, 0, 0));
  const RigidbodyConstraints k = b.constraints();
  body.setLinearFactor(btVector3(HasFlag(k, RigidbodyConstraints::FreezePositionX) ? 0 : 1,
                                 HasFlag(k, RigidbodyConstraints::FreezePositionY) ? 0 : 1,
                                 HasFlag(k, RigidbodyConstraints::FreezePositionZ) ? 0 : 1));
  body.setAngularFactor(btVector3(HasFlag(k, RigidbodyConstraints::FreezeRotationX) ? 0 : 1,
                                  HasFlag(k, RigidbodyConstraints::FreezeRotationY) ? 0 : 1,
                                  HasFlag(k, RigidbodyConstraints::FreezeRotationZ) ? 0 : 1));
  b.ApplyFreezes();
  // Drag is implicit damping, stable for any value and step.
  Vector3 v = b.velocity / (1.0f + std::max(0.0f, b.drag) * dt);
  Vector3 w = b.angularVelocity / (1.0f + std::max(0.0f, b.angularDrag) * dt);
  if (!Finite(v)) v = Vector3(0);
  if (!Finite(w)) w = Vector3(0);
  body.setLinearVelocity(ToBt(v));
  body.setAngularVelocity(ToBt(w));
  body.clearForces();
  const Vector3 a = b.TakePendingAcceleration();
  // The acceleration is multiplied by the mass because Bullet divides forces by it; the resulting
  // change of speed is the same for light and heavy bodies.
  if (Finite(a)) body.applyCentralForce(ToBt(a * m));
}

void PhysicsWorld::StepBodies(float dt) {
  // Zero, negative and NaN steps are refused, as is a call made while a step is already running.
  if (!(dt > 0) || inPass_) return;
  inPass_ = true;
  // Needed before the bodies: SyncBody() picks only colliders already marked valid and takes their
  // shape, offset and version.
  SyncColliders();
  // A copy: nothing below adds or removes bodies, but keep the loop safe from it anyway.
  const std::vector<Rigidbody*> bodies = bodies_;
  for (Rigidbody* b : bodies) SyncBody(*b, dt);
  SyncColliders();  // colliders now carried by bodies leave the static set
  // With 0 substeps Bullet takes exactly one step of dt, instead of dividing the time into fixed
  // steps of its own and interpolating.
  world_->stepSimulation(dt, 0);
  for (Rigidbody* b : bodies) {
    RigidbodyState& s = b->state();
    if (!s.body || !s.body->isInWorld() || b->isKinematic) continue;
    b->velocity = FromBt(s.body->getLinearVelocity());
    b->angularVelocity = FromBt(s.body->getAngularVelocity());
    b->ApplyFreezes();
    const btTransform& moved = s.body->getWorldTransform();
    Transform* t = b->transform();
    t->SetPosition(FromBt(moved.getOrigin()));
    t->SetRotation(glm::normalize(FromBt(moved.getRotation())));
    // Read back from the Transform and not taken from Bullet, because SyncBody() compares with
    // what the Transform returns. A value rounded on the way would otherwise look like a script's
    // move at the next step.
    s.writtenPosition = t->position();
    s.writtenRotation = t->rotation();
    s.written = true;
  }
  inPass_ = false;
}

// ---- rays

bool PhysicsWorld::ClampRay(const Ray& ray, float maxDistance, btVector3& from, btVector3& to, float& length) const {
  if (!Finite(ray.origin) || !Finite(ray.direction) || std::isnan(maxDistance) || maxDistance <= 0) return false;
  // The sum is done in double: a direction of (1e20, 0, 0) has the square 1e40, which overflows a
  // float, yet it still gives a proper unit vector.
  const double dl = std::sqrt(double(ray.direction.x) * ray.direction.x + double(ray.direction.y) * ray.direction.y +
                              double(ray.direction.z) * ray.direction.z);
  if (!(dl > 1e-12) || !std::isfinite(dl)) return false;
  const Vector3 dir = Vector3(glm::dvec3(ray.direction) / dl);
  // An endless ray ends just past everything there is, so the hit fraction keeps its precision.
  btVector3 lo, hi;
  broadphase_->getBroadphaseAabb(lo, hi);
  if (world_->getNumCollisionObjects() == 0) return false;
  float reach = 0;
  for (int i = 0; i < 8; ++i) {
    Vector3 corner((i & 1) ? hi.x() : lo.x(), (i & 2) ? hi.y() : lo.y(), (i & 4) ? hi.z() : lo.z());
    // The farthest corner of the box around all objects bounds every possible hit. If it is 50
    // units away, an infinite ray becomes 51 long, while a maxDistance of 10 stays 10.
    reach = std::max(reach, glm::length(corner - ray.origin));
  }
  length = std::min(maxDistance, reach + 1.0f);
  if (!std::isfinite(length)) return false;
  from = ToBt(ray.origin);
  to = ToBt(ray.origin + dir * length);
  return true;
}

bool PhysicsWorld::RayClosest(const Ray& ray, float maxDistance, int layerMask, RaycastHit* hit) {
  // Comes before ClampRay(), which measures the ray against the bounds that this call updates.
  SyncColliders();
  btVector3 from, to;
  float length;
  if (!ClampRay(ray, maxDistance, from, to, length)) return false;
  ClosestCallback cb(from, to);
  cb.filter.mask = layerMask;
  world_->rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  const Collider* c = ColliderOf(cb.m_collisionObject);
  if (!StartsInside(*c, from)) {
    if (hit) *hit = MakeHit(c, from, to, cb.m_closestHitFraction, cb.m_hitNormalWorld, cb.triangle, length);
    return true;
  }
  // Rays from inside a convex collider pass through it: the nearest of the others.
  AllCallback all;
  // The first pass can hide a valid hit, as Bullet stops looking beyond the nearest one. This
  // second pass gathers all colliders and is paid for only when the ray starts inside the nearest.
  all.filter.mask = layerMask;
  world_->rayTest(from, to, all);
  const AllCallback::Found* best = nullptr;
  for (const auto& f : all.found)
    if (!StartsInside(*ColliderOf(f.object), from) && (!best || f.fraction < best->fraction)) best = &f;
  if (!best) return false;
  if (hit) *hit = MakeHit(ColliderOf(best->object), from, to, best->fraction, best->normal, best->triangle, length);
  return true;
}

std::vector<RaycastHit> PhysicsWorld::RayAll(const Ray& ray, float maxDistance, int layerMask) {
  SyncColliders();
  std::vector<RaycastHit> hits;
  btVector3 from, to;
  float length;
  if (!ClampRay(ray, maxDistance, from, to, length)) return hits;
  AllCallback all;
  all.filter.mask = layerMask;
  world_->rayTest(from, to, all);
  for (const auto& f : all.found) {
    const Collider* c = ColliderOf(f.object);
    if (StartsInside(*c, from)) continue;
    hits.push_back(MakeHit(c, from, to, f.fraction, f.normal, f.triangle, length));
  }
  std::stable_sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) {
    // Equal distances are ordered by instance id, so the result does not depend on the order in
    // which Bullet visits objects.
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.collider->GetInstanceID() < b.collider->GetInstanceID();
  });
  return hits;
}

bool PhysicsWorld::RayOne(const Collider& c, const Ray& ray, float maxDistance, RaycastHit& hit) {
  // All colliders are synced, not just this one, because ClampRay() needs the bounds of the whole
  // world.
  SyncColliders();
  const ColliderState& s = c.state();
  if (!s.valid || !s.shape) return false;
  btVector3 from, to;
  float length;
  if (!ClampRay(ray, maxDistance, from, to, length)) return false;
  if (StartsInside(c, from)) return false;
  ClosestCallback cb(from, to);
  cb.filter.only = &c;
  const btCollisionObject* obj = &s.object;
  btTransform world = s.object.getWorldTransform();
  if (!s.inWorld) {
    // Carried by a rigid body: the body's transform with the collider's offset.
    if (Rigidbody* rb = c.attachedRigidbody(); rb && rb->state().body) {
      // While carried, the collider's own object is not in the world. Body and offset together
      // give the place where the shape is simulated.
      obj = rb->state().body.get();
      world = rb->state().body->getWorldTransform() * s.local;
    }
  }
  btCollisionObjectWrapper wrap(nullptr, s.shape.get(), obj, world, -1, -1);
  // Tests this one shape directly, without the broadphase, so the result is not affected by nearer
  // colliders.
  btCollisionWorld::rayTestSingleInternal(btTransform(btQuaternion::getIdentity(), from),
                                          btTransform(btQuaternion::getIdentity(), to), &wrap, cb);
  if (!cb.hasHit()) return false;
  hit = MakeHit(&c, from, to, cb.m_closestHitFraction, cb.m_hitNormalWorld, cb.triangle, length);
  return true;
}

// ---- mouse events

namespace {

void Send(Collider* c, void (MouseHandler::*event)()) {
  if (!c || !c->sceneObject()) return;
  // The targets are gathered before any handler runs, since a handler may change the object's
  // component list. Each one is checked again just before its call, as an earlier handler may have
  // destroyed or disabled it.
  std::vector<Ref<Component>> targets;
  for (const auto& comp : c->sceneObject()->components())
    if (dynamic_cast<MouseHandler*>(comp.get())) targets.emplace_back(comp);
  for (const auto& ref : targets) {
    Component* comp = ref.get();
    if (!comp || !comp->isActiveAndEnabled()) continue;
    (dynamic_cast<MouseHandler*>(comp)->*event)();
  }
}

}  // namespace

void PhysicsWorld::DispatchMouse() {
  Collider* over = nullptr;
  if (Camera* cam = Camera::main(); cam && !colliders_.empty()) {
    const Vector3 m = Input::mousePosition();
    const Ray ray = cam->ScreenPointToRay(Vector3(m.x, m.y, 0));
    RaycastHit hit;
    // Both masks must allow the layer: what the camera does not draw gets no events, nor does the
    // ignore-raycast layer.
    if (RayClosest(ray, cam->farClipPlane, cam->cullingMask & Physics::kDefaultRaycastLayers, &hit)) over = hit.collider;
  }
  Ref<Collider> now(over);
  if (hovered_.get() != over) {
    Collider* old = hovered_.get();
    // Updated before the events go out, and exit comes before enter. The new collider is held
    // through a Ref and looked up again, because the exit handler may have destroyed it.
    hovered_ = now;
    if (old) Send(old, &MouseHandler::OnMouseExit);
    if (Collider* entered = now.get()) Send(entered, &MouseHandler::OnMouseEnter);
  }
  if (Collider* h = hovered_.get()) Send(h, &MouseHandler::OnMouseOver);
  // Edges from the button's state frame to frame, so input fed between frames counts too.
  const bool held = Input::GetMouseButton(0);
  // The input's own edge flags are included as well, so a press and release within one frame gives
  // both down and up, in that order, even though held is false in both frames.
  const bool down = (held && !wasHeld_) || Input::GetMouseButtonDown(0);
  const bool up = (!held && wasHeld_) || Input::GetMouseButtonUp(0);
  wasHeld_ = held;
  // Dragging starts the frame after the press and goes to the collider that was pressed, wherever
  // the pointer is now.
  if (Collider* p = pressed_.get(); p && held && !down) Send(p, &MouseHandler::OnMouseDrag);
  if (down) {
    pressed_ = Ref<Collider>(hovered_.get());
    if (Collider* p = pressed_.get()) Send(p, &MouseHandler::OnMouseDown);
  }
  if (up) {
    Collider* p = pressed_.get();
    // Cleared before the handlers run, so the press is over whatever they do. Pressed on A and
    // released over B, A gets OnMouseUp but not OnMouseUpAsButton, and B gets neither.
    pressed_.reset();
    if (p) {
      Send(p, &MouseHandler::OnMouseUp);
      if (hovered_.get() == p) Send(p, &MouseHandler::OnMouseUpAsButton);
    }
  }
}

}  // namespace engine
