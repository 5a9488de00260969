// Rigid bodies on the engine's fixed step: gravity, velocity, forces and the axis freezes.
#include "engine/physics/rigidbody.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/engine.h"
#include "engine/core/scene_json.h"

namespace {

using namespace engine;

class RigidbodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPhysicsComponents();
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
  EXPECT_NEAR(Position().y, 10 + g * dt * dt * 15, 1e-5f);
  EXPECT_NEAR(Position().x, 0.1f, 1e-5f);
  eng.Step(0.01);
  EXPECT_NEAR(Position().x, 0.1f, 1e-5f) << "half a fixed step moves nothing yet";
  eng.Step(0.01);
  EXPECT_NEAR(Position().x, 0.12f, 1e-5f);

  body->useGravity = false;
  float vy = body->velocity.y;
  eng.Step(0.1);
  EXPECT_FLOAT_EQ(body->velocity.y, vy) << "without gravity the velocity holds";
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
    ball->transform()->localPosition = {0, 10, 0};
    ball->transform()->localRotation = IdentityRotation();
    body->SetConstraints(c.constraints);
    body->velocity = {2, 3, 0};
    body->angularVelocity = {0, 1, 0};
    eng.Step(0.1);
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
  body->AddForce({4, 0, 0}, ForceMode::Impulse);
  EXPECT_FLOAT_EQ(body->velocity.x, 2.0f);
  body->AddForce({0, 0, 100});
  EXPECT_FLOAT_EQ(body->velocity.z, 0.0f) << "a force waits for the step";
  eng.Step(0.02);
  EXPECT_NEAR(body->velocity.z, 1.0f, 1e-5f) << "100 N on 2 kg for 0.02 s";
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
  auto copy = Instantiate(*box);
  EXPECT_EQ(static_cast<int>(copy->GetComponent<Rigidbody>()->constraints()), 116);
  tree["components"][0]["fields"]["constraints"] = 1;
  EXPECT_THROW(InstantiateTree(tree), SceneFormatError);
}

}  // namespace
