/*
 * Registers a rigid body with the current physics world and turns forces into velocity at once or
 * into acceleration held until the world takes it. Every force or constraint change ends by
 * zeroing velocity on the frozen axes.
 */
#include "engine/physics/rigidbody.h"

#include "engine/physics/physics_world.h"

namespace engine {

Rigidbody::Rigidbody() : state_(std::make_unique<RigidbodyState>()) {}

Rigidbody::~Rigidbody() {
  // Looked up by serial, not pointer, because the world may already be gone; state_ outlives this
  // body, so Remove can still use it.
  if (auto* w = PhysicsWorld::WithSerial(state_->world)) w->Remove(this);
}

void Rigidbody::Awake() {
  if (auto* w = PhysicsWorld::Current()) w->Add(this);
}

void Rigidbody::OnDestroy() {
  if (auto* w = PhysicsWorld::WithSerial(state_->world)) w->Remove(this);
}

void Rigidbody::SetConstraints(RigidbodyConstraints c) {
  constraints_ = c;
  ApplyFreezes();
}

void Rigidbody::ApplyFreezes() {
  static constexpr RigidbodyConstraints kPos[3] = {RigidbodyConstraints::FreezePositionX, RigidbodyConstraints::FreezePositionY,
                                                   RigidbodyConstraints::FreezePositionZ};
  static constexpr RigidbodyConstraints kRot[3] = {RigidbodyConstraints::FreezeRotationX, RigidbodyConstraints::FreezeRotationY,
                                                   RigidbodyConstraints::FreezeRotationZ};
  for (int i = 0; i < 3; ++i) {
    // FreezePosition is 14 = 2|4|8, so it passes all three position tests.
    if (HasFlag(constraints_, kPos[i])) velocity[i] = 0;
    if (HasFlag(constraints_, kRot[i])) angularVelocity[i] = 0;
  }
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
  if (isKinematic) return;
  float m = mass > 0 ? mass : 1.0f;
  switch (mode) {
    // Divided by mass: force 10 on mass 2 adds 5.
    case ForceMode::Force: pendingAcceleration_ += force / m; break;
    case ForceMode::Acceleration: pendingAcceleration_ += force; break;
    case ForceMode::Impulse: velocity += force / m; break;
    case ForceMode::VelocityChange: velocity += force; break;
  }
  ApplyFreezes();
}

}  // namespace engine
