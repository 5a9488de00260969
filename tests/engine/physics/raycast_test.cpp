// Rays against boxes, spheres, capsules and meshes: hit points, normals, distances, the maximum
// distance, layer masks, RaycastAll's order, planes, and inputs that must hit nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/engine.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace {

using namespace engine;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTol = 2e-3f;  // the box margin rounds edges by a few millimetres, never faces

// Tests place colliders with Add and query them straight away, without stepping the engine.
// Expected values are worked out by hand from the shapes' sizes and transforms.
class RaycastTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterPhysicsComponents(); }

  // Returns a plain pointer to the new collider, while the object's handle goes into objects in
  // creation order. MaximumDistanceAndLayerMasks relies on that order when it fetches its third
  // object as objects[2].
  template <class C>
  C* Add(const char* name, Vector3 position, int layer = 0) {
    auto o = SceneObject::Create(name);
    o->transform()->localPosition = position;
    o->SetLayer(layer);
    objects.push_back(o);
    return o->AddComponent<C>();
  }
  static std::shared_ptr<Mesh> MeshOf(std::vector<glm::vec3> v, std::vector<uint32_t> tris) {
    auto m = std::make_shared<Mesh>("m");
    m->SetVertices(std::move(v));
    m->SetTriangles(0, std::move(tris));
    return m;
  }
  // A quad across x, y in [-1, 1] at height z, as two triangles.
  static std::shared_ptr<Mesh> Quad(float z) {
    // The triangles share the diagonal from (-1, -1) to (1, 1). Rays at local (0.5, 0.5) or (-0.5,
    // -0.5) run exactly through that edge and must still hit.
    return MeshOf({{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}}, {0, 1, 2, 0, 2, 3});
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Engine eng{clock};
  std::vector<SceneObjectPtr> objects;
};

// Compares axis by axis, so the tolerance bounds each component, not the length of the difference.
void ExpectNear(const Vector3& a, const Vector3& b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, kTol) << what;
  EXPECT_NEAR(a.y, b.y, kTol) << what;
  EXPECT_NEAR(a.z, b.z, kTol) << what;
}

