// The utility members over animators, rigid bodies, skinned renderers and the UI raycast, from
// C++ and from a script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/lua/state.h"
#include "engine/physics/rigidbody.h"
#include "engine/platform/platform.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/canvas.h"
#include "lua/LuaManager.h"
#include "lua/api/Util.h"

namespace {

using LuaFramework::Util;
using namespace engine;
using ::testing::HasSubstr;

// Each test gets its own engine on a virtual clock and a Pet whose animator has a looping 2 s Idle
// and a 1 s Jump that does not loop. The animator pointer is borrowed from pet and is good only
// while pet lives.
class UtilAnimationTest : public ::testing::Test {
 protected:
  // The platform profile and the console sink are global, so TearDown has to undo both. The 800 by
  // 600 screen is fixed because the UI tests give their points in its pixels.
  void SetUp() override {
    saved = Platform::Current();
    auto p = saved;
    p.screenWidth = 800;
    p.screenHeight = 600;
    Platform::Set(p);
    // The sink holds this fixture's address, so it must be replaced before the fixture goes; a
    // later warning would otherwise write to a dead vector.
    Console::SetSink([this](LogType t, std::string_view m) {
      if (t == LogType::Warning) warnings.emplace_back(m);
    });
    pet = SceneObject::Create("Pet");
    animator = pet->AddComponent<Animator>();
    animator->SetController(AnimatorController::FromJsonText(R"({
      "clips": [{"name": "Idle", "length": 2, "loop": true}, {"name": "Jump", "length": 1}],
      "layers": [{"states": [{"name": "Idle", "clip": "Idle"}, {"name": "Jump", "clip": "Jump"}]}]})"));
  }
  void TearDown() override {
    Console::SetSink({});
    Platform::Set(saved);
  }
  // A step is a quarter second of clock time, so Frames(2) is 0.5 s. 0.25 is exact in binary,
  // which lets the sums be compared exactly.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) eng.Step(0.25);
  }
  // The local handle ends here, so from then on the object is kept by the hierarchy it was
  // parented into.
  SceneObject* Child(SceneObject* parent, const std::string& name) {
    auto o = SceneObject::Create(name);
    o->SetParent(parent, false);
    return o.get();
  }

  PlatformProfile saved;
  Engine eng{std::make_shared<VirtualClock>()};
  SceneObjectPtr pet;
  Animator* animator = nullptr;
  std::vector<std::string> warnings;
};

TEST_F(UtilAnimationTest, AnimatorQueriesReadLayerZeroAndAnswerZeroForWhatIsMissing) {
  Frames(2);
  // 0.5 s into the 2 s Idle is a normalised time of 0.25. The flag tells whether the named state
  // is the current one; the time is the current state's either way, so asking for Jump also gives
  // 0.25.
  EXPECT_EQ(Util::GetAnimatorStateInfoParams(animator, "Idle"), std::make_tuple(true, 0.25f));
  EXPECT_EQ(Util::GetAnimatorStateInfoParams(animator, "Jump"), std::make_tuple(false, 0.25f));
  EXPECT_EQ(Util::GetAnimatorStateInfoParams(nullptr, "Idle"), std::make_tuple(false, 0.0f));
  // Despite the name this is the time already played, not what is left: 0.25 of 2 s gives 0.5,
  // where the remainder would be 1.5.
  EXPECT_FLOAT_EQ(Util::GetAnimatorSurplusLength(animator), 0.5f) << "2 s state, a quarter through";
  animator->Play("Jump");
  Frames(3);
  EXPECT_FLOAT_EQ(Util::GetAnimatorSurplusLength(animator), 0.75f);
  // Six steps make 1.5 s since Play, but Jump does not loop, so the answer holds at its 1 s
  // length.
  Frames(3);
  EXPECT_FLOAT_EQ(Util::GetAnimatorSurplusLength(animator), 1.0f) << "stops with the state";
  EXPECT_FLOAT_EQ(Util::GetAnimatorSurplusLength(nullptr), 0.0f);

  EXPECT_FLOAT_EQ(Util::GetClipAnimalLength(animator, "Jump"), 1.0f);
  EXPECT_FLOAT_EQ(Util::GetClipAnimalLength(animator, "Idle"), 2.0f);
  EXPECT_FLOAT_EQ(Util::GetClipAnimalLength(animator, "jump"), 0.0f) << "names match exactly";
  EXPECT_FLOAT_EQ(Util::GetClipAnimalLength(animator, ""), 0.0f);
  EXPECT_FLOAT_EQ(Util::GetClipAnimalLength(nullptr, "Jump"), 0.0f);
  auto c = animator->controller();
  c->AddClip(std::make_shared<AnimationClip>("Jump", 9.0f));
  EXPECT_FLOAT_EQ(Util::GetClipAnimalLength(animator, "Jump"), 1.0f) << "the first clip of the name counts";
  animator->SetController(nullptr);
  EXPECT_FLOAT_EQ(Util::GetClipAnimalLength(animator, "Jump"), 0.0f) << "no controller";
  EXPECT_FLOAT_EQ(Util::GetAnimatorSurplusLength(animator), 0.0f);
  EXPECT_EQ(Util::GetAnimatorStateInfoParams(animator, "Idle"), std::make_tuple(false, 0.0f));
}

