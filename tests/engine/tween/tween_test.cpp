/*
 * Tweens are started, the engine is stepped by fixed amounts, and the values passed to the setters
 * are compared with hand-worked ones. The tween manager is static and shared by all tests; the
 * fixture installs it into each new engine and clears it first. After that nothing calls the
 * manager to advance: Engine::Step drives it, so a tween's state depends only on the number and
 * length of the steps and on the time scale.
 */
#include "engine/tween/tween.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"

namespace {

using namespace engine;
namespace tw = engine::tween;

class TweenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tw::TweenManager::Install(engine);
    // Tweens of an earlier test may still be registered. They would upset ActiveCount and could
    // write through references to locals that are gone.
    tw::TweenManager::KillAll();
    // A fixed seed makes the shake test take the same path on each run.
    tw::TweenManager::SetRandomSeed(7);
  }
  void Frames(int n, double dt) {
    for (int i = 0; i < n; ++i) engine.Step(dt);
  }
  // Must be declared before engine, whose initializer uses it: members are initialized in the
  // order of declaration.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Engine engine{clock};
};

TEST_F(TweenTest, EasesStartAtZeroAndEndAtOne) {
  // Relies on the enum running without gaps from 0 to InOutBounce. An ease added after that one
  // would not be covered.
  for (int e = 0; e <= static_cast<int>(tw::Ease::InOutBounce); ++e) {
    EXPECT_FLOAT_EQ(tw::Evaluate(static_cast<tw::Ease>(e), 0.0f), 0.0f) << e;
    EXPECT_FLOAT_EQ(tw::Evaluate(static_cast<tw::Ease>(e), 1.0f), 1.0f) << e;
  }
  EXPECT_FLOAT_EQ(tw::Evaluate(tw::Ease::Linear, 0.25f), 0.25f);
  // 1 - (1 - 0.5)^2 = 0.75.
  EXPECT_FLOAT_EQ(tw::Evaluate(tw::Ease::OutQuad, 0.5f), 0.75f);
  EXPECT_GT(tw::Evaluate(tw::Ease::OutBack, 0.7f), 1.0f) << "overshoots";
}

TEST_F(TweenTest, ValueTweenFollowsGameTimeDelayAndCompletes) {
  std::vector<float> seen;
  int completions = 0;
  tw::FloatTo(0, 10, 1.0f, [&](float v) { seen.push_back(v); })
      ->SetEase(tw::Ease::Linear)
      ->SetDelay(0.5f)
      ->OnComplete([&] { ++completions; });
  Frames(4, 0.1);  // still in the delay
  // The setter isn't called at all during the delay, not even with the start value.
  EXPECT_TRUE(seen.empty());
  // One second in all, half of it delay, so the tween is halfway: 5 of 10. The steps of 0.1 add up
  // with rounding errors, hence the tolerance.
  Frames(6, 0.1);
  ASSERT_FALSE(seen.empty());
  EXPECT_NEAR(seen.back(), 5.0f, 1e-4);
  Frames(10, 0.1);
  // The tween ended at 1.5 s, and the time is now 2 s. The last value is exactly the end value,
  // with no overshoot from a step that passes the end.
  EXPECT_FLOAT_EQ(seen.back(), 10.0f);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(tw::TweenManager::ActiveCount(), 0u);
}

TEST_F(TweenTest, YoyoLoopsAndTimeScale) {
  float v = 0;
  // Two loops mean one run up and one back, so the tween takes 2 s and ends where it began.
  tw::FloatTo(0, 1, 1.0f, [&](float x) { v = x; })->SetEase(tw::Ease::Linear)->SetLoops(2, tw::LoopType::Yoyo);
  float u = 0;
  tw::FloatTo(0, 1, 1.0f, [&](float x) { u = x; })->SetEase(tw::Ease::Linear)->SetUpdate(true);
  engine.time().timeScale = 0.5;
  Frames(15, 0.1);  // 0.75 s of game time, 1.5 s real
  EXPECT_NEAR(v, 0.75f, 1e-4);
  EXPECT_FLOAT_EQ(u, 1.0f) << "an unscaled tween runs on real time";
  engine.time().timeScale = 1;
  Frames(5, 0.1);  // 1.25 s: on the way back
  // 1.25 s is 0.25 s into the way back: 1 - 0.25 = 0.75, the same value as before but now falling.
  EXPECT_NEAR(v, 0.75f, 1e-4);
  Frames(10, 0.1);
  EXPECT_FLOAT_EQ(v, 0.0f);
}

