// Idle motions and one-shot effects on the virtual clock: bobbing, swinging, pulsing, spinning,
// tinting, delayed destruction, scene fields and the script-facing members.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/component_registry.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/state.h"
#include "engine/render/renderer.h"
#include "visuals/motion/MotionComponents.h"
#include "visuals/motion/MotionTweens.h"
#include "visuals/motion/SelfEffects.h"

namespace {

using namespace engine;
// Steps an engine by hand on a virtual clock and compares positions, scales, rotations and colours
// with values worked out from each component's fields. Each test creates objects through the
// fixture, sets fields before the first step, then advances whole frames of 1/60 s, so results
// depend on frame counts and not on real time. Motions that end between frames are checked with
// tolerances of a frame or more. The later tests read the same components through the registry's
// JSON fields and through Lua.
constexpr double kDt = 1.0 / 60;

// Holds the engine and the owning pointers to the objects the tests create. `objects` is declared
// after `eng`, so it is destroyed first and the scene objects are released while the engine still
// exists.
class MotionTest : public ::testing::Test {
 protected:
  // Runs before every test in the process, so registration has to tolerate being repeated. The
  // lookups by name further down depend on it.
  void SetUp() override { RegisterMotionComponents(); }
  // Places the object before a component can be added, so a motion that remembers its start sees
  // `at`. The returned raw pointer is backed by the entry kept in `objects`.
  SceneObject* Make(const std::string& name, Vector3 at = {0, 0, 0}) {
    auto o = SceneObject::Create(name);
    o->transform()->localPosition = at;
    objects.push_back(o);
    return o.get();
  }
  // Rounds to whole frames instead of truncating, because a quotient such as 0.45 / kDt may land
  // just under 27 and would otherwise lose a frame.
  void Run(double seconds) {
    for (int i = 0, n = static_cast<int>(std::lround(seconds / kDt)); i < n; ++i) eng.Step(kDt);
  }
  // Steps for `seconds`, recording the object's local position after every frame.
  struct Sample {
    double t;
    Vector3 p;
  };
  // Times are relative to the call and taken after each step, so the first sample has t = 1/60 and
  // the position before stepping is not recorded.
  std::vector<Sample> Record(SceneObject* o, double seconds) {
    std::vector<Sample> out;
    const double t0 = eng.time().time;
    for (int i = 0, n = static_cast<int>(std::lround(seconds / kDt)); i < n; ++i) {
      eng.Step(kDt);
      out.push_back({eng.time().time - t0, o->transform()->localPosition});
    }
    return out;
  }

