#include "engine/physics/rigidbody.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/core/engine.h"

namespace engine {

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
    if (HasFlag(constraints_, kPos[i])) velocity[i] = 0;
    if (HasFlag(constraints_, kRot[i])) angularVelocity[i] = 0;
  }
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
  if (isKinematic) return;
  float m = mass > 0 ? mass : 1.0f;
  switch (mode) {
    case ForceMode::Force: pendingAcceleration_ += force / m; break;
    case ForceMode::Acceleration: pendingAcceleration_ += force; break;
    case ForceMode::Impulse: velocity += force / m; break;
    case ForceMode::VelocityChange: velocity += force; break;
  }
  ApplyFreezes();
}

void Rigidbody::Step(float dt) {
  Vector3 accel = pendingAcceleration_;
  pendingAcceleration_ = Vector3(0);
  Transform* t = transform();
  if (isKinematic || !t || dt <= 0) return;
  if (useGravity) accel.y += kGravity;
  velocity += accel * dt;
  // Implicit damping: stable for any drag and step.
  velocity /= 1.0f + drag * dt;
  angularVelocity /= 1.0f + angularDrag * dt;
  ApplyFreezes();
  t->SetPosition(t->position() + velocity * dt);
  float speed = glm::length(angularVelocity);
  if (speed > 0) t->SetRotation(glm::normalize(glm::angleAxis(speed * dt, angularVelocity / speed) * t->rotation()));
}

void Rigidbody::FixedUpdate() {
  if (Engine* e = Engine::Current()) Step(static_cast<float>(e->time().fixedDeltaTime));
}

}  // namespace engine