TEST_F(RaycastTest, EachShapeGivesPointNormalAndDistance) {
  auto* box = Add<BoxCollider>("Box", {0, 0, 5});
  box->size = {2, 2, 2};
  auto* scaled = Add<BoxCollider>("Scaled", {20, 0, 0});
  scaled->transform()->localScale = {2, 1, 1};  // x from 19 to 21
  // The offset of 0.5 is multiplied by the x scale of 2, which moves the box by 1 in the world. A
  // ray from x = 30 therefore stops at 22 after 8 units.
  scaled->center = {0.5f, 0, 0};                // scaled too: 20 to 22
  // A unit box turned by 45 degrees stands on an edge, and its top edge is half a diagonal above
  // the centre: sqrt(2) / 2, about 0.707. The ray from y = 30 meets it at 20.707 after about
  // 9.293.
  auto* turned = Add<BoxCollider>("Turned", {0, 20, 0});
  turned->transform()->localRotation = glm::angleAxis(glm::radians(45.0f), Vector3(0, 0, 1));
  auto* sphere = Add<SphereCollider>("Sphere", {0, 0, -10});
  sphere->radius = 1;
  auto* capsule = Add<CapsuleCollider>("Capsule", {-20, 0, 0});
  // The height includes both caps. With a radius of 0.5 the straight part covers 4 - 2 * 0.5 = 3
  // units, from y = -1.5 to 1.5, and the top of the cap is at y = 2. The side ray at y = 1.5
  // strikes just where the side turns into the cap.
  capsule->height = 4;
  auto* lying = Add<CapsuleCollider>("Lying", {0, -20, 0});
  // Direction 0 lays the capsule along x. With height 3 its ends are at x = -1.5 and 1.5, so a ray
  // from -10 travels 8.5.
  lying->direction = 0;
  lying->height = 3;
  auto* mesh = Add<MeshCollider>("Mesh", {0, 40, 0});
  mesh->SetSharedMesh(Quad(2));
  auto* turnedMesh = Add<MeshCollider>("TurnedMesh", {0, 60, 0});
  turnedMesh->SetSharedMesh(Quad(2));
  turnedMesh->transform()->localScale = {2, 2, 2};  // the quad at local z = 4, 4 x 4 wide
  // Scale comes before rotation: local z = 2 becomes 4, then the turn sends it to y = 60 - 4 = 56.
  // The ray from y = 70 thus travels 14.
  turnedMesh->transform()->localRotation = glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0));  // z to -y

  // Points and normals are in world space. The distance is in world units whatever the length of
  // the direction: the ray with direction (0, 0, 7) still reports 4.
  struct Case {
    const char* name;
    Vector3 origin, direction;
    Collider* collider;
    Vector3 point, normal;
    float distance;
  };
  const float r2 = std::sqrt(2.0f);
  // The off-axis sphere case follows from Pythagoras: at x = 0.6 on a unit sphere the surface is
  // sqrt(1 - 0.36) = 0.8 from the centre, so z = -10 + 0.8 = -9.2 and the normal is (0.6, 0, 0.8).
  // The two rays at the mesh show that a triangle is hit from either side and that the normal
  // turns towards the ray's origin.
  const Case cases[] = {
      {"box face", {0, 0, 0}, {0, 0, 1}, box, {0, 0, 4}, {0, 0, -1}, 4},
      {"box, unnormalised direction", {0.5f, 0.5f, 0}, {0, 0, 7}, box, {0.5f, 0.5f, 4}, {0, 0, -1}, 4},
      {"box side", {10, 0.3f, 5}, {-1, 0, 0}, box, {1, 0.3f, 5}, {1, 0, 0}, 9},
      {"scaled box with centre", {30, 0, 0}, {-1, 0, 0}, scaled, {22, 0, 0}, {1, 0, 0}, 8},
      {"turned box corner", {0, 30, 0}, {0, -1, 0}, turned, {0, 20 + r2 / 2, 0}, {0, 1, 0}, 10 - r2 / 2},
      {"sphere off axis", {0.6f, 0, 0}, {0, 0, -1}, sphere, {0.6f, 0, -9.2f}, {0.6f, 0, 0.8f}, 9.2f},
      {"capsule side", {-15, 1.5f, 0}, {-1, 0, 0}, capsule, {-19.5f, 1.5f, 0}, {1, 0, 0}, 4.5f},
      {"capsule cap", {-20, 10, 0}, {0, -1, 0}, capsule, {-20, 2, 0}, {0, 1, 0}, 8},
      {"capsule along x, end cap", {-10, -20, 0}, {1, 0, 0}, lying, {-1.5f, -20, 0}, {-1, 0, 0}, 8.5f},
      {"mesh front", {0.5f, 40.5f, -3}, {0, 0, 1}, mesh, {0.5f, 40.5f, 2}, {0, 0, -1}, 5},
      {"mesh from behind faces the ray", {-0.5f, 39.5f, 6}, {0, 0, -1}, mesh, {-0.5f, 39.5f, 2}, {0, 0, 1}, 4},
      {"scaled, turned mesh", {1.5f, 70, 1.5f}, {0, -1, 0}, turnedMesh, {1.5f, 56, 1.5f}, {0, 1, 0}, 14},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    // An assertion rather than an expectation, since the checks below read fields that a miss
    // would leave unset, and hit.transform() needs a hit collider.
    ASSERT_TRUE(Physics::Raycast(c.origin, c.direction, &hit)) << c.name;
    EXPECT_EQ(hit.collider, c.collider) << c.name << " hit " << (hit.collider ? hit.collider->sceneObject()->Name() : "-");
    ExpectNear(hit.point, c.point, c.name);
    ExpectNear(hit.normal, glm::normalize(c.normal), c.name);
    EXPECT_NEAR(hit.distance, c.distance, kTol) << c.name;
    EXPECT_EQ(hit.transform(), c.collider->transform()) << c.name;
    // The collider alone answers the same.
    RaycastHit own;
    // The limit of 100 is far above the longest distance in the table, 14, so it cannot cause a
    // miss here.
    ASSERT_TRUE(c.collider->Raycast(Ray{c.origin, c.direction}, own, 100)) << c.name;
    EXPECT_NEAR(own.distance, c.distance, kTol) << c.name;
  }
  RaycastHit hit;
  EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(-1, 1, 0), &hit)) << "nothing up and to the left";
  // The box side is at x = 1 and the ray passes 0.01 outside it, so a collider grown by even that
  // much would fail here.
  EXPECT_FALSE(Physics::Raycast(Vector3(1.01f, 0, 0), Vector3(0, 0, 1))) << "just beside the box";
  EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, -20), Vector3(0, 0, -1))) << "pointing away";
}

