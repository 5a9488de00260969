// Rigid bodies on the engine's fixed step: gravity, velocity, forces, the axis freezes and collisions.
#include "engine/physics/rigidbody.h"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/engine.h"
#include "engine/core/scene_json.h"
#include "engine/physics/physics.h"

namespace {

using namespace engine;

// One body without a collider, so nothing but gravity, velocity, forces and constraints can move
// it. Tests set fields on body, advance eng by some time and read the result back from the ball's
// transform.
class RigidbodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPhysicsComponents();
    // The expected numbers below are built on this step length: changing it changes how many fixed
    // steps each eng.Step call runs.
    eng.time().fixedDeltaTime = 0.02;
    ball = SceneObject::Create("Ball");
    ball->transform()->localPosition = {0, 10, 0};
    body = ball->AddComponent<Rigidbody>();
  }
  Vector3 Position() const { return ball->transform()->position(); }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Engine eng{clock};
  SceneObjectPtr ball;
  Rigidbody* body = nullptr;
};

TEST_F(RigidbodyTest, FallsUnderGravityOnTheFixedStepOnly) {
  body->velocity = {1, 0, 0};
  eng.Step(0.1);  // five fixed steps of 0.02 s
  // Semi-implicit Euler: v_n = g n dt, y_n = y0 + g dt^2 n (n + 1) / 2.
  const float dt = 0.02f, g = Rigidbody::kGravity;
  EXPECT_NEAR(body->velocity.y, g * 5 * dt, 1e-5f);
  // The velocity is updated before the position, so step n moves the ball by n * g * dt * dt. Five
  // steps add up to 1 + 2 + 3 + 4 + 5 = 15 of them.
  EXPECT_NEAR(Position().y, 10 + g * dt * dt * 15, 1e-5f);
  EXPECT_NEAR(Position().x, 0.1f, 1e-5f);
  eng.Step(0.01);
  EXPECT_NEAR(Position().x, 0.1f, 1e-5f) << "half a fixed step moves nothing yet";
  // The two halves of 0.01 s together make one fixed step, which moves x by 1 * 0.02 to 0.12. Time
  // left over from one frame has to carry into the next.
  eng.Step(0.01);
  EXPECT_NEAR(Position().x, 0.12f, 1e-5f);

  body->useGravity = false;
  float vy = body->velocity.y;
  eng.Step(0.1);
  EXPECT_FLOAT_EQ(body->velocity.y, vy) << "without gravity the velocity holds";
  // The body still has its velocity from before, so a body that went on integrating would move
  // here.
  body->isKinematic = true;
  Vector3 at = Position();
  eng.Step(0.1);
  EXPECT_EQ(Position(), at) << "kinematic bodies are moved by their transform only";
}

TEST_F(RigidbodyTest, FrozenAxesKeepTheirPositionAndRotation) {
  struct Case {
    RigidbodyConstraints constraints;
    bool xMoves, yMoves, turnsAboutY;
  };
  // The flags combine as bits: 116 stands for FreezePositionY together with FreezeRotation, as the
  // last check of this test confirms. That leaves x free and holds both y and the turn.
  const Case cases[] = {
      {RigidbodyConstraints::None, true, true, true},
      {RigidbodyConstraints::FreezePositionY, true, false, true},
      {RigidbodyConstraints::FreezePosition, false, false, true},
      {RigidbodyConstraints::FreezeRotationY, true, true, false},
      {static_cast<RigidbodyConstraints>(116), true, false, false},
      {RigidbodyConstraints::FreezeAll, false, false, false},
  };
  for (const Case& c : cases) {
    int flags = static_cast<int>(c.constraints);
    // All cases share one ball, so position, rotation and both velocities are set afresh;
    // otherwise the motion of one case would spill into the next.
    ball->transform()->localPosition = {0, 10, 0};
    ball->transform()->localRotation = IdentityRotation();
    body->SetConstraints(c.constraints);
    body->velocity = {2, 3, 0};
    body->angularVelocity = {0, 1, 0};
    eng.Step(0.1);
    // Compared exactly, without a tolerance: a frozen axis may not drift even by a rounding error.
    EXPECT_EQ(Position().x != 0, c.xMoves) << flags;
    EXPECT_EQ(Position().y != 10, c.yMoves) << flags;
    EXPECT_EQ(ball->transform()->rotation() != IdentityRotation(), c.turnsAboutY) << flags;
    EXPECT_EQ(static_cast<int>(body->constraints()), flags);
  }
  EXPECT_EQ(static_cast<int>(RigidbodyConstraints::FreezePositionY | RigidbodyConstraints::FreezeRotation), 116);
}