TEST_F(UtilAnimationTest, SetCollRigidBodyFreezesHeightAndRotation) {
  auto* body = pet->AddComponent<Rigidbody>();
  pet->transform()->localPosition = {0, 5, 0};
  body->velocity = {1, 0, 0};
  body->angularVelocity = {0, 2, 0};
  Util::SetCollRigidBody(body);
  // 116 is FreezePositionY plus FreezeRotation, the sum the script test below spells out.
  EXPECT_EQ(static_cast<int>(body->constraints()), 116);
  // Four steps are 1 s, so at speed 1 the body slides about 1 unit; the 0.9 bound leaves room for
  // the integration.
  Frames(4);
  EXPECT_FLOAT_EQ(pet->transform()->position().y, 5.0f) << "no fall";
  EXPECT_GT(pet->transform()->position().x, 0.9f) << "still slides sideways";
  EXPECT_EQ(pet->transform()->rotation(), IdentityRotation());
  Util::SetCollRigidBody(nullptr);
}

TEST_F(UtilAnimationTest, ChangeBone2RootRebindsByNameAndKeepsBonesItCannotFind) {
  // The part's own skeleton, and the shared one it moves to.
  SceneObject* part = pet.get();
  SceneObject* partRoot = Child(part, "Root");
  SceneObject* partHip = Child(partRoot, "Hip");
  SceneObject* partTail = Child(partHip, "Tail");
  // Head hangs directly under Root here but under Spine in the skeleton, so the hat is rebound
  // only if bones are matched by name and not by path.
  SceneObject* partHead = Child(partRoot, "Head");
  auto* skin = Child(part, "Skin")->AddComponent<SkinnedMeshRenderer>();
  skin->bones = {Ref<Transform>(partRoot->transform()), Ref<Transform>(partHip->transform()),
                 Ref<Transform>(partTail->transform())};
  skin->rootBone = Ref<Transform>(partRoot->transform());
  SceneObject* hatObject = Child(part, "Hat");
  auto* hat = hatObject->AddComponent<SkinnedMeshRenderer>();
  hat->bones = {Ref<Transform>(partHead->transform())};
  hatObject->SetActive(false);

  auto skeleton = SceneObject::Create("Skeleton");
  SceneObject* root = Child(skeleton.get(), "Root");
  SceneObject* hip = Child(root, "Hip");
  SceneObject* spine = Child(root, "Spine");
  SceneObject* head = Child(spine, "Head");
  // An inactive Spine makes Head inactive in the hierarchy too, so the search has to descend
  // through inactive objects.
  spine->SetActive(false);

  Util::ChangeBone2Root(part->transform(), skeleton->transform());
  ASSERT_EQ(skin->bones.size(), 3u);
  EXPECT_EQ(skin->bones[0].get(), root->transform());
  EXPECT_EQ(skin->bones[1].get(), hip->transform());
  EXPECT_EQ(skin->bones[2].get(), partTail->transform()) << "no Tail in the skeleton: the old bone stays";
  EXPECT_EQ(skin->rootBone.get(), root->transform());
  EXPECT_EQ(hat->bones[0].get(), head->transform()) << "inactive renderers and inactive bones count";
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("no bone 'Tail' under 'Skeleton'"));

  // With either side null the call does nothing, and the earlier binding must survive.
  Util::ChangeBone2Root(nullptr, skeleton->transform());
  Util::ChangeBone2Root(part->transform(), nullptr);
  EXPECT_EQ(skin->bones[0].get(), root->transform());
}

TEST_F(UtilAnimationTest, IsOverUIAsksEveryRaycaster) {
  auto canvas = SceneObject::Create("Canvas", true);
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<GraphicRaycaster>();
  auto button = SceneObject::Create("Button", true);
  button->SetParent(canvas.get(), false);
  auto* rt = button->rectTransform();
  // With both anchors and the pivot at the lower left, the button covers pixels 0 to 100 on each
  // axis: (50, 50) hits and (500, 500) misses.
  rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
  rt->sizeDelta = {100, 100};
  auto* image = button->AddComponent<Image>();
  EXPECT_TRUE(Util::IsOverUI({50, 50}));
  EXPECT_FALSE(Util::IsOverUI({500, 500}));
  image->raycastTarget = false;
  EXPECT_FALSE(Util::IsOverUI({50, 50}));
}