TEST_F(RaycastTest, MaximumDistanceAndLayerMasks) {
  auto* near = Add<BoxCollider>("Near", {0, 0, 5}, 8);  // face at 4.5
  auto* far = Add<BoxCollider>("Far", {0, 0, 10});      // face at 9.5
  // The closest of the three, with its face at z = 1.5. Any mask that lets its layer through must
  // return it instead of Near, which shows whether the layer bit is honoured.
  Add<BoxCollider>("Hidden", {0, 0, 2}, Physics::kIgnoreRaycastLayer);
  struct Case {
    float maxDistance;
    int mask;
    Collider* expected;
  };
  // The limits lie 0.1 either side of a face: 4.6 reaches Near at 4.5 and 4.4 does not. Zero and
  // negative limits hit nothing. The mask ~(1 << 8) is not the default mask without layer 8: it
  // also has the ignore-raycast bit set, so it finds Hidden where the default-based mask finds
  // Far.
  const Case cases[] = {
      {Physics::kInfinity, Physics::kDefaultRaycastLayers, near},
      {4.6f, Physics::kDefaultRaycastLayers, near},
      {4.4f, Physics::kDefaultRaycastLayers, nullptr},
      {0, Physics::kDefaultRaycastLayers, nullptr},
      {-1, Physics::kDefaultRaycastLayers, nullptr},
      {Physics::kInfinity, Physics::kDefaultRaycastLayers & ~(1 << 8), far},
      {9.4f, Physics::kDefaultRaycastLayers & ~(1 << 8), nullptr},
      {Physics::kInfinity, ~(1 << 8), objects[2]->GetComponent<BoxCollider>()},
      {Physics::kInfinity, 1 << 8, near},
      {Physics::kInfinity, 1, far},
      {Physics::kInfinity, 0, nullptr},
      {Physics::kInfinity, 1 << Physics::kIgnoreRaycastLayer, objects[2]->GetComponent<BoxCollider>()},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    bool found = Physics::Raycast(Ray{{0, 0, 0}, {0, 0, 1}}, &hit, c.maxDistance, c.mask);
    EXPECT_EQ(found, c.expected != nullptr) << c.maxDistance << " mask " << c.mask;
    if (found) {
      EXPECT_EQ(hit.collider, c.expected) << c.maxDistance << " mask " << c.mask;
    }
    // RaycastAll has to agree with Raycast on whether there is a hit at all, for the same limit
    // and mask.
    EXPECT_EQ(Physics::RaycastAll(Ray{{0, 0, 0}, {0, 0, 1}}, c.maxDistance, c.mask).empty(), c.expected == nullptr);
  }
  // The collider's own ray ignores layers but keeps the distance.
  RaycastHit hit;
  EXPECT_TRUE(far->Raycast(Ray{{0, 0, 0}, {0, 0, 1}}, hit, 9.6f));
  EXPECT_FALSE(far->Raycast(Ray{{0, 0, 0}, {0, 0, 1}}, hit, 9.4f));
}