  Engine eng{std::make_shared<VirtualClock>()};
  std::vector<SceneObjectPtr> objects;
};

TEST_F(MotionTest, UpDownMoveLeavesAboutThreeInTenStillAndBobsTheRestLinearly) {
  // A fixed seed makes the random split between still and moving objects, and each leg time,
  // repeat on every run.
  Random::InitState(7);
  const int n = 600;
  std::vector<UpDownMove*> moves;
  for (int i = 0; i < n; ++i) {
    auto* m = Make("Bob", {0, 5, 0})->AddComponent<UpDownMove>();
    // Assigned after the component is added but before the first step, so the motion must not read
    // its offset any earlier than that step.
    m->offPoint = {0, 10, 0};
    moves.push_back(m);
  }
  eng.Step(kDt);
  int still = 0;
  for (auto* m : moves) {
    float y = m->transform()->localPosition.y;
    // Exact comparison separates the two groups: even the slowest mover, at 0.9 s a leg, rises 10
    // / 60 / 0.9 = 0.185 in its first frame.
    if (y == 5) {
      ++still;
      EXPECT_EQ(m->moveTime, 0);
    } else {
      EXPECT_GE(m->moveTime, 0.5f);
      EXPECT_LE(m->moveTime, 0.9f);
      // One frame into a linear leg of moveTime seconds.
      EXPECT_NEAR(y, 5 + 10 * kDt / m->moveTime, 1e-3);
    }
  }
  // With 600 draws at 0.3 the standard deviation is about 0.019, so 0.06 allows a little over
  // three of them.
  EXPECT_NEAR(static_cast<double>(still) / n, 0.3, 0.06);

  // A moving one reaches start + offPoint after moveTime and is back after twice that.
  UpDownMove* mover = nullptr;
  for (auto* m : moves)
    if (m->moveTime > 0) mover = m;
  ASSERT_NE(mover, nullptr);
  float leg = mover->moveTime;
  float peak = 0, peakAt = 0;
  for (auto& s : Record(mover->sceneObject(), 2 * leg)) {
    // The strict comparison keeps the first frame at which the highest position was seen.
    if (s.p.y > peak) peak = s.p.y, peakAt = static_cast<float>(s.t);
    EXPECT_EQ(s.p.x, 0);
  }
  // The turn can fall between two frames, so the highest sample may miss 15 by up to one frame of
  // travel, 0.33 for a 0.5 s leg.
  EXPECT_NEAR(peak, 15, 10 * kDt / leg + 1e-3);
  EXPECT_NEAR(peakAt + kDt, leg, kDt);  // the first frame ran before the recording
  EXPECT_NEAR(mover->transform()->localPosition.y, 5, 10 * 2 * kDt / leg + 1e-3);
}

TEST_F(MotionTest, SwingsRunTheirLegsAlongTheirAxisWithTheDefaultEase) {
  // `first` and `second` are offsets from the start that the motion alternates between: 25 and 0
  // return to the start, 5 and -5 swing across it.
  struct Case {
    const char* type;
    int axis;
    float first, second, delay;
  };
  const float leg = 0.5f;
  for (const Case c : {Case{"UpDownSelfMove", 2, 25, 0, 0}, Case{"RLMoveSelf", 0, 25, 0, 0},
                       Case{"RoundMoveSelf", 2, 5, -5, 0.3f}, Case{"RoundXMoveSelf", 0, 5, -5, 0.3f}}) {
    SCOPED_TRACE(c.type);
    // Three different non-zero coordinates, so that a motion which wrote its offset as an absolute
    // position, or to the wrong axis, would fail.
    Vector3 start(1, 2, 3);
    SceneObject* o = Make(c.type, start);
    Component* comp = o->AddComponentByName(c.type);
    ASSERT_NE(comp, nullptr);
    auto& reg = ComponentRegistry::Instance();
    const auto* type = reg.FindFor(*comp);
    ASSERT_NE(type, nullptr);
    // Set through the registry since the loop knows the component only by name. 0.5 s is 30
    // frames, which puts every leg's end on a frame boundary.
    reg.FindField(*type, "m_time")->set(*comp, leg);
    if (c.delay > 0) reg.FindField(*type, "delTime")->set(*comp, c.delay);

    // Four legs plus 0.2 s, or 12 spare frames, which covers the frame each leg may lose before
    // the next one starts.
    auto samples = Record(o, c.delay + 4 * leg + 0.2);
    // Times at which each target is reached, in order; the other axes never move.
    std::vector<double> hits;
    float want = c.first;
    bool midChecked = false;
    for (auto& s : samples) {
      for (int a = 0; a < 3; ++a)
        if (a != c.axis) {
          EXPECT_EQ(s.p[a], start[a]);
        }
      float off = s.p[c.axis] - start[c.axis];
      // The half-frame margin keeps the sample at the very end of the delay out of this check.
      // Without a delay the bound is negative and the check never applies.
      if (s.t < c.delay - kDt / 2) {
        EXPECT_EQ(off, 0) << "still during the delay";
      }
      // Half way through the first leg an out-ease is past the middle.
      if (!midChecked && s.t >= c.delay + leg / 2) {
        midChecked = true;
        // At half time a linear motion would be at 0.5 and a quadratic out-ease at 0.75, so the
        // range 0.6 to 0.9 tells them apart.
        EXPECT_GT(off, 0.6f * c.first);
        EXPECT_LT(off, 0.9f * c.first);
      }
      // Once a target is hit the other one is awaited, so staying near the same target on later
      // frames is not counted twice.
      if (std::abs(off - want) < 1e-3f) {
        hits.push_back(s.t);
        want = want == c.first ? c.second : c.first;
      }
    }
    // First leg, then full legs: each new leg begins on the frame after the last one ended.
    ASSERT_GE(hits.size(), 4u);
    // The allowance grows by a frame per leg because the lost frames add up: the fourth hit of a
    // motion without delay is due at 2.0 s, give or take four frames.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(hits[i], c.delay + leg * (i + 1), (i + 1) * kDt + 1e-6) << i;
    Destroy(o);
  }
}

TEST_F(MotionTest, ScaleActionPulsesToItsScaleAndBackForever) {
  SceneObject* o = Make("Pulse");
  auto* s = o->AddComponent<ScaleAction>();
  struct Point {
    double t;
    float scale;
  };
  double at = 0;
  // The pulse runs linearly from 1 to 1.2 in 0.9 s and back in another 0.9 s, so 0.45 s gives 1.1,
  // 1.8 s gives 1 again and 2.7 s is the second peak.
  for (Point p : {Point{0.45, 1.1f}, Point{0.9, 1.2f}, Point{1.35, 1.1f}, Point{1.8, 1.0f}, Point{2.25, 1.1f},
                  Point{2.7, 1.2f}}) {
    Run(p.t - at);
    at = p.t;
    EXPECT_NEAR(o->transform()->localScale.x, p.scale, 2e-3) << p.t;
    EXPECT_EQ(o->transform()->localScale.x, o->transform()->localScale.z);
  }
  // Called at the peak of 1.2, so the exact 1 afterwards must come from the reset itself.
  s->Reset();
  EXPECT_EQ(o->transform()->localScale, Vector3(1));
}

TEST_F(MotionTest, SelectAnimalRestartsFromScaleOneWithTheFasterPeriod) {
  SceneObject* o = Make("Pet");
  auto* idle = o->AddComponent<ScaleAction>();  // another motion's pulse on the same object
  auto* sel = o->AddComponent<SelectAnimal>();
  // Lets the idle pulse reach about 1.11, so that finding exactly 1 after the next call proves the
  // scale was put back.
  Run(0.5);
  sel->StartSmallAction();
  EXPECT_EQ(o->transform()->localScale, Vector3(1));
  Run(0.1);
  EXPECT_NEAR(o->transform()->localScale.x, 1.2f, 3e-3);  // half way to 1.4 over 0.2 s
  sel->StartBigAction();
  EXPECT_EQ(o->transform()->localScale, Vector3(1));
  // Only the fast pulse drives the scale now: 1.4 after 0.1 s, back to 1 after 0.2 s.
  double at = 0;
  for (auto [t, want] : std::vector<std::pair<double, float>>{{0.05, 1.2f}, {0.1, 1.4f}, {0.2, 1.0f}, {0.3, 1.4f}}) {
    Run(t - at);
    at = t;
    EXPECT_NEAR(o->transform()->localScale.x, want, 3e-3) << t;
  }
  // The fast pulse is at its peak of 1.4 here. Staying at 1 for the next 18 frames also shows that
  // the idle pulse does not resume.
  sel->Reset();
  Run(0.3);
  EXPECT_EQ(o->transform()->localScale, Vector3(1)) << "every pulse stopped";
  (void)idle;
}

TEST_F(MotionTest, RotateSelfTurnsAboutItsOwnUpAxisPerFrameAndResets) {
  SceneObject* o = Make("Spinner");
  Quaternion tilt = glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0));
  // Must come before the component is added: `initRoate` is read straight afterwards with no step
  // in between, and already holds the tilt.
  o->transform()->localRotation = tilt;
  auto* r = o->AddComponent<RotateSelf>();
  EXPECT_NEAR(r->initRoate.x, 90, 1e-3);
  Vector3 up = tilt * Vector3(0, 1, 0);
  // Removing the tilt leaves the turn in the object's own frame. The angle from glm is unsigned,
  // so the sign is taken from the y part of the axis.
  auto turned = [&] {
    Quaternion d = glm::inverse(tilt) * o->transform()->localRotation;
    return glm::degrees(glm::angle(d)) * (glm::axis(d).y < 0 ? -1.0f : 1.0f);
  };
  for (int i = 0; i < 6; ++i) eng.Step(kDt);
  EXPECT_NEAR(turned(), 30, 1e-3);
  for (int i = 0; i < 4; ++i) eng.Step(1.0 / 10);  // longer frames: still 5 degrees each
  EXPECT_NEAR(turned(), 50, 1e-3);
  // A turn about the world's y axis would swing this vector round, since the tilt has laid the
  // object's up axis along world z.
  Vector3 nowUp = o->transform()->localRotation * Vector3(0, 1, 0);
  EXPECT_NEAR(glm::length(nowUp - up), 0, 1e-5) << "the object's own up axis stays put";

  r->pause = true;
  Run(0.2);
  EXPECT_NEAR(turned(), 50, 1e-3);
  r->ResetEuler();
  // A quaternion and its negative describe the same rotation, hence the absolute value.
  EXPECT_NEAR(std::abs(glm::dot(o->transform()->localRotation, tilt)), 1, 1e-5);
}

