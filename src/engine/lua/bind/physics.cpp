// Rigid bodies and their constraint flags.
#include <optional>

#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "engine/physics/rigidbody.h"

namespace engine::lua::bind {

void BindPhysics(Registry& r) {
  RegisterPhysicsComponents();

  // Flags: scripts combine them with + or bit.bor.
  r.Enum<RigidbodyConstraints>("RigidbodyConstraints")
      .Value("None", RigidbodyConstraints::None)
      .Value("FreezePositionX", RigidbodyConstraints::FreezePositionX)
      .Value("FreezePositionY", RigidbodyConstraints::FreezePositionY)
      .Value("FreezePositionZ", RigidbodyConstraints::FreezePositionZ)
      .Value("FreezeRotationX", RigidbodyConstraints::FreezeRotationX)
      .Value("FreezeRotationY", RigidbodyConstraints::FreezeRotationY)
      .Value("FreezeRotationZ", RigidbodyConstraints::FreezeRotationZ)
      .Value("FreezePosition", RigidbodyConstraints::FreezePosition)
      .Value("FreezeRotation", RigidbodyConstraints::FreezeRotation)
      .Value("FreezeAll", RigidbodyConstraints::FreezeAll);

  r.Enum<ForceMode>("ForceMode")
      .Value("Force", ForceMode::Force)
      .Value("Impulse", ForceMode::Impulse)
      .Value("VelocityChange", ForceMode::VelocityChange)
      .Value("Acceleration", ForceMode::Acceleration);

  r.Class<Rigidbody>("Rigidbody")
      .Base<Component>()
      .Field("mass", &Rigidbody::mass)
      .Field("drag", &Rigidbody::drag)
      .Field("angularDrag", &Rigidbody::angularDrag)
      .Field("velocity", &Rigidbody::velocity)
      .Field("angularVelocity", &Rigidbody::angularVelocity)
      .Field("useGravity", &Rigidbody::useGravity)
      .Field("isKinematic", &Rigidbody::isKinematic)
      .Property("constraints", &Rigidbody::constraints, &Rigidbody::SetConstraints)
      .Method("AddForce", [](Rigidbody& b, const Vector3& force, std::optional<ForceMode> mode) {
        b.AddForce(force, mode.value_or(ForceMode::Force));
      }, {"force", "mode"});
}

}  // namespace engine::lua::bind
