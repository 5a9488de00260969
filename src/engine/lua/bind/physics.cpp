// Rigid bodies and their constraint flags, colliders, rays and planes.
#include <optional>
#include <tuple>

#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace engine::lua::bind {

namespace {
struct PhysicsApi {};

// Scripts get (hit, info): info is nil without a hit.
std::tuple<bool, std::optional<RaycastHit>> RayResult(bool found, const RaycastHit& hit) {
  // The hit record is dropped on a miss, so a script cannot mistake its unfilled fields for a real
  // contact.
  if (!found) return {false, std::nullopt};
  return {true, hit};
}
}  // namespace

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

  // Derives from Component and not Behaviour, so a Rigidbody has no enabled property. Most state
  // is written straight to the fields, but constraints go through SetConstraints.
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
        // Leaving out the mode means ForceMode::Force.
        b.AddForce(force, mode.value_or(ForceMode::Force));
      }, {"force", "mode"});

  r.Value<Ray>("Ray")
      .Constructor<>()
      .Factory([](const Vector3& origin, const Vector3& direction) {
        // The direction is scaled to length 1, so (0, 0, 5) is stored as (0, 0, 1). A zero
        // direction is kept as given, because dividing by its length would fill it with NaN. The
        // test is for exactly zero, so very short directions are still normalised, unlike in the
        // vectors' normalized property. This happens only in the factory: a script that later
        // assigns the direction field must pass a unit vector itself if it needs one.
        const float len = glm::length(direction);
        return Ray{origin, len > 0 ? direction / len : direction};
      }, {"origin", "direction"})
      .Field("origin", &Ray::origin)
      .Field("direction", &Ray::direction)
      .Method("GetPoint", [](const Ray& ray, float distance) { return ray.GetPoint(distance); }, {"distance"});

  // Scripts receive these from the raycast functions; no constructor is registered here. collider,
  // transform and rigidbody have getters only, so a script cannot point a hit at another object.
  r.Value<RaycastHit>("RaycastHit")
      .Field("point", &RaycastHit::point)
      .Field("normal", &RaycastHit::normal)
      .Field("distance", &RaycastHit::distance)
      .Field("triangleIndex", &RaycastHit::triangleIndex)
      .Property("collider", [](const RaycastHit& h) { return h.collider; })
      .Property("transform", [](const RaycastHit& h) { return h.transform(); })
      .Property("rigidbody", [](const RaycastHit& h) { return h.rigidbody(); });

  // Both factories take the normal first and are told apart by the second argument: a vector is a
  // point on the plane, a number is the plane's d value.
  r.Value<Plane>("Plane")
      .Constructor<>()
      .Factory([](const Vector3& normal, const Vector3& point) { return Plane(normal, point); }, {"inNormal", "inPoint"})
      .Factory([](const Vector3& normal, float d) { return Plane(normal, d); }, {"inNormal", "d"})
      .Field("normal", &Plane::normal)
      .Field("distance", &Plane::distance)
      .Method("GetDistanceToPoint", [](const Plane& p, const Vector3& v) { return p.GetDistanceToPoint(v); }, {"point"})
      .Method("GetSide", [](const Plane& p, const Vector3& v) { return p.GetSide(v); }, {"point"})
      // Returns (hit, enter).
      .Method("Raycast", [](const Plane& p, const Ray& ray) {
        // Lua has no output arguments, so the distance becomes a second result. It is a number
        // even on a miss, unlike the nil that RayResult gives, so scripts must test the first
        // result before using it.
        float enter = 0;
        bool hit = p.Raycast(ray, enter);
        return std::tuple<bool, float>(hit, enter);
      }, {"ray"});

  // Registered ahead of the shapes below, which name it as their base and so share enabled,
  // attachedRigidbody and Raycast. It derives from Component, hence its own enabled, which is a
  // plain field and not the setter-backed property of Behaviour.
  r.Class<Collider>("Collider")
      .Base<Component>()
      .Field("enabled", &Collider::enabled)
      .Property("attachedRigidbody", [](const Collider& c) { return c.attachedRigidbody(); })
      // Returns (hit, info).
      .Method("Raycast", [](const Collider& c, const Ray& ray, float maxDistance) {
        // Tests this collider alone, so there is no layer mask. maxDistance has no default here,
        // while the Physics functions make it optional.
        RaycastHit hit;
        bool found = c.Raycast(ray, hit, maxDistance);
        return RayResult(found, hit);
      }, {"ray", "maxDistance"});
  r.Class<BoxCollider>("BoxCollider")
      .Base<Collider>()
      .Field("center", &BoxCollider::center)
      .Field("size", &BoxCollider::size);
  r.Class<SphereCollider>("SphereCollider")
      .Base<Collider>()
      .Field("center", &SphereCollider::center)
      .Field("radius", &SphereCollider::radius);
  r.Class<CapsuleCollider>("CapsuleCollider")
      .Base<Collider>()
      .Field("center", &CapsuleCollider::center)
      .Field("radius", &CapsuleCollider::radius)
      .Field("height", &CapsuleCollider::height)
      .Field("direction", &CapsuleCollider::direction);
  // The mesh is replaced through SetSharedMesh, whereas the other shapes expose their dimensions
  // as plain fields. The pointer is shared, and moving it hands the reference on without another
  // count change.
  r.Class<MeshCollider>("MeshCollider")
      .Base<Collider>()
      .Property("sharedMesh", [](const MeshCollider& c) { return c.sharedMesh(); },
                [](MeshCollider& c, std::shared_ptr<Mesh> m) { c.SetSharedMesh(std::move(m)); });

  // Raycast returns (hit, info); RaycastAll an array, nearest first.
  r.Class<PhysicsApi>("Physics")
      .StaticProperty("DefaultRaycastLayers", [] { return Physics::kDefaultRaycastLayers; })
      .StaticProperty("IgnoreRaycastLayer", [] { return 1 << Physics::kIgnoreRaycastLayer; })
      .StaticProperty("gravity", [] { return Physics::gravity(); }, [](const Vector3& g) { Physics::SetGravity(g); })
      .Static("Raycast", [](const Ray& ray, std::optional<float> maxDistance, std::optional<int> layerMask) {
        // A missing maxDistance means no limit, and a missing layerMask means the default raycast
        // layers. The mask holds one bit per layer, as IgnoreRaycastLayer above shows by shifting
        // 1 by the layer number.
        RaycastHit hit;
        bool found = Physics::Raycast(ray, &hit, maxDistance.value_or(Physics::kInfinity),
                                      layerMask.value_or(Physics::kDefaultRaycastLayers));
        return RayResult(found, hit);
      }, {"ray", "maxDistance", "layerMask"})
      .Static("Raycast", [](const Vector3& origin, const Vector3& direction, std::optional<float> maxDistance,
                            std::optional<int> layerMask) {
        // Overload for scripts that have no Ray at hand, with the same defaults. The direction is
        // passed on just as the script gave it, since only the Ray factory normalises in these
        // bindings.
        RaycastHit hit;
        bool found = Physics::Raycast(origin, direction, &hit, maxDistance.value_or(Physics::kInfinity),
                                      layerMask.value_or(Physics::kDefaultRaycastLayers));
        return RayResult(found, hit);
      }, {"origin", "direction", "maxDistance", "layerMask"})
      .Static("RaycastAll", [](const Ray& ray, std::optional<float> maxDistance, std::optional<int> layerMask) {
        // Returns the hits without a separate found flag, so scripts look at the length of the
        // array instead of a first result. The defaults match those of Raycast.
        return Physics::RaycastAll(ray, maxDistance.value_or(Physics::kInfinity),
                                   layerMask.value_or(Physics::kDefaultRaycastLayers));
      }, {"ray", "maxDistance", "layerMask"});
}

}  // namespace engine::lua::bind
