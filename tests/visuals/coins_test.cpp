// The coin stream: flight time, token counts and timing on the virtual clock, tokens that arrive
// at once, the interface camera's start point, and the script-facing Play.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <set>
#include <string>

#include "engine/core/engine.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/state.h"
#include "engine/render/camera.h"
#include "visuals/coins/CoinsAnimationManager.h"
#include "visuals/coins/CoinsComponents.h"

namespace coins_test {

using engine::Vector3;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class CoinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterCoinsComponents();
    coinTemplate = engine::SceneObject::Create("Coin");
    coinTemplate->SetActive(false);
    managerObject = engine::SceneObject::Create("Coins");
    manager = managerObject->AddComponent<CoinsAnimationManager>();
    manager->mCoinPrefab = {coinTemplate};
    eng.Step(1.0 / 60);  // Start makes it the instance
  }
  // Steps one frame and remembers every token seen in flight.
  void Frame(double dt = 1.0 / 60) {
    Note();
    eng.Step(dt);
    Note();
  }
  void Note() {
    for (const Coin& c : manager->coins)
      if (auto* t = c.mTransform.get()) {
        seen.insert(t->GetInstanceID());
        EXPECT_TRUE(Finite(t->position()));
      }
  }
  engine::Engine eng{std::make_shared<engine::VirtualClock>()};
  engine::SceneObjectPtr coinTemplate, managerObject;
  CoinsAnimationManager* manager = nullptr;
  std::set<int> seen;
};

TEST_F(CoinsTest, PlayWithoutAnInstanceReturnsZeroAndShowsNothing) {
  engine::DestroyImmediate(managerObject.get());
  EXPECT_EQ(CoinsAnimationManager::Instance(), nullptr);
  EXPECT_EQ(CoinsAnimationManager::Play(0, {0, 0, 0}, {4, 0, 0}, 5), 0.0f);
  eng.Step(1.0 / 60);
  size_t actives = 0;
  for (auto& root : eng.activeScene()->roots()) actives += root->activeSelf() ? 1 : 0;
  EXPECT_EQ(actives, 0u);  // only the inactive template is left
}

TEST_F(CoinsTest, CountIsClampedToOneThroughTwenty) {
  manager->mRate = 0;  // one token per frame
  struct Case {
    int asked, spawned;
  } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {7, 7}, {20, 20}, {25, 20}};
  for (const Case& c : cases) {
    seen.clear();
    manager->BeginAnimation(0, {0, 0, 0}, {0.5f, 0, 0}, c.asked);
    for (int i = 0; i < 200 && !manager->coins.empty(); ++i) Frame();
    EXPECT_EQ(static_cast<int>(seen.size()), c.spawned) << "count " << c.asked;
  }
}

TEST_F(CoinsTest, FlightTimeIsDistanceOverSpeedAndTokensFlyInAStraightLine) {
  const Vector3 from{1, 2, 3}, to{1, 2, 7};
  EXPECT_FLOAT_EQ(CoinsAnimationManager::Play(0, from, to, 1), 2.0f);  // 4 units at 2 per second
  ASSERT_EQ(manager->coins.size(), 1u);
  // A handle, not a pointer: the token's object is destroyed when it lands.
  engine::Ref<engine::Transform> token = manager->coins[0].mTransform;
  ASSERT_TRUE(token.alive());
  EXPECT_TRUE(token->sceneObject()->activeSelf());
  EXPECT_EQ(token->position(), from);
  Frame();
  // The position uses the progress before this frame's increment: one frame of 1/60 s so far.
  const float p = (1.0f / 60) / 2.0f;
  EXPECT_NEAR(token->position().z, 3 + 4 * p, 1e-4f);
  EXPECT_NEAR(manager->coins[0].mMoveTime, 2 * p, 1e-5f);
  float lastZ = 0;
  while (!manager->coins.empty()) {
    lastZ = token->position().z;
    Frame();
  }
  EXPECT_LT(lastZ, 7.0f);  // just short of the target
  EXPECT_GT(lastZ, 7.0f - 4 * 2 * p);
  EXPECT_FALSE(token.alive());
}

TEST_F(CoinsTest, FiveTokensAtTheDefaultRateLastAboutOneSecondLongerThanTheFlight) {
  const float t = CoinsAnimationManager::Play(0, {0, 0, 0}, {3, 0, 0}, 5);
  EXPECT_FLOAT_EQ(t, 1.5f);
  int frames = 0;
  while (!manager->coins.empty() && frames < 600) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(seen.size(), 5u);
  // Each of the 4 intervals is 0.25 s plus the frame (or two, with rounding) in which the timer
  // runs out; the flight itself rounds up to whole frames.
  const double lasted = frames / 60.0;
  EXPECT_GT(lasted, t + 1.0);
  EXPECT_LE(lasted, t + 1.0 + 4 * 2 / 60.0 + 2 / 60.0);
}

