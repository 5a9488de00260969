// The animator against the virtual clock: state time, looping, Play, parameters, culling, and
// controllers described as JSON.
#include "engine/anim/animator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/scene_json.h"

namespace {

using namespace engine;
using ::testing::HasSubstr;

// The default state Idle is deliberately not the first in its layer, so starting there proves that
// defaultState is read. State Run plays clip Walk, which keeps state and clip names apart. The
// first layer has no name, Blink has no clip, and step has no default, so the tests can check what
// stands in for each.
constexpr const char* kPet = R"({
  "name": "Pet",
  "clips": [
    {"name": "Idle", "length": 2.0, "loop": true},
    {"name": "Jump", "length": 1.0},
    {"name": "Walk", "length": 1.0, "loop": true, "frameRate": 60}
  ],
  "parameters": [
    {"name": "hungry", "type": "bool", "default": true},
    {"name": "mood", "type": "float", "default": 0.5},
    {"name": "step", "type": "int"},
    {"name": "poke", "type": "trigger"}
  ],
  "layers": [
    {"states": [{"name": "Jump", "clip": "Jump"}, {"name": "Idle", "clip": "Idle"}, {"name": "Run", "clip": "Walk", "speed": 2}],
     "defaultState": "Idle"},
    {"name": "Face", "states": [{"name": "Blink"}]}
  ]})";

// Each test gets a fresh engine on a virtual clock and one object whose animator plays kPet. Time
// moves only through Step, and warnings are collected for tests to count.
class AnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAnimComponents();
    // The sink captures this fixture, so it may not outlive it; TearDown puts an empty one back.
    // Other log types are dropped here.
    Console::SetSink([this](LogType t, std::string_view m) {
      if (t == LogType::Warning) warnings.emplace_back(m);
    });
    pet = SceneObject::Create("Pet");
    animator = pet->AddComponent<Animator>();
    animator->SetController(AnimatorController::FromJsonText(kPet));
  }
  void TearDown() override { Console::SetSink({}); }

  // Frames of 0.25 s (below the engine's longest frame, so game time moves by exactly that).
  void Frames(int n) {
    // Four frames make one second. A quarter is exact in binary, so the steps add up without
    // rounding.
    for (int i = 0; i < n; ++i) eng.Step(0.25);
  }
  // The result is counted in lengths of the state and not in seconds: 0.5 s into the 2 s Idle clip
  // reads 0.25.
  float Time(int layer = 0) const { return animator->GetCurrentAnimatorStateInfo(layer).normalizedTime; }

  // Members are built in this order and destroyed in reverse. The clock must come before the
  // engine that is made from it, and pet comes after the engine so that it is released first.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Engine eng{clock};
  SceneObjectPtr pet;
  // A plain pointer to the component that was added to pet; it is usable only as long as that
  // component lives.
  Animator* animator = nullptr;
  std::vector<std::string> warnings;
};

TEST_F(AnimatorTest, LoopingStatesCountLoopsAndOthersStopAtTheEnd) {
  AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
  EXPECT_TRUE(info.IsName("Idle") && info.IsName("Base Layer.Idle")) << "starts in the default state";
  EXPECT_FALSE(info.IsName("Jump"));
  EXPECT_FLOAT_EQ(info.length, 2.0f);
  Frames(10);  // 2.5 s of a 2 s loop
  // 2.5 s over a length of 2 s gives 1.25: one whole loop and a quarter of the next.
  EXPECT_FLOAT_EQ(Time(), 1.25f);
  EXPECT_FLOAT_EQ(Time(1), 1.0f) << "a state without a clip lasts a second and does not loop";
  EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo(1).length, 1.0f);

  animator->Play("Jump");
  // No frame has run since Play, so the switch and the reset of the time must show at once.
  EXPECT_FLOAT_EQ(Time(), 0.0f);
  Frames(3);
  EXPECT_FLOAT_EQ(Time(), 0.75f);
  // Six frames make 1.5 s, half a second past the end of the 1 s clip, so the time has to be held
  // at 1.
  Frames(3);
  EXPECT_FLOAT_EQ(Time(), 1.0f) << "a non-looping state stops at its end";
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Jump"));
}

