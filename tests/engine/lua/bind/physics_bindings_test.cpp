// Scripts casting rays at colliders, through planes, and reading the hits.
#include "engine_lua_fixture.h"

namespace bindtest {
namespace {

using ::testing::HasSubstr;

class PhysicsBindingsTest : public EngineLuaTest {};

// The box is centred at z = 5 and 2 deep, so a ray from the origin along z meets its face at 5 - 1
// = 4, with a normal pointing back at -1. The ball at z = 10 with radius 0.5 is met at 9.5. No
// frame is stepped between placing the objects and casting, so the queries must see the transforms
// as they stand.
TEST_F(PhysicsBindingsTest, RaysHitCollidersAndPlanes) {
  // The ray is given a direction of length 2 and is normalised, which keeps hit distances in world
  // units. A limit of 3.5 ends short of the box face at 4. The layer mask has one bit per layer:
  // bit 9 alone skips the box, and subtracting that bit from the default mask skips the ball. A
  // miss returns false and nil. For the plane at y = -2, a ray straight down enters at 2, and a
  // parallel one gives false and 0. The last ray runs down the y axis, clear of the box and ball,
  // so only the capsule can answer.
  Run(R"lua(
    local near = SceneObject.New("Near")
    near.transform.position = Vector3.New(0, 0, 5)
    local box = near:AddComponent("BoxCollider")
    box.size = Vector3.New(2, 2, 2)
    local far = SceneObject.New("Far")
    far.transform.position = Vector3.New(0, 0, 10)
    local ball = far:AddComponent("SphereCollider")
    ball.radius = 0.5
    far.layer = 9

    local ray = Ray.New(Vector3.zero, Vector3.New(0, 0, 2))
    assert(ray.direction.z == 1, "Ray.New normalises")
    local ok, hit = Physics.Raycast(ray)
    assert(ok and hit.collider == box and hit.transform == near.transform, "the near box")
    assert(math.abs(hit.point.z - 4) < 1e-3 and math.abs(hit.distance - 4) < 1e-3, hit.distance)
    assert(math.abs(hit.normal.z + 1) < 1e-3 and hit.rigidbody == nil)

    ok, hit = Physics.Raycast(Vector3.zero, Vector3.forward, 3.5)
    assert(not ok and hit == nil, "beyond the maximum distance")
    ok, hit = Physics.Raycast(Vector3.zero, Vector3.forward, 100, bit.lshift(1, 9))
    assert(ok and hit.collider == ball and math.abs(hit.distance - 9.5) < 1e-3, "only layer 9")

    local all = Physics.RaycastAll(ray)
    assert(#all == 2 and all[1].collider == box and all[2].collider == ball)
    assert(#Physics.RaycastAll(ray, 100, Physics.DefaultRaycastLayers - bit.lshift(1, 9)) == 1)

    ok, hit = ball:Raycast(ray, 100)
    assert(ok and hit.collider == ball, "a collider's own ray passes the others")
    ok = Physics.Raycast(Vector3.zero, Vector3.zero)
    assert(not ok, "a ray without direction")

    local ground = Plane.New(Vector3.up, Vector3.New(0, -2, 0))
    local hitPlane, enter = ground:Raycast(Ray.New(Vector3.zero, Vector3.down))
    assert(hitPlane and enter == 2)
    hitPlane, enter = ground:Raycast(Ray.New(Vector3.zero, Vector3.right))
    assert(not hitPlane and enter == 0)

    local body = SceneObject.New("Body")
    body:AddComponent("CapsuleCollider").height = 3
    local rb = body:AddComponent("Rigidbody")
    rb.useGravity = false
    body.transform.position = Vector3.New(0, 10, 0)
    ok, hit = Physics.Raycast(Vector3.New(0, 20, 0), Vector3.down)
    assert(ok and hit.rigidbody == rb and hit.collider.attachedRigidbody == rb)
  )lua");
  // An argument that fits no overload must raise an error that names the function.
  EXPECT_THAT(ErrorOf("Physics.Raycast('x')"), HasSubstr("Raycast"));
}

TEST_F(PhysicsBindingsTest, TheMainCameraCastsRaysThroughScreenPoints) {
  // Camera.main finds the camera through the tag on its object. The target lies right of, above
  // and in front of an unrotated camera at the origin, so its screen point must fall past the
  // centre on both axes, with z holding the depth of 10. That z is needed for the way back,
  // because x and y alone describe a whole line of world points. The viewport x is the screen x
  // divided by the pixel width.
  Run(R"lua(
    assert(Camera.main == nil, "no camera yet")
    local eye = SceneObject.New("Eye")
    eye.tag = "MainCamera"
    local cam = eye:AddComponent("Camera")
    assert(Camera.main == cam and #Camera.allCameras == 1)
    cam.fieldOfView = 40
    local target = SceneObject.New("Target")
    target.transform.position = Vector3.New(1, 0.5, 10)
    target:AddComponent("SphereCollider").radius = 0.25

    local p = cam:WorldToScreenPoint(target.transform.position)
    assert(math.abs(p.z - 10) < 1e-3, "z is the distance in front")
    assert(p.x > cam.pixelWidth / 2 and p.y > cam.pixelHeight / 2, "right of and above the centre")
    local back = cam:ScreenToWorldPoint(p)
    assert((back - target.transform.position).magnitude < 1e-3, "the round trip")
    local ok, hit = Physics.Raycast(cam:ScreenPointToRay(p))
    assert(ok and hit.transform == target.transform, "the ray through its screen point hits it")
    local v = cam:WorldToViewportPoint(target.transform.position)
    assert(math.abs(v.x - p.x / cam.pixelWidth) < 1e-4)
    cam.clearFlags = CameraClearFlags.Depth
    assert(cam.clearFlags == CameraClearFlags.Depth)
  )lua");
  // The camera made by the script is still alive here, so the error comes from the nil argument
  // and not from a missing camera.
  EXPECT_THAT(ErrorOf("return Camera.main:WorldToScreenPoint(nil)"), HasSubstr("WorldToScreenPoint"));
}

}  // namespace
}  // namespace bindtest
