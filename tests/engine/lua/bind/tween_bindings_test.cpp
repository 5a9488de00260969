// Tweens and sequences started from Lua, driven by engine frames on the virtual clock.
#include "engine/core/scene_object.h"
#include "engine_lua_fixture.h"

namespace bindtest {
namespace {

using ::testing::HasSubstr;

// Each test starts tweens from Lua and then moves time itself with Frames, so the expected values
// follow from counted steps, not from real time.
class TweenBindingsTest : public EngineLuaTest {
 protected:
  // With the default step of 0.1 seconds, Frames(5) moves the virtual clock on by half a second.
  void Frames(int n, double dt = 0.1) {
    for (int i = 0; i < n; ++i) eng.Step(dt);
  }
};

TEST_F(TweenBindingsTest, MoveTweenRunsOverFramesAndCompletes) {
  Run(R"lua(
    card = SceneObject.New("Card")
    done = 0
    tw = Tween.LocalMoveTo(card.transform, Vector3.New(10, 0, 0), 1)
      :SetEase(Ease.Linear)
      :OnComplete(function() done = done + 1 end)
  )lua");
  // Five steps of 0.1 cover half of the one-second tween, and linear easing puts x at 10 * 0.5 =
  // 5. The tolerance absorbs rounding in the summed steps.
  Frames(5);
  auto* card = engine::SceneObject::Find("Card");
  ASSERT_NE(card, nullptr);
  EXPECT_NEAR(card->transform()->localPosition.x, 5.0f, 1e-3);
  Run("assert(done == 0 and tw:IsPlaying())");
  // The total is now 1.1 seconds, one step past the end, so rounding in the sum cannot leave the
  // tween short. That extra step must not run the callback again.
  Frames(6);
  EXPECT_FLOAT_EQ(card->transform()->localPosition.x, 10.0f);
  Run("assert(done == 1 and tw:IsComplete())");
}

TEST_F(TweenBindingsTest, SequencesLoopsAndCallbacks) {
  // The callback takes no time, so the length is 0.5 + 0.3 + 0.2 = 1.0. The yoyo runs on its own,
  // outside the sequence.
  Run(R"lua(
    order = {}
    local o = SceneObject.New("Box")
    value = 0
    seq = Tween.NewSequence()
    seq:Append(Tween.FloatTo(0, 1, 0.5, function(v) value = v end):SetEase(Ease.Linear))
       :AppendCallback(function() order[#order + 1] = "mid" end)
       :AppendInterval(0.3)
       :Append(Tween.ScaleTo(o.transform, Vector3.New(2, 2, 2), 0.2))
       :OnComplete(function() order[#order + 1] = "end" end)
    assert(math.abs(seq:Duration() - 1.0) < 1e-5, seq:Duration())
    yoyo = Tween.FloatTo(0, 4, 0.2, function(v) last = v end):SetLoops(2, LoopType.Yoyo):SetEase(Ease.Linear)
  )lua");
  // At 0.3 of the 0.5 seconds the value is 0.6, and "mid" is still 0.2 seconds away.
  Frames(3);
  Run("assert(math.abs(value - 0.6) < 1e-5 and #order == 0, value)");
  Frames(10);
  Run(R"lua(
    assert(value == 1 and order[1] == "mid" and order[2] == "end", table.concat(order, ","))
    assert(SceneObject.Find("Box").transform.localScale == Vector3.New(2, 2, 2))
    assert(last == 0, "a yoyo of two loops ends where it began: " .. tostring(last))
  )lua");
}

TEST_F(TweenBindingsTest, ACompletedTweenIsNotKeptAliveByItsOwnCallback) {
  // The callback captures tw, the tween that holds the callback, which forms a cycle. The weak
  // table watches the tween without keeping it alive.
  Run(R"lua(
    do
      local tw
      tw = Tween.FloatTo(0, 1, 0.1, function() end):OnComplete(function() finished = tw ~= nil end)
      probe = setmetatable({tw}, {__mode = "v"})
    end
  )lua");
  Frames(3);
  Run(R"lua(
    collectgarbage("collect")
    collectgarbage("collect")
    assert(finished and probe[1] == nil)
  )lua");
}

TEST_F(TweenBindingsTest, KilledTweensStopAndLuaErrorsAreLogged) {
  // One tween is left running to be killed, one fails in its callback, and one shakes a transform.
  // They share the frames below, so the failure must not stop the others.
  Run(R"lua(
    local o = SceneObject.New("Shaky")
    calls = 0
    killed = Tween.FloatTo(0, 1, 1, function(v) calls = calls + 1 end)
    Tween.FloatTo(0, 1, 0.1, function() end):OnComplete(function() error("boom") end)
    Tween.ShakePosition(o.transform, 0.3, Vector3.New(1, 1, 0))
  )lua");
  Frames(1);
  Run("killed:Kill(); before = calls");
  Frames(5);
  Run("assert(calls == before)");
  // The script error has to end up in the log and not escape from the engine step. Every line is
  // searched because "boom" need not be in the first.
  EXPECT_FALSE(logs.empty());
  bool boom = false;
  for (auto& l : logs) boom |= l.find("boom") != std::string::npos;
  EXPECT_TRUE(boom);
  auto* shaky = engine::SceneObject::Find("Shaky");
  ASSERT_NE(shaky, nullptr);
  EXPECT_EQ(shaky->transform()->localPosition, engine::Vector3(0, 0, 0)) << "a shake ends where it started";

  EXPECT_THAT(ErrorOf("Tween.LocalMoveTo(nil, Vector3.one, 1)"), HasSubstr("target transform is nil"));
  EXPECT_THAT(ErrorOf("Tween.FloatTo(0, 1, 1, 5)"), HasSubstr("bad argument #4 to 'Tween.FloatTo'"));
  EXPECT_THAT(ErrorOf("Tween.NewSequence():Append(nil)"), HasSubstr("tween is nil"));
}

}  // namespace
}  // namespace bindtest