TEST_F(UtilAnimationTest, TouchPressureIsOneWithoutTouchesElseTheFirstTouchs) {
  // Input is global: the first Reset drops touches an earlier test may have left, and the last
  // keeps these from the next test.
  Input::Reset();
  EXPECT_FLOAT_EQ(Util::GetTouchPressure(), 1.0f);
  Touch a, b;
  a.pressure = 0.3f;
  // The second touch presses harder, so taking the maximum would give 0.9 and fail.
  b.pressure = 0.9f;
  Input::SetTouches({a, b}, true);
  EXPECT_FLOAT_EQ(Util::GetTouchPressure(), 0.3f);
  Input::Reset();
}

TEST_F(UtilAnimationTest, ScriptsCallTheMembers) {
  LuaFramework::LinkAllLuaBindings();
  lua::State state;
  state.InstallBindings();
  auto* body = pet->AddComponent<Rigidbody>();
  auto canvas = SceneObject::Create("Canvas", true);
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<GraphicRaycaster>();
  auto panel = SceneObject::Create("Panel", true);
  panel->SetParent(canvas.get(), false);
  panel->rectTransform()->anchorMin = {0, 0};
  // Anchors from 0 to 0.5 with no extra size stretch the panel over the left half, x 0 to 400 of
  // 800: the script's x = 100 hits and x = 700 misses.
  panel->rectTransform()->anchorMax = {0.5f, 1};
  panel->rectTransform()->sizeDelta = {0, 0};
  panel->AddComponent<Image>();
  auto* skin = Child(pet.get(), "Skin")->AddComponent<SkinnedMeshRenderer>();
  SceneObject* oldBone = Child(pet.get(), "Spine");
  skin->bones = {Ref<Transform>(oldBone->transform())};
  auto skeleton = SceneObject::Create("Skeleton");
  SceneObject* spine = Child(skeleton.get(), "Spine");
  Frames(2);

  lua::Push(state.L(), animator);
  lua_setglobal(state.L(), "animator");
  lua::Push(state.L(), body);
  lua_setglobal(state.L(), "body");
  lua::Push(state.L(), skin);
  lua_setglobal(state.L(), "skin");
  lua::Push(state.L(), skeleton.get());
  lua_setglobal(state.L(), "skeleton");
  try {
    // Lua counts bones from 1, so skin.bones[1] is the C++ bones[0]. The two frames above put Idle
    // at 0.25 again. The part is passed as skin.transform.parent, which is the Pet. The nil calls
    // show that a missing object or name gives false or 0 and not a Lua error.
    state.DoString(R"lua(
      local Util = LuaFramework.Util
      local isIdle, t = Util.GetAnimatorStateInfoParams(animator, "Idle")
      assert(isIdle == true and math.abs(t - 0.25) < 1e-6, tostring(isIdle) .. " " .. tostring(t))
      local isJump = Util.GetAnimatorStateInfoParams(animator, "Jump")
      assert(isJump == false)
      local none, zero = Util.GetAnimatorStateInfoParams(nil, "Idle")
      assert(none == false and zero == 0)
      assert(Util.GetClipAnimalLength(animator, "Jump") == 1)
      assert(Util.GetClipAnimalLength(animator, nil) == 0 and Util.GetClipAnimalLength(nil, "Jump") == 0)
      assert(math.abs(Util.GetAnimatorSurplusLength(animator) - 0.5) < 1e-6)
      assert(Util.GetAnimatorSurplusLength(nil) == 0)
      Util.SetCollRigidBody(body)
      assert(body.constraints == 116)
      assert(body.constraints == RigidbodyConstraints.FreezePositionY + RigidbodyConstraints.FreezeRotation)
      Util.ChangeBone2Root(skin.transform.parent, skeleton.transform)
      assert(skin.bones[1] == skeleton.transform:Find("Spine"))
      assert(Util.IsOverUI(Vector3.New(100, 300, 0)), "the left half is covered")
      assert(not Util.IsOverUI(Vector2.New(700, 300)))
    )lua", "=util_test");
  } catch (const lua::LuaException& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_EQ(skin->bones[0].get(), spine->transform());
  // Closed while the objects pushed into its globals are still alive.
  state.Close();
}

}  // namespace