TEST_F(MotionTest, AutoDesotryDestroysItsObjectAfterTheTimerEvenWithoutTheComponent) {
  SceneObject* a = Make("Spark");
  a->AddComponent<AutoDesotry>()->destroyTimer = 0.5f;
  SceneObject* b = Make("Spark2");
  auto* killer = b->AddComponent<AutoDesotry>();
  // These references turn false once the object is destroyed, although the fixture's `objects`
  // still holds an owning pointer to it.
  Ref<SceneObject> ra(a), rb(b);
  eng.Step(kDt);  // both started
  // Removes the component after it has started, so the destruction of `b` must already be
  // scheduled independently of it.
  DestroyImmediate(killer);
  Run(0.4);
  EXPECT_TRUE(ra);
  Run(0.2);
  EXPECT_FALSE(ra);
  EXPECT_TRUE(rb) << "default timer is 1 s";
  // The total is now about 1.07 s, past the default of 1 s; at the previous check it was 0.62 s,
  // past only the 0.5 s of `a`.
  Run(0.45);
  EXPECT_FALSE(rb);
}

TEST_F(MotionTest, ChangeColorSelfTintsOnlyItsOwnMaterial) {
  auto shared = std::make_shared<Material>(std::make_shared<Shader>("Unlit/Color"), "Shared");
  auto* a = Make("A")->AddComponent<MeshRenderer>();
  auto* b = Make("B")->AddComponent<MeshRenderer>();
  a->SetSharedMaterial(shared);
  b->SetSharedMaterial(shared);
  a->sceneObject()->AddComponent<ChangeColorSelf>()->maiColor = {0, 1, 0, 1};
  Make("C")->AddComponent<ChangeColorSelf>();  // no renderer: nothing to do
  eng.Step(kDt);
  EXPECT_EQ(a->sharedMaterial()->color(), (Color{0, 1, 0, 1}));
  EXPECT_EQ(a->sharedMaterial()->shader(), shared->shader());
  // The shared material stays white and `b` still points to it, so the tint went to a separate
  // material that only `a` uses.
  EXPECT_EQ(shared->color(), (Color{1, 1, 1, 1}));
  EXPECT_EQ(b->sharedMaterial(), shared);
}