TEST_F(AnimatorTest, PlaySwitchesStatesAndKeepsTheTimeOfTheOneAlreadyPlaying) {
  animator->Play("Run");
  Frames(1);
  AnimatorStateInfo run = animator->GetCurrentAnimatorStateInfo(0);
  EXPECT_FLOAT_EQ(run.normalizedTime, 0.5f) << "state speed 2 over a 1 s clip";
  // The reported length is the clip's length divided by the state's speed, 1 s / 2, and not the
  // clip's own length.
  EXPECT_FLOAT_EQ(run.length, 0.5f);
  animator->Play("Run");
  EXPECT_FLOAT_EQ(Time(), 0.5f) << "playing the current state again goes on from where it is";
  // An explicit start time moves even the state that is already playing, unlike the call without
  // one above.
  animator->Play("Run", 0, 0.25f);
  EXPECT_FLOAT_EQ(Time(), 0.25f);
  animator->speed = 0.5f;
  // Two frames are 0.5 s. Times state speed 2 and animator speed 0.5 that is half of the 1 s clip,
  // so 0.25 becomes 0.75.
  Frames(2);
  EXPECT_FLOAT_EQ(Time(), 0.75f) << "the animator's speed scales every state";

  animator->Play("Nope");
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Run")) << "an unknown state changes nothing";
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("no state 'Nope'"));

  animator->Play("Blink");  // layer -1: the first layer that has it
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(1).IsName("Blink"));
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Run"));
  animator->Play("Jump", 1);
  EXPECT_EQ(warnings.size(), 2u) << "Jump is not in layer 1";
  // The hash of the full path, layer name included, finds the state, while shortNameHash below is
  // the hash of the bare state name.
  animator->Play(AnimatorStringToHash("Base Layer.Jump"), 0, 0.5f);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Jump"));
  EXPECT_FLOAT_EQ(Time(), 0.5f);
  EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).shortNameHash, AnimatorStringToHash("Jump"));
  EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo(7).normalizedTime, 0.0f) << "a missing layer reports zeros";
}

// Each way of stopping time is tried on its own and undone before the next, so that a stop can be
// put down to one cause. After the first frame t is 0.125, from 0.25 s of a 2 s loop.
TEST_F(AnimatorTest, TimeStopsWhenTheGameOrTheAnimatorDoes) {
  Frames(1);
  float t = Time();
  eng.time().timeScale = 0;
  Frames(2);
  EXPECT_FLOAT_EQ(Time(), t) << "animators run on scaled time";
  eng.time().timeScale = 1;
  animator->SetEnabled(false);
  Frames(2);
  EXPECT_FLOAT_EQ(Time(), t);
  animator->SetEnabled(true);
  animator->cullingMode = AnimatorCullingMode::CullCompletely;
  animator->SetVisible(false);
  Frames(2);
  EXPECT_FLOAT_EQ(Time(), t) << "culled completely while unseen";
  // The animator is still unseen from SetVisible(false); only the mode changes. Two frames add 0.5
  // s, a quarter of the 2 s loop.
  animator->cullingMode = AnimatorCullingMode::CullUpdateTransforms;
  Frames(2);
  EXPECT_FLOAT_EQ(Time(), t + 0.25f) << "only the transforms are culled: time goes on";
}

TEST_F(AnimatorTest, ParametersStartAtTheirDefaultsAndRefuseTheWrongType) {
  EXPECT_TRUE(animator->GetBool("hungry"));
  EXPECT_FLOAT_EQ(animator->GetFloat("mood"), 0.5f);
  animator->SetBool("hungry", false);
  animator->SetFloat("mood", 2);
  animator->SetInteger("step", 3);
  animator->SetTrigger("poke");
  EXPECT_FALSE(animator->GetBool("hungry"));
  EXPECT_FLOAT_EQ(animator->GetFloat("mood"), 2.0f);
  EXPECT_EQ(animator->GetInteger("step"), 3);
  EXPECT_TRUE(animator->GetBool("poke")) << "a trigger reads as a bool";
  animator->ResetTrigger("poke");
  EXPECT_FALSE(animator->GetBool("poke"));
  // Nothing so far may have warned, because the indices and the count checked below start from an
  // empty list.
  EXPECT_TRUE(warnings.empty());

  // Writing a float to an integer parameter is refused and the value stays 3. The two calls on the
  // missing name, one write and one read, each add a warning, which makes three.
  animator->SetFloat("step", 9);
  animator->SetBool("missing", true);
  EXPECT_EQ(animator->GetInteger("step"), 3);
  EXPECT_FALSE(animator->GetBool("missing"));
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_THAT(warnings[0], HasSubstr("SetFloat: parameter 'step' is of another type"));
  EXPECT_THAT(warnings[1], HasSubstr("'missing' does not exist"));

  animator->SetController(AnimatorController::FromJsonText(kPet));
  EXPECT_EQ(animator->GetInteger("step"), 0) << "a new controller brings its defaults";
}

