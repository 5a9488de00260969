// Registration of the rigid body and the colliders, so scenes and prefabs can carry them.
#include <nlohmann/json.hpp>

#include "engine/core/component_fields.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"

namespace engine {

void RegisterPhysicsComponents() {
  // Registers once per process; later calls return at once, so the registry does not get the same
  // names twice.
  static bool done = false;
  if (done) return;
  done = true;

  ComponentTypeInfo info;
  info.name = "Rigidbody";
  info.type = typeid(Rigidbody);
  info.factory = [] { return std::make_shared<Rigidbody>(); };
  // The constraints are private to the body and changed through SetConstraints(), so this field is
  // written by hand and must be in info before it moves into the registry.
  FieldInfo constraints;
  constraints.name = "constraints";
  constraints.typeName = "int";
  constraints.set = [](Component& c, const nlohmann::json& j) {
    int v = j.get<int>();
    // Any bit outside FreezeAll is refused before the cast: 6 (2 + 4) passes, while 1 throws and
    // leaves the body's constraints as they were.
    if (v & ~static_cast<int>(RigidbodyConstraints::FreezeAll))
      throw std::runtime_error("constraints holds flags other than the freezes (2..64)");
    static_cast<Rigidbody&>(c).SetConstraints(static_cast<RigidbodyConstraints>(v));
  };
  constraints.get = [](const Component& c, nlohmann::json& j) {
    j = static_cast<int>(static_cast<const Rigidbody&>(c).constraints());
  };
  info.fields.push_back(std::move(constraints));

  ComponentTypeBuilder<Rigidbody>(ComponentRegistry::Instance().Add(std::move(info)))
      .Field("mass", &Rigidbody::mass)
      .Field("drag", &Rigidbody::drag)
      .Field("angularDrag", &Rigidbody::angularDrag)
      .Field("velocity", &Rigidbody::velocity)
      .Field("angularVelocity", &Rigidbody::angularVelocity)
      .Field("useGravity", &Rigidbody::useGravity)
      .Field("isKinematic", &Rigidbody::isKinematic);

  // The base is registered before the four kinds that name it as their parent.
  RegisterComponent<Collider>("Collider").Field("enabled", &Collider::enabled);
  // Fields are written straight into the members without MarkShapeDirty(); UpdateShape() notices a
  // changed size, radius, height or direction by comparing its key.
  RegisterComponent<BoxCollider>("BoxCollider", "Collider")
      .Field("center", &BoxCollider::center)
      .Field("size", &BoxCollider::size);
  RegisterComponent<SphereCollider>("SphereCollider", "Collider")
      .Field("center", &SphereCollider::center)
      .Field("radius", &SphereCollider::radius);
  RegisterComponent<CapsuleCollider>("CapsuleCollider", "Collider")
      .Field("center", &CapsuleCollider::center)
      .Field("radius", &CapsuleCollider::radius)
      .Field("height", &CapsuleCollider::height)
      .Field("direction", &CapsuleCollider::direction);
  // No mesh field here: the mesh is given in code through SetSharedMesh().
  RegisterComponent<MeshCollider>("MeshCollider", "Collider");
}

}  // namespace engine