TEST_F(MotionTest, SceneFieldsCarryTheirDefaults) {
  auto& reg = ComponentRegistry::Instance();
  struct Case {
    const char* type;
    const char* field;
    const char* json;
  };
  for (const Case& c : {Case{"UpDownSelfMove", "m_time", "1.5"}, Case{"UpDownSelfMove", "m_offset", "25.0"},
                        Case{"RLMoveSelf", "m_offset", "25.0"}, Case{"RoundMoveSelf", "m_offsetz", "5.0"},
                        Case{"RoundXMoveSelf", "m_offsetx", "5.0"}, Case{"RoundXMoveSelf", "delTime", "0.0"},
                        Case{"ScaleAction", "moveTime", "0.9"}, Case{"SelectAnimal", "moveSmallTime", "0.2"},
                        Case{"SelectAnimal", "moveBigTime", "0.1"}, Case{"RotateSelf", "speed", "5.0"},
                        Case{"RotateSelf", "pause", "false"}, Case{"AutoDesotry", "destroyTimer", "1.0"},
                        Case{"Flowlight", "power", "0.55"}, Case{"Flowlight", "skewRadio", "0.2"},
                        Case{"Flowlight", "shader", "\"UI/Flowlight\""}, Case{"PlanarShadow", "planeNormal", "[0.0,1.0,0.0]"},
                        Case{"UpDownMove", "offPoint", "[0.0,0.0,0.0]"}}) {
    SCOPED_TRACE(std::string(c.type) + "." + c.field);
    const auto* type = reg.Find(c.type);
    ASSERT_NE(type, nullptr);
    const auto* f = reg.FindField(*type, c.field);
    ASSERT_NE(f, nullptr);
    // A fresh component from the factory, attached to no object, so the JSON shows the defaults as
    // constructed.
    auto comp = type->factory();
    nlohmann::json j;
    f->get(*comp, j);
    // Fields stored as float do not widen to the exact decimal, for example 0.55, so numbers get a
    // tolerance while other JSON values must match exactly.
    if (j.is_number()) EXPECT_NEAR(j.get<double>(), nlohmann::json::parse(c.json).get<double>(), 1e-6);
    else EXPECT_EQ(j, nlohmann::json::parse(c.json));
  }
  // `scale` is an array in JSON, so its y element is compared. The second letter of the name, c or
  // e, selects 1.2 or 1.4.
  for (const char* name : {"ScaleAction", "SelectAnimal"}) {
    nlohmann::json j;
    const auto* type = reg.Find(name);
    reg.FindField(*type, "scale")->get(*type->factory(), j);
    EXPECT_NEAR(j[1].get<double>(), name[1] == 'c' ? 1.2 : 1.4, 1e-6) << name;
  }
  for (const char* name : {"ChangeColorSelf", "MultiHaptic", "ShadowRenderer"}) EXPECT_NE(reg.Find(name), nullptr) << name;
}