TEST_F(CoinsTest, NoFlightTimeRemovesEachTokenOnItsFirstStepEvenInAZeroLengthFrame) {
  manager->mRate = 0;
  struct Case {
    Vector3 to;
    float speed;
  } cases[] = {{{2, 2, 2}, 2}, {{2, 2, 2}, 0}, {{5, 2, 2}, 0}, {{5, 2, 2}, -1}};
  for (const Case& c : cases) {
    manager->mMoveSpeed = c.speed;
    EXPECT_EQ(CoinsAnimationManager::Play(0, {2, 2, 2}, c.to, 3), 0.0f) << c.speed;
    EXPECT_TRUE(manager->coins.empty());  // the first one already arrived
    for (double dt : {0.0, 1.0 / 60, 0.0}) {
      eng.Step(dt);
      EXPECT_TRUE(manager->coins.empty()) << "dt " << dt;
    }
  }
  manager->mMoveSpeed = 2;
  // A zero-length frame moves nothing but keeps tokens of a real flight finite.
  CoinsAnimationManager::Play(0, {0, 0, 0}, {1, 0, 0}, 1);
  Frame(0.0);
  ASSERT_EQ(manager->coins.size(), 1u);
  EXPECT_EQ(manager->coins[0].mTransform->position(), Vector3(0, 0, 0));
}

TEST_F(CoinsTest, TokensSpinByTheirOwnRandomRates) {
  manager->mRate = 0;
  CoinsAnimationManager::Play(0, {0, 0, 0}, {10, 0, 0}, 2);
  Frame();
  ASSERT_EQ(manager->coins.size(), 2u);
  const Coin a = manager->coins[0], b = manager->coins[1];
  for (const Coin& c : {a, b})
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(c.mRotateSpeed[i], 0.0f);
      EXPECT_LE(c.mRotateSpeed[i], 360.0f * manager->mRotateSpeed);
    }
  EXPECT_NE(a.mRotateSpeed, b.mRotateSpeed);
  const engine::Quaternion before = a.mTransform->rotation();
  Frame();
  const engine::Quaternion turned = before * engine::Quaternion(glm::radians(a.mRotateSpeed / 60.0f));
  EXPECT_NEAR(std::abs(glm::dot(a.mTransform->rotation(), turned)), 1.0f, 1e-5f);
}

TEST_F(CoinsTest, ANewAnimationLeavesTheRunningOnesTokensWhereTheyAre) {
  CoinsAnimationManager::Play(0, {0, 0, 0}, {10, 0, 0}, 1);
  Frame();
  engine::Transform* old = manager->coins.at(0).mTransform.get();
  const Vector3 held = old->position();
  CoinsAnimationManager::Play(0, {0, 5, 0}, {10, 5, 0}, 1);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(old->position(), held);
  EXPECT_FALSE(old->IsDestroyed());
  ASSERT_EQ(manager->coins.size(), 1u);
  EXPECT_NEAR(manager->coins[0].mTransform->position().y, 5.0f, 1e-5f);
}

TEST_F(CoinsTest, WithAnInterfaceCameraTheStreamFollowsTheSceneCamera) {
  auto sceneCam = engine::SceneObject::Create("Main");
  sceneCam->SetTag("MainCamera");
  sceneCam->transform()->localPosition = {0, 0, -10};
  sceneCam->AddComponent<engine::Camera>();
  auto uiCam = engine::SceneObject::Create("UiCamera");
  uiCam->transform()->localPosition = {100, 0, -10};
  manager->uiCameras = engine::Ref<engine::Camera>(uiCam->AddComponent<engine::Camera>());
  manager->mRate = 0;

  const Vector3 source{101, 1, 0};
  CoinsAnimationManager::Play(0, source, {100, 4, 0}, 3);
  EXPECT_NEAR(manager->coins.at(0).mTransform->position().x, source.x, 1e-4f);
  Frame();
  // Same cameras: the round trip lands where it started.
  EXPECT_NEAR(manager->coins.at(1).mTransform->position().x, source.x, 1e-3f);
  EXPECT_NEAR(manager->coins.at(1).mTransform->position().y, source.y, 1e-3f);
  // The scene camera moves right: the reward's object drifts left on screen, and so does the start.
  sceneCam->transform()->localPosition.x += 1;
  Frame();
  EXPECT_NEAR(manager->coins.back().mTransform->position().x, source.x - 1, 1e-3f);
}

TEST_F(CoinsTest, AnUnknownTypeIsAnError) {
  EXPECT_THROW(manager->BeginAnimation(1, {0, 0, 0}, {1, 0, 0}, 1), std::out_of_range);
  EXPECT_THROW(manager->BeginAnimation(-1, {0, 0, 0}, {1, 0, 0}, 1), std::out_of_range);
}

TEST_F(CoinsTest, ScriptsPlayThroughTheClass) {
  engine::lua::LinkEngineBindings();
  engine::lua::State state;
  state.InstallBindings();
  state.DoString(R"(
    t = CoinsAnimationManager.Play(0, Vector3.New(0, 0, 0), Vector3.New(0, 4, 0), 2)
    same = CoinsAnimationManager.Instance.mMoveSpeed
  )");
  lua_getglobal(state.L(), "t");
  EXPECT_DOUBLE_EQ(lua_tonumber(state.L(), -1), 2.0);
  lua_getglobal(state.L(), "same");
  EXPECT_DOUBLE_EQ(lua_tonumber(state.L(), -1), 2.0);
  lua_pop(state.L(), 2);
  EXPECT_EQ(manager->coins.size(), 1u);
  engine::DestroyImmediate(managerObject.get());
  state.DoString("zero = CoinsAnimationManager.Play(0, Vector3.New(0, 0, 0), Vector3.New(0, 4, 0), 2)");
  lua_getglobal(state.L(), "zero");
  EXPECT_DOUBLE_EQ(lua_tonumber(state.L(), -1), 0.0);
  lua_pop(state.L(), 1);
}

}  // namespace coins_test