// Each description holds one fault, and the message must give both the controller's name and the
// place. Indices in places count from zero, so the second clip is clips[1].
TEST(AnimatorControllerJson, BadDescriptionsNameThePlace) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"([])", "top level: must be a JSON object"},
      {R"({"clips": [{"length": 1}]})", "clips[0]: 'name' is missing"},
      {R"({"clips": [{"name": "A", "length": -1}]})", "'length' must not be negative"},
      {R"({"clips": [{"name": "A"}, {"name": "A"}]})", "clips[1]: clip 'A' is listed twice"},
      {R"({"parameters": [{"name": "p", "type": "vector"}]})", "'type' must be"},
      {R"({"parameters": [{"name": "p", "type": "int", "default": 1.5}]})", "'default' must be an integer"},
      {R"({"layers": [{"states": [{"name": "S", "clip": "Missing"}]}]})", "layers[0].states[0]: clip 'Missing' is not among"},
      {R"({"layers": [{"states": [{"name": "S"}, {"name": "S"}]}]})", "state 'S' appears twice"},
      {R"({"layers": [{"states": [{"name": "S"}], "defaultState": "T"}]})", "'defaultState' names no state"},
      {R"({"layers": {}})", "'layers' must be an array"},
  };
  for (const Case& c : cases) {
    try {
      AnimatorController::FromJsonText(c.json, "Bad");
      // ADD_FAILURE does not end the test, so the remaining cases still run, and the printed JSON
      // tells which one was accepted.
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("animator controller 'Bad'")) << c.json;
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.json;
    }
  }
  // This text does not even parse as JSON. The errors nlohmann throws for that derive from
  // std::exception and not from std::runtime_error, so one let through unchanged would fail here.
  EXPECT_THROW(AnimatorController::FromJsonText("{", "Bad"), std::runtime_error);
}

// Speed and culling mode are changed from their set-up values before copying, so the copy has to
// take them from the object and not from a fresh animator.
TEST_F(AnimatorTest, PrefabsCarryTheControllerAndCopiesPlayTheSameStates) {
  animator->speed = 1.5f;
  animator->cullingMode = AnimatorCullingMode::AlwaysAnimate;
  auto copy = Instantiate(*pet);
  auto* a = copy->GetComponent<Animator>();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->controller(), nullptr);
  EXPECT_FLOAT_EQ(a->speed, 1.5f);
  EXPECT_EQ(a->cullingMode, AnimatorCullingMode::AlwaysAnimate);
  ASSERT_EQ(a->controller()->animationClips().size(), 3u);
  // Clips keep the order of the description, so index 2 is Walk, the one clip that states a frame
  // rate.
  EXPECT_FLOAT_EQ(a->controller()->animationClips()[2]->frameRate, 60.0f);
  EXPECT_TRUE(a->controller()->animationClips()[0]->loop);
  EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Idle")) << "the default state survives the copy";
  EXPECT_TRUE(a->GetBool("hungry"));
  a->Play("Run");
  eng.Step(0.25);
  EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.75f) << "state speed 2 kept, times animator 1.5";

  // The controller is written inline in the component's fields. Its fault must come out as a
  // SceneFormatError with the controller's own message kept inside.
  auto tree = nlohmann::json::parse(R"({"name": "Bad", "components": [{"type": "Animator", "fields": {"controller": {"layers": 3}}}]})");
  try {
    InstantiateTree(tree);
    FAIL() << "a bad inline controller was accepted";
  } catch (const SceneFormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr("'layers' must be an array"));
  }
}

}  // namespace
