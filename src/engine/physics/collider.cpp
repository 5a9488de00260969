/*
 * Ties a collider's life to the physics world: Awake() enters it, and both OnDestroy() and the
 * destructor take it out, whichever comes first. The state keeps the world's serial, not a
 * pointer, so a collider that outlives its world finds none and does nothing.
 */
#include "engine/physics/collider.h"

#include "engine/physics/physics_world.h"

namespace engine {

Transform* RaycastHit::transform() const { return collider ? collider->transform() : nullptr; }
Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }

Collider::Collider() : state_(std::make_unique<ColliderState>()) {}

Collider::~Collider() {
  if (auto* w = PhysicsWorld::WithSerial(state_->world)) w->Remove(this);
}

void Collider::Awake() {
  if (auto* w = PhysicsWorld::Current()) w->Add(this);
}

void Collider::OnDestroy() {
  if (auto* w = PhysicsWorld::WithSerial(state_->world)) w->Remove(this);
}

void Collider::MarkShapeDirty() { state_->dirty = true; }

Rigidbody* Collider::attachedRigidbody() const { return sceneObject() ? sceneObject()->GetComponent<Rigidbody>() : nullptr; }

// False as well when the collider was never added, since its serial is then 0.
bool Collider::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const {
  auto* w = PhysicsWorld::WithSerial(state_->world);
  return w && w->RayOne(*this, ray, maxDistance, hit);
}

}  // namespace engine
