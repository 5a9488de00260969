// A rigid body moved by the physics world on the engine's fixed step: gravity, forces, velocity,
// the axis freezes, and collisions through the box, sphere or capsule collider on its object
// (without one it collides with nothing). A body takes the first such collider of its object;
// further ones on the same object are left out.
#pragma once

#include <memory>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"

namespace engine {

// Flags; combine with |.
enum class RigidbodyConstraints : int {
  None = 0,
  FreezePositionX = 2,
  FreezePositionY = 4,
  FreezePositionZ = 8,
  FreezeRotationX = 16,
  FreezeRotationY = 32,
  FreezeRotationZ = 64,
  FreezePosition = 14,
  FreezeRotation = 112,
  FreezeAll = 126,
};
inline RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<int>(a) | static_cast<int>(b));
}
inline bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints flag) {
  return (static_cast<int>(set) & static_cast<int>(flag)) == static_cast<int>(flag);
}

enum class ForceMode { Force = 0, Impulse = 1, VelocityChange = 2, Acceleration = 5 };

struct RigidbodyState;

class Rigidbody : public Component {
 public:
  Rigidbody();
  ~Rigidbody() override;
  std::string_view TypeName() const override { return "Rigidbody"; }
  static constexpr float kGravity = -9.81f;  // along world y, metres per second squared

  float mass = 1;
  float drag = 0;         // linear damping per second
  float angularDrag = 0.05f;
  Vector3 velocity{0, 0, 0};         // world units per second
  Vector3 angularVelocity{0, 0, 0};  // radians per second about the world axes
  bool useGravity = true;
  bool isKinematic = false;  // moved only by its transform: no gravity, no velocity

  RigidbodyConstraints constraints() const { return constraints_; }
  // Frozen axes lose their velocity at once.
  void SetConstraints(RigidbodyConstraints c);

  // Force and Acceleration act over the next fixed step; Impulse and VelocityChange at once.
  void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);

  void Awake() override;
  void OnDestroy() override;

  // Used by the physics world at each fixed step.
  RigidbodyState& state() const { return *state_; }
  Vector3 TakePendingAcceleration() {
    Vector3 a = pendingAcceleration_;
    pendingAcceleration_ = Vector3(0);
    return a;
  }
  void ApplyFreezes();

 private:
  std::unique_ptr<RigidbodyState> state_;
  RigidbodyConstraints constraints_ = RigidbodyConstraints::None;
  Vector3 pendingAcceleration_{0, 0, 0};
};

// Registers Rigidbody with the component registry (idempotent).
void RegisterPhysicsComponents();

}  // namespace engine