TEST_F(RigidbodyTest, ForcesActOverAStepAndImpulsesAtOnce) {
  body->useGravity = false;
  body->mass = 2;
  // An impulse is divided by the mass and added straight away: 4 / 2 = 2, before any step has run.
  body->AddForce({4, 0, 0}, ForceMode::Impulse);
  EXPECT_FLOAT_EQ(body->velocity.x, 2.0f);
  body->AddForce({0, 0, 100});
  EXPECT_FLOAT_EQ(body->velocity.z, 0.0f) << "a force waits for the step";
  eng.Step(0.02);
  EXPECT_NEAR(body->velocity.z, 1.0f, 1e-5f) << "100 N on 2 kg for 0.02 s";
  // No new force was added, so a second gain of 1 here would mean the stored force had not been
  // cleared after its step.
  eng.Step(0.02);
  EXPECT_NEAR(body->velocity.z, 1.0f, 1e-5f) << "and only for that step";
}

TEST_F(RigidbodyTest, DescriptionsSetConstraintsAndRejectOtherFlags) {
  auto tree = nlohmann::json::parse(R"({"name": "Box", "components": [{"type": "Rigidbody",
      "fields": {"constraints": 116, "mass": 3, "useGravity": false}}]})");
  auto box = InstantiateTree(tree);
  auto* rb = box->GetComponent<Rigidbody>();
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(static_cast<int>(rb->constraints()), 116);
  EXPECT_FLOAT_EQ(rb->mass, 3.0f);
  // Copying an object has to carry the constraints along, not only reading them from a
  // description.
  auto copy = Instantiate(*box);
  EXPECT_EQ(static_cast<int>(copy->GetComponent<Rigidbody>()->constraints()), 116);
  // The rest of the tree is the one accepted above, so the exception can only come from this
  // value.
  tree["components"][0]["fields"]["constraints"] = 1;
  EXPECT_THROW(InstantiateTree(tree), SceneFormatError);
}


// A ground box 10 x 1 x 10 whose top is at y = 0.5, and a body of the given shape above it.
struct Drop {
  // Each Drop owns its clock, engine and objects, so every run starts from a new world at time
  // zero.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Engine eng{clock};
  SceneObjectPtr ground = SceneObject::Create("Ground");
  SceneObjectPtr body = SceneObject::Create("Body");
  Rigidbody* rb = nullptr;
  // Either shape reaches 0.5 below its centre, so a body at rest on the ground's top at y = 0.5
  // has its centre at y = 1.
  explicit Drop(bool sphere, float height = 5) {
    RegisterPhysicsComponents();
    eng.time().fixedDeltaTime = 0.02;
    ground->AddComponent<BoxCollider>()->size = {10, 1, 10};
    body->transform()->localPosition = {0, height, 0};
    if (sphere) body->AddComponent<SphereCollider>();
    else body->AddComponent<BoxCollider>();
    rb = body->AddComponent<Rigidbody>();
  }
  float y() const { return body->transform()->position().y; }
};

TEST(RigidbodyCollisionTest, BodiesFallOntoABoxAtExactFixedSteps) {
  for (bool sphere : {true, false}) {
    Drop d(sphere);
    d.eng.Step(0.02);
    const float dt = 0.02f, g = Rigidbody::kGravity;
    EXPECT_NEAR(d.y(), 5 + g * dt * dt, 1e-5f) << "one free-fall step";
    d.eng.Step(0.01);
    EXPECT_NEAR(d.y(), 5 + g * dt * dt, 1e-5f) << "half a step moves nothing";
    d.eng.Step(0.01);
    // The second step adds 2 * g * dt * dt to the first step's one, hence 3 in total.
    EXPECT_NEAR(d.y(), 5 + 3 * g * dt * dt, 1e-5f);
    // Three seconds of simulated time, enough to fall the 4 units and settle.
    for (int i = 0; i < 150; ++i) d.eng.Step(0.02);
    EXPECT_NEAR(d.y(), 1.0f, 0.02f) << (sphere ? "sphere" : "box") << " rests on the top face";
    EXPECT_NEAR(d.rb->velocity.y, 0.0f, 0.05f);
    EXPECT_NEAR(d.body->transform()->position().x, 0.0f, 1e-3f) << "a straight drop stays straight";
    // Rays see the body where it came to rest.
    RaycastHit hit;
    // From above, the ray meets the body's top at about 1.5 before the ground at 0.5, so hitting
    // the ground would mean the collider had been left behind where the body started.
    ASSERT_TRUE(Physics::Raycast(Ray{{0, 10, 0}, {0, -1, 0}}, &hit));
    EXPECT_EQ(hit.collider->sceneObject(), d.body.get());
    EXPECT_EQ(hit.rigidbody(), d.rb);
    EXPECT_NEAR(hit.point.y, d.y() + 0.5f, 0.01f);
  }
}