TEST_F(RaycastTest, RaycastAllGivesEachColliderOnceNearestFirst) {
  // Made out of order, so creation order cannot pass for distance order.
  auto* c9 = Add<BoxCollider>("C9", {0, 0, 9});
  auto* c3 = Add<SphereCollider>("C3", {0, 0, 3});
  auto* mesh = Add<MeshCollider>("Mesh", {0, 0, 0});
  // Two layers of triangles: one hit, the nearer triangle's.
  mesh->SetSharedMesh(MeshOf({{-1, -1, 7}, {1, -1, 7}, {0, 1, 7}, {-1, -1, 5}, {1, -1, 5}, {0, 1, 5}}, {0, 1, 2, 3, 4, 5}));
  auto* c6 = Add<CapsuleCollider>("C6", {0, 0, 6});
  // Direction 2 points the capsule along z. With height 1 it runs from z = 5.5 to 6.5, so it falls
  // between the mesh at 5 and the face of C9 at 8.5.
  c6->direction = 2;
  c6->height = 1;
  c6->radius = 0.25f;
  // Spans x from 2.5 to 3.5, so the ray along x = 0 misses it. It would make a fifth entry if
  // nearby colliders slipped into the result.
  Add<BoxCollider>("Beside", {3, 0, 4});

  auto hits = Physics::RaycastAll(Ray{{0, 0, 0}, {0, 0, 1}});
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].collider, c3);
  EXPECT_NEAR(hits[0].distance, 2.5f, kTol);
  EXPECT_EQ(hits[1].collider, mesh);
  EXPECT_NEAR(hits[1].distance, 5.0f, kTol);
  EXPECT_EQ(hits[1].triangleIndex, 1);
  EXPECT_EQ(hits[2].collider, c6);
  EXPECT_NEAR(hits[2].distance, 5.5f, kTol);
  EXPECT_EQ(hits[3].collider, c9);
  EXPECT_NEAR(hits[3].distance, 8.5f, kTol);
  // Of the hits at 2.5, 5, 5.5 and 8.5, a limit of 6 keeps the first three.
  EXPECT_EQ(Physics::RaycastAll(Ray{{0, 0, 0}, {0, 0, 1}}, 6).size(), 3u) << "the maximum distance cuts the list";

  RaycastHit first;
  ASSERT_TRUE(Physics::Raycast(Ray{{0, 0, 0}, {0, 0, 1}}, &first));
  EXPECT_EQ(first.collider, c3);
}

// No engine step and no call to MarkShapeDirty comes between a change and its query, so each query
// must itself pick up the present transform, size and switches.
TEST_F(RaycastTest, ChangesOfTransformAndSwitchesTakeEffectAtTheNextQuery) {
  auto* box = Add<BoxCollider>("Box", {0, 0, 5});
  auto ray = Ray{{0, 0, 0}, {0, 0, 1}};
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(ray, &hit));
  // The near face moves to 8 - 0.5 = 7.5.
  box->transform()->localPosition = {0, 0, 8};
  ASSERT_TRUE(Physics::Raycast(ray, &hit));
  EXPECT_NEAR(hit.distance, 7.5f, kTol);
  // Half of the new depth of 3 is 1.5, which brings the near face forward to 8 - 1.5 = 6.5.
  box->size = {1, 1, 3};
  ASSERT_TRUE(Physics::Raycast(ray, &hit));
  EXPECT_NEAR(hit.distance, 6.5f, kTol);
  box->enabled = false;
  EXPECT_FALSE(Physics::Raycast(ray));
  box->enabled = true;
  // The component's enabled flag is back on here, so the object's active state alone must take the
  // collider out.
  box->sceneObject()->SetActive(false);
  EXPECT_FALSE(Physics::Raycast(ray)) << "an inactive object's collider";
  box->sceneObject()->SetActive(true);
  EXPECT_TRUE(Physics::Raycast(ray));
  DestroyImmediate(box->sceneObject());
  EXPECT_FALSE(Physics::Raycast(ray));
  EXPECT_TRUE(Physics::RaycastAll(ray).empty());
}