TEST_F(MotionTest, ScriptsDriveTheMotionMembers) {
  lua::LinkEngineBindings();
  lua::State L;
  L.InstallBindings();
  // `sel`, `spin` and `pulse` are globals because the second chunk needs them; locals end with
  // this chunk. The idle pulse gets its own object so that the calls on `sel` do not affect it.
  L.DoString(R"(
    local pet = SceneObject.New('LuaPet')
    sel = pet:AddComponent('SelectAnimal')
    sel.moveBigTime = 0.25
    sel:StartBigAction()
    spin = pet:AddComponent('RotateSelf')
    spin.speed = 4
    local haptic = pet:AddComponent('MultiHaptic')
    haptic:HapticLight() haptic:HapticMedium() haptic:HapticHeavy()
    pet2 = SceneObject.New('LuaPulse')
    pulse = pet2:AddComponent('ScaleAction')
  )");
  // 15 frames, exactly one leg of the pulse that the script slowed to 0.25 s, so the scale is read
  // at its peak.
  Run(0.25);
  L.DoString(R"(
    bigScale = sel.transform.localScale.x
    turnedY = spin.transform.localEulerAngles.y
    spin:ResetEuler()
    resetY = spin.transform.localEulerAngles.y
    pulse:Reset()
    pulseScale = pulse.transform.localScale.y
    sel:Reset()
    selScale = sel.transform.localScale.x
  )");
  // Reads a global the script left behind and pops it again, keeping the Lua stack level between
  // calls.
  auto number = [&](const char* name) {
    lua_getglobal(L.L(), name);
    double v = lua_tonumber(L.L(), -1);
    lua_pop(L.L(), 1);
    return v;
  };
  EXPECT_NEAR(number("bigScale"), 1.4, 3e-3);
  EXPECT_NEAR(number("turnedY"), 60, 1e-2);  // 15 frames × 4 degrees
  EXPECT_NEAR(number("resetY"), 0, 1e-3);
  EXPECT_EQ(number("pulseScale"), 1);
  EXPECT_EQ(number("selScale"), 1);
}

}  // namespace