TEST_F(TweenTest, SequencePlaysChildrenInOrderAndCanBeReused) {
  std::vector<std::string> log;
  float a = 0, b = 0;
  auto s = tw::NewSequence();
  // Without this the sequence would be removed on completion, and the Append near the end of the
  // test would have nothing to run on.
  s->SetAutoKill(false);
  s->Append(tw::FloatTo(0, 1, 0.5f, [&](float x) { a = x; }));
  s->AppendCallback([&] { log.push_back("mid"); });
  s->Append(tw::FloatTo(0, 2, 0.5f, [&](float x) { b = x; }));
  EXPECT_EQ(tw::TweenManager::ActiveCount(), 1u) << "children are driven by the sequence";
  Frames(3, 0.1);
  EXPECT_GT(a, 0.0f);
  // At 0.3 s only the first child runs. The second must not have written its start value yet.
  EXPECT_EQ(b, 0.0f);
  Frames(4, 0.1);
  // At 0.7 s the first child, which ends at 0.5 s, has been brought to its exact end and the
  // callback has run once.
  EXPECT_FLOAT_EQ(a, 1.0f);
  EXPECT_EQ(log, (std::vector<std::string>{"mid"}));
  Frames(5, 0.1);
  EXPECT_FLOAT_EQ(b, 2.0f);
  EXPECT_TRUE(s->IsComplete());
  // Appending to a finished, kept sequence plays the new part.
  float c = 0;
  s->Append(tw::FloatTo(5, 6, 0.2f, [&](float x) { c = x; }));
  Frames(3, 0.1);
  EXPECT_FLOAT_EQ(c, 6.0f);
}

TEST_F(TweenTest, TransformTweensReadTheirStartAndDieWithTheTarget) {
  auto obj = SceneObject::Create("Card");
  obj->transform()->localPosition = {1, 0, 0};
  tw::LocalMoveTo(obj->transform(), {3, 0, 0}, 1.0f)->SetEase(tw::Ease::Linear);
  Frames(5, 0.1);
  // The move names only its target. The start is the position found on the transform, so halfway
  // is 1 + (3 - 1) / 2 = 2.
  EXPECT_NEAR(obj->transform()->localPosition.x, 2.0f, 1e-4);
  DestroyImmediate(obj.get());
  // Drops the test's own pointer too, so it doesn't keep the object alive.
  obj.reset();
  Frames(2, 0.1);  // must not touch the dead transform
  EXPECT_EQ(tw::TweenManager::ActiveCount(), 0u);
}

TEST_F(TweenTest, KillByTargetStopsOnlyThatObjectsTweens) {
  auto a = SceneObject::Create("A"), b = SceneObject::Create("B");
  tw::LocalMoveTo(a->transform(), {3, 0, 0}, 1.0f);
  tw::ScaleTo(a->transform(), {2, 2, 2}, 1.0f);
  tw::LocalMoveTo(b->transform(), {3, 0, 0}, 1.0f)->SetEase(tw::Ease::Linear);
  bool completed = false;
  // A value tween has no object of its own. SetTarget ties it to a, so that it counts as the third
  // tween killed below.
  tw::FloatTo(0, 1, 1.0f, [](float) {})->SetTarget(Ref<Object>(a.get()))->OnComplete([&] { completed = true; });
  Frames(2, 0.1);
  EXPECT_EQ(tw::TweenManager::Kill(a.get()), 3);
  EXPECT_FALSE(completed);  // killed, not completed
  // Killing leaves the object where the tween had brought it, neither at the start nor at the end.
  const Vector3 held = a->transform()->localPosition;
  Frames(3, 0.1);
  EXPECT_EQ(a->transform()->localPosition, held);
  // b has run for all five steps: half of 3 is 1.5.
  EXPECT_NEAR(b->transform()->localPosition.x, 1.5f, 1e-4);
  EXPECT_EQ(tw::TweenManager::Kill(a.get()), 0);
  EXPECT_EQ(tw::TweenManager::Kill(nullptr), 0);
}

TEST_F(TweenTest, ShakeMovesWithinStrengthAndReturnsHome) {
  auto cam = SceneObject::Create("Camera");
  cam->transform()->localPosition = {0, 1, -10};
  const Vector3 home = cam->transform()->localPosition;
  tw::ShakePosition(cam->transform(), 1.0f, {0.5f, 0.5f, 0.5f}, 10, 90, true);
  float maxOff = 0;
  bool moved = false;
  // Twelve steps make 1.2 s, so the 1 s shake is over before the final check.
  for (int i = 0; i < 12; ++i) {
    engine.Step(0.1);
    Vector3 off = cam->transform()->localPosition - home;
    // Strength is a limit per axis, so the largest single component is measured and not the length
    // of the offset, which may exceed 0.5.
    maxOff = std::max({maxOff, std::abs(off.x), std::abs(off.y), std::abs(off.z)});
    if (glm::length(off) > 1e-3f) moved = true;
  }
  EXPECT_TRUE(moved);
  EXPECT_LE(maxOff, 0.5f + 1e-4f);
  EXPECT_NEAR(glm::length(cam->transform()->localPosition - home), 0.0f, 1e-5);
}

}  // namespace