TEST_F(RaycastTest, RaysFromInsideAConvexColliderPassThroughIt) {
  // The origin is inside both shapes: the box reaches 2 units from it and the ball 3. Neither the
  // start nor the way out through their far sides counts as a hit, so the first result is Behind,
  // at 10 - 0.5 = 9.5.
  Add<BoxCollider>("Around", {0, 0, 0})->size = {4, 4, 4};
  Add<SphereCollider>("Ball", {0, 0, 0})->radius = 3;
  auto* behind = Add<BoxCollider>("Behind", {0, 0, 10});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray{{0, 0, 0}, {0, 0, 1}}, &hit));
  EXPECT_EQ(hit.collider, behind);
  EXPECT_NEAR(hit.distance, 9.5f, kTol);
  ASSERT_EQ(Physics::RaycastAll(Ray{{0, 0, 0}, {0, 0, 1}}).size(), 1u);
  // Nothing lies on this side except the exits from the two surrounding shapes.
  EXPECT_FALSE(Physics::Raycast(Ray{{0, 0, 0}, {0, 0, -1}}));
}

TEST_F(RaycastTest, BadRaysAndBadTransformsHitNothing) {
  auto* box = Add<BoxCollider>("Box", {0, 0, 5});
  // Each entry spoils one part of a ray that would otherwise hit the box: a zero direction, NaN in
  // the direction, NaN in the origin, then infinity in each.
  const Ray bad[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{0, 0, 0}, {kNaN, 0, 1}},
      {{kNaN, 0, 0}, {0, 0, 1}},
      {{0, 0, 0}, {0, 0, std::numeric_limits<float>::infinity()}},
      {{0, 0, -std::numeric_limits<float>::infinity()}, {0, 0, 1}},
  };
  for (const Ray& r : bad) {
    RaycastHit hit;
    // A marker that no real hit here would give, so any write to the struct during a miss shows
    // up.
    hit.distance = 42;
    EXPECT_FALSE(Physics::Raycast(r, &hit));
    EXPECT_EQ(hit.distance, 42) << "a miss leaves the hit alone";
    EXPECT_TRUE(Physics::RaycastAll(r).empty());
    EXPECT_FALSE(box->Raycast(r, hit, 100));
  }
  // The ray itself is good; only the NaN limit turns it into a miss. Passing nullptr is allowed
  // when the caller needs no details.
  EXPECT_FALSE(Physics::Raycast(Ray{{0, 0, 0}, {0, 0, 1}}, nullptr, kNaN));

  // A collider whose transform is not finite is out of the world until it is finite again.
  box->transform()->localPosition = {0, 0, kNaN};
  EXPECT_FALSE(Physics::Raycast(Ray{{0, 0, 0}, {0, 0, 1}}));
  box->transform()->localPosition = {0, 0, 5};
  // The position is valid again, so the NaN in the scale must be enough by itself to keep the
  // collider out.
  box->transform()->localScale = {1, kNaN, 1};
  EXPECT_FALSE(Physics::Raycast(Ray{{0, 0, 0}, {0, 0, 1}}));
  box->transform()->localScale = {1, 1, 1};
  EXPECT_TRUE(Physics::Raycast(Ray{{0, 0, 0}, {0, 0, 1}}));

  // Zero-sized shapes are not there.
  auto* flat = Add<SphereCollider>("Flat", {0, 0, 2});
  // The sphere is centred on the ray at z = 2, ahead of the box face at 4.5. If a radius of zero
  // still counted as a point, it would be the nearest hit.
  flat->radius = 0;
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray{{0, 0, 0}, {0, 0, 1}}, &hit));
  EXPECT_EQ(hit.collider, box);
}