TEST(RigidbodyCollisionTest, RunsRepeatExactly) {
  // Builds a whole new world per call. The tilt and sideways speed make the box land on a corner
  // or edge and tumble, where small differences in contact handling would soon show in the path.
  auto run = [] {
    Drop d(false, 3);
    d.body->transform()->localRotation = glm::angleAxis(0.4f, glm::normalize(Vector3(1, 0, 1)));
    d.rb->velocity = {0.5f, 0, 0};
    std::vector<Vector3> path;
    for (int i = 0; i < 120; ++i) {
      // 120 frames of 1/60 s make 2 s, or about 100 fixed steps, so some frames run no fixed step
      // at all.
      d.eng.Step(1.0 / 60);  // frames and fixed steps out of phase
      path.push_back(d.body->transform()->position());
    }
    return path;
  };
  auto a = run(), b = run();
  ASSERT_EQ(a.size(), b.size());
  // Exact equality, not closeness: the same inputs must give the same floats in every frame.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "step " << i;
  EXPECT_LT(a.back().y, 1.6f) << "the tilted box came down and settled on the ground";
  EXPECT_GT(a.back().y, 0.9f);
}

TEST(RigidbodyCollisionTest, WithoutAColliderABodyPassesThrough) {
  Drop d(true, 2);
  // Only the collider goes; the Rigidbody stays and keeps falling, with the ground still in place
  // below it.
  DestroyImmediate(d.body->GetComponent<SphereCollider>());
  for (int i = 0; i < 100; ++i) d.eng.Step(0.02);
  EXPECT_LT(d.y(), -10.0f) << "two seconds of free fall through the ground";
}

TEST(RigidbodyCollisionTest, KinematicAndTeleportedBodies) {
  Drop d(true, 5);
  d.rb->isKinematic = true;
  for (int i = 0; i < 10; ++i) d.eng.Step(0.02);
  EXPECT_FLOAT_EQ(d.y(), 5.0f);
  // At 0.8 the sphere's lowest point is at 0.3, which is 0.2 inside the ground. A dynamic body
  // would be pushed out; this one must keep its height exactly.
  d.body->transform()->localPosition = {0, 0.8f, 0};  // sunk into the ground: kinematic stays put
  d.eng.Step(0.02);
  EXPECT_FLOAT_EQ(d.y(), 0.8f);
  d.rb->isKinematic = false;
  // The sphere's underside is at 1.5, clear of the ground, so one step of free fall lowers y and
  // leaves x at 3.
  d.body->transform()->localPosition = {3, 2, 0};  // a move by script is where the body goes on from
  d.eng.Step(0.02);
  EXPECT_NEAR(d.body->transform()->position().x, 3.0f, 1e-5f);
  EXPECT_LT(d.y(), 2.0f);
  // A transform that is not finite takes the body out until it is finite again; nothing breaks.
  d.body->transform()->localPosition = {0, std::numeric_limits<float>::quiet_NaN(), 0};
  d.eng.Step(0.02);
  EXPECT_TRUE(std::isnan(d.y()));
  d.body->transform()->localPosition = {0, 3, 0};
  // Starts the fall from rest, so no speed gathered earlier affects the landing.
  d.rb->velocity = {0, 0, 0};
  for (int i = 0; i < 150; ++i) d.eng.Step(0.02);
  EXPECT_NEAR(d.y(), 1.0f, 0.02f);
}

TEST(RigidbodyCollisionTest, ABodysColliderChangedOrRemovedInFlight) {
  Drop d(true, 5);
  for (int i = 0; i < 5; ++i) d.eng.Step(0.02);
  auto* ball = d.body->GetComponent<SphereCollider>();
  const Ray down{{0, 10, 0}, {0, -1, 0}};
  // The lowest point is now 1 below the centre, so the resting height becomes 0.5 + 1 = 1.5
  // instead of 1.
  ball->radius = 1;  // a new shape while the body carries the old one
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(down, &hit));
  EXPECT_EQ(hit.collider, ball);
  EXPECT_NEAR(hit.point.y, d.y() + 1, 0.01f) << "rays see the new size at once";
  for (int i = 0; i < 150; ++i) d.eng.Step(0.02);
  EXPECT_NEAR(d.y(), 1.5f, 0.02f) << "and the body rests on it";

  // The body is at rest by now, so it must also start moving again once its support is gone, not
  // stay asleep in mid-air.
  DestroyImmediate(ball);
  ASSERT_TRUE(Physics::Raycast(down, &hit));
  EXPECT_EQ(hit.collider->sceneObject(), d.ground.get()) << "the body has no collider left";
  for (int i = 0; i < 100; ++i) d.eng.Step(0.02);
  EXPECT_LT(d.y(), -5.0f) << "so it falls through";
  // Taking out the Rigidbody after its collider must leave a world that still steps and still
  // answers rays, here with the ground.
  DestroyImmediate(d.body->GetComponent<Rigidbody>());
  d.eng.Step(0.02);
  ASSERT_TRUE(Physics::Raycast(down, &hit));
}

}  // namespace