TEST_F(RaycastTest, MeshesSkipDegenerateTrianglesAndKeepTheirIndices) {
  auto* mesh = Add<MeshCollider>("Mesh", {0, 0, 0});
  const float nan = kNaN;
  // The three unusable triangles at z = 3 come before the good one at z = 4. They are skipped for
  // hits but still counted in the numbering, so the good one is reported as 3, not 0.
  mesh->SetSharedMesh(MeshOf({{0, 0, 3}, {0, 0, 3}, {1, 0, 3},          // 0 1 2: two corners the same
                              {-1, -1, 3}, {0, 0, 3}, {1, 1, 3},        // 3 4 5: in a line
                              {nan, 0, 3}, {1, 1, 3}, {-1, 1, 3},       // 6 7 8: a corner not finite
                              {-1, -1, 4}, {1, -1, 4}, {0, 1, 4}},      // 9 10 11: a good one
                             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray{{0, 0.2f, 0}, {0, 0, 1}}, &hit));
  EXPECT_NEAR(hit.distance, 4, kTol);
  EXPECT_EQ(hit.triangleIndex, 3) << "the index in the mesh's own triangle list";

  // Junk has a mesh whose only triangle is a single point, and None has no mesh at all. Both must
  // simply miss, through the world query and, for None, through the collider's own.
  auto* junk = Add<MeshCollider>("Junk", {10, 0, 0});
  junk->SetSharedMesh(MeshOf({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 2}));
  auto* none = Add<MeshCollider>("None", {20, 0, 0});
  EXPECT_FALSE(Physics::Raycast(Ray{{10, 0, -5}, {0, 0, 1}}));
  EXPECT_FALSE(Physics::Raycast(Ray{{20, 0, -5}, {0, 0, 1}}));
  EXPECT_FALSE(none->Raycast(Ray{{20, 0, -5}, {0, 0, 1}}, hit, 100));

  // A new mesh of the same size is taken once the collider is told.
  mesh->sharedMesh()->SetVertices({{-1, -1, 8}, {1, -1, 8}, {0, 1, 8}, {-1, -1, 8}, {0, 0, 8}, {1, 1, 8},
                                   {-1, -1, 8.5f}, {1, -1, 8.5f}, {0, 1, 8.5f}, {-1, -1, 9}, {1, -1, 9}, {0, 1, 9}});
  // Editing vertices inside a shared mesh needs this call, unlike changes to the transform or the
  // box size, which a query finds for itself.
  mesh->MarkShapeDirty();
  ASSERT_TRUE(Physics::Raycast(Ray{{0, 0.2f, 0}, {0, 0, 1}}, &hit));
  EXPECT_NEAR(hit.distance, 8, kTol);
  EXPECT_EQ(hit.triangleIndex, 0);
}

TEST(PlaneTest, RaysMeetPlanesAheadOnly) {
  // The first argument is a normal of any length and the second a point on the plane. For the
  // point (5, 4, 5) the signed distance is 4 - 1 = 3.
  const Plane ground(Vector3(0, 2, 0), Vector3(0, 1, 0));  // y = 1, normal normalised
  EXPECT_FLOAT_EQ(ground.normal.y, 1.0f);
  EXPECT_FLOAT_EQ(ground.GetDistanceToPoint({5, 4, 5}), 3.0f);
  struct Case {
    Ray ray;
    bool hit;
    float enter;
  };
  // The slanted ray has a direction of length 5 and drops 4 of those 5, so falling from y = 5 to y
  // = 1 takes 4 / (4/5) = 5 units. When the plane is behind, the result is false but enter still
  // holds the negative distance, -4; parallel and zero directions give 0.
  const Case cases[] = {
      {{{0, 5, 0}, {0, -1, 0}}, true, 4},
      {{{0, 5, 0}, {0, -2, 0}}, true, 4},  // distance in world units, not in steps of the direction
      {{{0, 5, 0}, {3, -4, 0}}, true, 5},
      {{{0, -3, 0}, {0, 1, 0}}, true, 4},  // from below
      {{{0, 5, 0}, {0, 1, 0}}, false, -4},
      {{{0, 5, 0}, {1, 0, 0}}, false, 0},  // parallel
      {{{0, 5, 0}, {0, 0, 0}}, false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value that no case expects, so the check below proves enter is written on misses
    // too. That differs from Physics::Raycast, which leaves its hit untouched.
    float enter = 99;
    EXPECT_EQ(ground.Raycast(c.ray, enter), c.hit) << c.enter;
    EXPECT_NEAR(enter, c.enter, 1e-5f);
  }
}

}  // namespace
