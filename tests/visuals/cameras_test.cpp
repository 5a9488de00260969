// The camera and view scripts on the virtual clock: dragging over the ground, the camera box,
// following and orbiting, camera-facing labels, the touch hand on a collider pet, and the depth
// and sorting settings.
#include <gtest/gtest.h>
#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/core/scene_json.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/state.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/platform/platform.h"
#include "engine/render/renderer.h"
#include "visuals/cameras/Billboard3DUI.h"
#include "visuals/cameras/CameraZone.h"
#include "visuals/cameras/CamerasComponents.h"
#include "visuals/cameras/DepthSettings.h"
#include "visuals/cameras/FollowCameras.h"
#include "visuals/cameras/PanCamera.h"
#include "visuals/cameras/TouchHand.h"
#include "visuals/coins/CoinsAnimationManager.h"
#include "visuals/coins/CoinsComponents.h"

namespace cameras_test {

using engine::Input;
using engine::Quaternion;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

// Takes degrees and converts them, since glm builds the quaternion from radians.
Quaternion Euler(float x, float y, float z) { return Quaternion(glm::radians(Vector3(x, y, z))); }
// The engine looks along +z, so this is the world direction in which the object faces.
Vector3 Forward(const engine::Transform& t) { return t.rotation() * Vector3(0, 0, 1); }

// Compares each axis on its own, so a failure names the axis that is off; eps is a limit per axis,
// not on the distance.
void ExpectNear(const Vector3& a, const Vector3& b, float eps, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

// Shared base for the tests here. Input, the screen size and the platform profile are static
// state, so SetUp puts input and screen into a known condition and saves the profile, and TearDown
// restores the profile that tests change in place.
class CamerasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterCamerasComponents();
    Input::Reset();
    // On this small screen the centre is (100, 50), the point many tests use for a ray straight
    // along the camera's axis.
    engine::Camera::SetScreenSize({200, 100});
    savedProfile = engine::Platform::Current();
  }
  void TearDown() override {
    Input::Reset();
    engine::Platform::Set(savedProfile);
  }
  // Creates the tagged camera object, keeps it in camObject and returns its Camera component. A
  // second call in the same test would replace camObject, and later checks would then look at the
  // new object.
  engine::Camera* MainCamera(Vector3 at, Quaternion rotation = engine::IdentityRotation()) {
    camObject = SceneObject::Create("Main Camera");
    camObject->SetTag("MainCamera");
    camObject->transform()->localPosition = at;
    camObject->transform()->localRotation = rotation;
    return camObject->AddComponent<engine::Camera>();
  }
  // One frame of 0.02 s: exactly one physics step.
  void Frame() { eng.Step(0.02); }
  // Replaces the whole touch list. Finger ids are simply the positions in the vector, so after a
  // list of two shrinks to one, the remaining touch has id 0 whatever its position on screen.
  void Touches(std::vector<Vector2> at, engine::TouchPhase phase = engine::TouchPhase::Moved) {
    std::vector<engine::Touch> list;
    for (size_t i = 0; i < at.size(); ++i) {
      engine::Touch t;
      t.fingerId = static_cast<int>(i);
      t.position = at[i];
      t.phase = phase;
      list.push_back(t);
    }
    Input::SetTouches(std::move(list));
  }

  // Declared before the object pointers so that it is destroyed after them; members go in reverse
  // order, and the fixture lets go of its objects while the engine still exists.
  engine::Engine eng{std::make_shared<engine::VirtualClock>()};
  engine::PlatformProfile savedProfile;
  engine::SceneObjectPtr camObject;
};

// ---- PanCamera

class PanCameraTest : public CamerasTest {
 protected:
  void SetUp() override {
    CamerasTest::SetUp();
    // Ten up, ten back and tilted down by 45 degrees: the centre ray falls as fast as it advances
    // and reaches height 0 at the origin. A screen move then gives a clearly measurable move on
    // the ground.
    cam = MainCamera({0, 10, -10}, Euler(45, 0, 0));
    pan = camObject->AddComponent<PanCamera>();
    // One frame without a press comes first, so that the component is already running when a test
    // sends its first input.
    Frame();
  }
  // Where the ray through a screen point meets the ground.
  Vector3 Ground(Vector2 screen) const {
    // Uses the camera's current pose, so the same screen point gives another ground point once the
    // camera has moved. The tests build on that difference.
    engine::Ray r = cam->ScreenPointToRay(Vector3(screen, 0));
    float enter = 0;
    EXPECT_TRUE(pan->xzPlane.Raycast(r, enter));
    return r.GetPoint(enter);
  }
  // Sets the input before stepping, so each call stands for exactly one frame with the pointer at
  // that place.
  void Mouse(Vector2 at, bool down) {
    Input::SetMousePosition(at);
    Input::SetMouseButton(0, down);
    Frame();
  }
  engine::Camera* cam = nullptr;
  PanCamera* pan = nullptr;
};

TEST_F(PanCameraTest, TheGroundPointFirstTouchedStaysUnderTheFinger) {
  const Vector2 start{100, 50};
  Mouse(start, true);
  // Taken after the press, which does not move the camera. Later positions are compared with this
  // one point and not with the previous step, so errors that add up over several drags would show.
  const Vector3 picked = Ground(start);
  EXPECT_TRUE(pan->inTouch);
  EXPECT_FALSE(pan->dragged);
  for (Vector2 at : {Vector2{120, 50}, Vector2{130, 70}, Vector2{60, 20}}) {
    Mouse(at, true);
    EXPECT_TRUE(pan->dragged);
    ExpectNear(Ground(at), picked, 1e-3f, "under the finger");
    EXPECT_NEAR(camObject->transform()->position().y, 10.0f, 1e-4f);  // translates, keeps its height
  }
  Mouse({60, 20}, false);
  EXPECT_FALSE(pan->inTouch);
  // A new press picks afresh: no jump back.
  const Vector3 before = camObject->transform()->position();
  // The press lands far from the last position, yet the camera must stay put in this frame: if the
  // old ground point were still held, it would be pulled under the new position.
  Mouse({150, 80}, true);
  ExpectNear(camObject->transform()->position(), before, 1e-5f);
}

// The limit applies in two stages. Before a drag begins, distance is measured from the press
// point; once dragging, it is measured from the last step that moved the camera. The pointer is
// therefore nudged by 0.05 once in each stage.
TEST_F(PanCameraTest, MovesOfATenthOfAPixelOrLessAreIgnored) {
  const Vector3 home = camObject->transform()->position();
  Mouse({100, 50}, true);
  Mouse({100.05f, 50}, true);  // within 0.1 of the start
  EXPECT_FALSE(pan->dragged);
  ExpectNear(camObject->transform()->position(), home, 1e-6f);
  Mouse({103, 50}, true);
  EXPECT_TRUE(pan->dragged);
  const Vector3 moved = camObject->transform()->position();
  EXPECT_GT(glm::length(moved - home), 0.01f);
  Mouse({103.05f, 50}, true);  // dragged, but within 0.1 of the last step
  ExpectNear(camObject->transform()->position(), moved, 1e-6f);
}

TEST_F(PanCameraTest, TwoFingerTouchesDoNotPanAndCanMoveOffStopsEverything) {
  const Vector3 home = camObject->transform()->position();
  Touches({{100, 50}}, engine::TouchPhase::Began);
  Frame();
  ASSERT_TRUE(pan->inTouch);
  // The first finger moves by 40 pixels here, enough for a drag if it were alone, so a still
  // camera shows that the second finger suppresses panning.
  Touches({{140, 70}, {20, 20}});
  Frame();
  ExpectNear(camObject->transform()->position(), home, 1e-6f);
  Touches({{140, 70}});  // the second finger lifts: one finger drags again
  Frame();
  EXPECT_GT(glm::length(camObject->transform()->position() - home), 0.1f);
  Touches({});
  Frame();
  EXPECT_FALSE(pan->inTouch);

  // With canMove off a press is not even recorded as a touch. Setting the position from code is a
  // separate path and still works, as the last check shows.
  pan->canMove = false;
  const Vector3 held = camObject->transform()->position();
  Mouse({100, 50}, true);
  Mouse({10, 10}, true);
  EXPECT_FALSE(pan->inTouch);
  ExpectNear(camObject->transform()->position(), held, 1e-6f);
  pan->SetCameraPosition({1, 2, 3});
  EXPECT_EQ(camObject->transform()->position(), Vector3(1, 2, 3));
}

// ---- CameraZone

TEST_F(CamerasTest, CameraZoneKeepsTheCameraInsideABoxNarrowedForWideScreens) {
  struct Screen {
    int w, h;
    // Expected allowance: width minus the width a 16:9 screen of the same height would have, times
    // 0.015. For 2400 by 1080 that is (2400 - 1920) * 0.015 = 7.2. An upright screen gives a
    // negative value, and 16:9 itself gives zero.
    float dist;
  } screens[] = {{2400, 1080, 7.2f}, {1920, 1080, 0.0f}, {1080, 1920, (1080 - 3413) * 0.015f}};
  for (const Screen& s : screens) EXPECT_NEAR(CameraZone::WidthAllowance(s.w, s.h), s.dist, 1e-4f) << s.w;

  engine::Platform::Current().screenWidth = 2400;
  engine::Platform::Current().screenHeight = 1080;
  auto camera = SceneObject::Create("Cam");
  auto box = SceneObject::Create("Box");
  auto* zone = box->AddComponent<CameraZone>();
  // Full edge lengths of the box, not half of them. Half the height is 2 and half the depth 3,
  // which are the limits the third case runs into; the width is first reduced by the allowance.
  zone->Zone = {10, 4, 6};
  zone->camera = engine::Ref<engine::Transform>(camera->transform());
  struct Case {
    Vector3 at, held;
  } cases[] = {
      {{5, 0, 0}, {1.4f, 0, 0}},       // 10 - 7.2 leaves +-1.4 sideways
      {{-1, 0, 0}, {-1, 0, 0}},        // inside: untouched
      {{-0.5f, 3, -10}, {-0.5f, 2, -3}},
  };
  // The box stays at the origin without rotation during these cases, so the limits can be read
  // directly as world coordinates.
  for (const Case& c : cases) {
    camera->transform()->localPosition = c.at;
    Frame();
    EXPECT_NEAR(zone->dist, 7.2f, 1e-4f);
    ExpectNear(camera->transform()->position(), c.held, 1e-4f);
  }

  // Reset moves the box onto the camera: the box's axes then follow the camera's turn.
  camera->transform()->localPosition = {20, 0, 0};
  camera->transform()->localRotation = Euler(0, 90, 0);
  // A scale other than 1 is set so that the reset has something to undo; the check below expects
  // it back at 1 on each axis.
  box->transform()->localScale = {3, 3, 3};
  // The flag works like a button: one frame carries out the reset and clears the flag again, so
  // the box does not keep moving with the camera afterwards.
  zone->Reset = true;
  Frame();
  EXPECT_FALSE(zone->Reset);
  EXPECT_EQ(box->transform()->localScale, Vector3(1, 1, 1));
  ExpectNear(box->transform()->position(), {20, 0, 0}, 1e-5f);
  camera->transform()->localPosition = {30, 0, 0};  // along the box's z (world x after the turn)
  Frame();
  ExpectNear(camera->transform()->position(), {23, 0, 0}, 1e-4f);

  // Switched off, the zone leaves even a camera far outside the box where it is.
  zone->Enabled = false;
  camera->transform()->localPosition = {90, 0, 0};
  Frame();
  EXPECT_EQ(camera->transform()->position(), Vector3(90, 0, 0));
}

// ---- Following and orbiting

TEST_F(CamerasTest, FloowCameraKeepsItsStartingOffsetEveryPhysicsStep) {
  auto player = SceneObject::Create("Player");
  player->transform()->localPosition = {1, 0, 0};
  auto follower = SceneObject::Create("Follower");
  // The starting offset from the player is (0, 5, -5). When the player later stands at (3, 0, 1),
  // the follower is expected at (3, 5, -4).
  follower->transform()->localPosition = {1, 5, -5};
  follower->AddComponent<FloowCamera>()->playerTransform = engine::Ref<engine::Transform>(player->transform());
  Frame();
  player->transform()->localPosition = {3, 0, 1};
  eng.Step(0.005);  // too short for a physics step: it waits for one
  ExpectNear(follower->transform()->position(), {1, 5, -5}, 1e-5f);
  // Together with the 0.005 s before, this fills one physics step of 0.02 s, and the follower
  // catches up in a single move without easing.
  eng.Step(0.015);
  ExpectNear(follower->transform()->position(), {3, 5, -4}, 1e-5f);
}

TEST_F(CamerasTest, CamToolOrbitsTheTargetAndLooksAtIt) {
  auto target = SceneObject::Create("Target");
  target->transform()->localPosition = {1, 1, 1};
  auto orbit = SceneObject::Create("Orbit");
  auto* tool = orbit->AddComponent<CamTool>();
  tool->target = engine::Ref<engine::Transform>(target->transform());
  tool->dis = 5;
  // A yaw of 90 degrees turns the +z direction to +x, so at distance 5 the camera stands at (1 +
  // 5, 1, 1) and looks back along -x.
  tool->rota = {0, 90, 0};
  Frame();
  ExpectNear(orbit->transform()->position(), {6, 1, 1}, 1e-4f);
  ExpectNear(Forward(*orbit->transform()), {-1, 0, 0}, 1e-4f);
  // The target turns: the camera goes round. A yaw of 90 is where the engine's Euler angles
  // are least precise (a float rotation read back is off by about 0.03 degrees).
  target->transform()->localRotation = Euler(0, 90, 0);
  Frame();
  // The target's own yaw adds to that of the tool: 90 + 90 = 180 degrees, which puts the camera on
  // the -z side at 1 - 5 = -4.
  ExpectNear(orbit->transform()->position(), {1, 1, -4}, 5e-3f);
  ExpectNear(Forward(*orbit->transform()), {0, 0, 1}, 1e-3f);
  // A positive pitch brings the camera below the target's height. Its distance must stay 5, and
  // its view must still point at the target.
  tool->rota = {30, 0, 0};  // and tilts over it
  Frame();
  ExpectNear(Forward(*orbit->transform()), glm::normalize(Vector3(1, 1, 1) - orbit->transform()->position()), 1e-4f);
  EXPECT_NEAR(glm::distance(orbit->transform()->position(), Vector3(1, 1, 1)), 5.0f, 1e-4f);
  EXPECT_LT(orbit->transform()->position().y, 1.0f);
}

TEST_F(CamerasTest, CamTestMarksItsTargetAndRaisesItsGizmoEventOnlyInTheEditor) {
  // Green at first and shared, so the test can tell whether the marker is recoloured through a
  // material of its own or by changing the shared one for other users too.
  auto shared = std::make_shared<engine::Material>(nullptr);
  shared->SetColor(engine::Color{0, 1, 0, 1});
  auto marker = SceneObject::Create("_followTarget");
  marker->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(shared);
  auto rig = SceneObject::Create("Rig");
  // Adding the component marks the target at once; the checks below run before any frame has been
  // stepped. The marker object must therefore exist already.
  auto* test = rig->AddComponent<CamTest>();
  EXPECT_EQ(marker->transform()->localScale, Vector3(0.1f, 0.1f, 0.1f));
  EXPECT_EQ(marker->GetComponent<engine::Renderer>()->sharedMaterial()->color(), (engine::Color{1, 0, 0, 1}));
  EXPECT_EQ(shared->color(), (engine::Color{0, 1, 0, 1}));  // other users keep theirs
  test->SetCameraPosParam(7, 3);
  EXPECT_EQ(test->_distance, 7.0f);
  EXPECT_EQ(test->_height, 3.0f);

  // Counts the event across three frames: none on Android, then one for each of the two Editor
  // frames. The listener is added before the platform changes, so the zero is due to the platform.
  int raised = 0;
  test->onDrawGizmos.AddListener([&] { ++raised; });
  engine::Platform::Current().platform = engine::RuntimePlatform::Android;
  Frame();
  EXPECT_EQ(raised, 0);
  engine::Platform::Current().platform = engine::RuntimePlatform::Editor;
  Frame();
  Frame();
  EXPECT_EQ(raised, 2);
}

// Both settings take effect with the first frame, not when the component is added, which leaves
// time to set order after AddComponent. UIDepth covers its own renderer and those of active
// children; the inactive child keeps 0.
TEST_F(CamerasTest, DepthAndSortingSettingsApplyAtStart) {
  engine::Camera* cam = MainCamera({0, 0, 0});
  camObject->AddComponent<CameraDepth>();
  auto fx = SceneObject::Create("Fx");
  auto* own = fx->AddComponent<engine::MeshRenderer>();
  auto child = SceneObject::Create("Sparks");
  child->SetParent(fx.get(), false);
  auto* below = child->AddComponent<engine::MeshRenderer>();
  auto hidden = SceneObject::Create("Hidden");
  hidden->SetParent(fx.get(), false);
  hidden->SetActive(false);
  auto* inactive = hidden->AddComponent<engine::MeshRenderer>();
  fx->AddComponent<UIDepth>()->order = 42;
  EXPECT_EQ(cam->depthTextureMode, engine::DepthTextureMode::None);
  Frame();
  EXPECT_EQ(cam->depthTextureMode, engine::DepthTextureMode::Depth);
  EXPECT_EQ(own->sortingOrder, 42);
  EXPECT_EQ(below->sortingOrder, 42);
  EXPECT_EQ(inactive->sortingOrder, 0);
}

// ---- Labels

class BillboardLabelTest : public CamerasTest {
 protected:
  void SetUp() override {
    CamerasTest::SetUp();
    // The camera is turned on two axes, so a label that kept its default rotation could not pass
    // for one facing the camera.
    MainCamera({0, 5, -10}, Euler(20, 30, 0));
    owner = SceneObject::Create("Pet");
    owner->transform()->localPosition = {1, 2, 3};
    labelObject = SceneObject::Create("Label");
    // False keeps the local transform, so the label starts exactly at its owner's position.
    labelObject->SetParent(owner.get(), false);
  }
  // The label's sideways axis in world space. It is read after the frame, because it changes when
  // the label turns to the camera.
  Vector3 Right() const { return labelObject->transform()->rotation() * Vector3(1, 0, 0); }
  engine::SceneObjectPtr owner, labelObject;
};

// The two offsets use different axes: Y goes straight up in the world, X goes along the label's
// own right. With the owner at (1, 2, 3) and Y = 1, the base point is (1, 3, 3), and half a unit
// of the right axis is added.
TEST_F(BillboardLabelTest, ALabelSitsAboveItsObjectAndFacesTheCamera) {
  auto* label = labelObject->AddComponent<Billboard3DUI>();
  label->X = 0.5f;
  label->Y = 1;
  Frame();
  ExpectNear(Forward(*labelObject->transform()), -Forward(*camObject->transform()), 1e-4f, "faces the camera");
  ExpectNear(labelObject->transform()->position(), Vector3(1, 3, 3) + Right() * 0.5f, 1e-4f);
  owner->transform()->localPosition = {4, 2, 3};
  Frame();
  ExpectNear(labelObject->transform()->position(), Vector3(4, 3, 3) + Right() * 0.5f, 1e-4f);
}

TEST_F(BillboardLabelTest, TweensMoveTheOffsetsAndAZeroLengthTweenKeepsTheStart) {
  auto* label = labelObject->AddComponent<Billboard3DUI>();
  // Arguments are the start X and Y, the end X and Y, and the duration. The start values are
  // applied immediately, before a frame runs.
  label->Tween(0, 0, 2, 4, 0.1f);
  EXPECT_EQ(label->X, 0.0f);
  Frame();
  Frame();
  // Two frames make 0.04 s of 0.1 s, or 40 percent: 0.4 * 2 = 0.8 and 0.4 * 4 = 1.6.
  EXPECT_NEAR(label->X, 0.8f, 1e-4f);
  EXPECT_NEAR(label->Y, 1.6f, 1e-4f);
  // Seven frames in total last 0.14 s, longer than the tween. The exact comparison below shows
  // that it stops on the end values and does not run past them.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(label->X, 2.0f);
  EXPECT_EQ(label->Y, 4.0f);

  // With no duration the end values 5 and 6 are not applied. The finite check on the position
  // guards against a progress computed by dividing by zero.
  label->Tween(1, 2, 5, 6, 0);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(label->X, 1.0f);
  EXPECT_EQ(label->Y, 2.0f);
  const Vector3 p = labelObject->transform()->position();
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  // A scene may leave a tween of no length half done: it ends where it is.
  label->tweenTime = 0;
  label->tweenElapse = 0.5f;
  Frame();
  EXPECT_EQ(label->X, 1.0f);
  EXPECT_EQ(label->Y, 2.0f);
}

TEST_F(BillboardLabelTest, AFollowingLabelTrailsItsObjectFromTheRoot) {
  // The root stands at the origin without rotation, so lastDelta, the followed offset from the
  // root, equals the owner's world position when the two agree.
  auto root = SceneObject::Create("Root");
  auto* label = labelObject->AddComponent<Billboard3DUIFollow>();
  label->Y = 1;
  Frame();  // no root: nothing happens
  EXPECT_EQ(labelObject->transform()->localPosition, Vector3(0, 0, 0));

  // Setting the root places the label without easing, so it does not drift in from the origin
  // during the first frames. Y is added on top of lastDelta: 2 + 1 = 3.
  label->SetRoot(root->transform());  // places it at once
  EXPECT_EQ(label->TransRoot(), root->transform());
  ExpectNear(label->lastDelta, {1, 2, 3}, 1e-6f);
  ExpectNear(labelObject->transform()->position(), {1, 3, 3}, 1e-5f);

  owner->transform()->localPosition = {6, 2, 3};  // the object jumps 5 along x
  // Each frame covers a fifth of what remains: 1 + (6 - 1) / 5 = 2, and then 2 + (6 - 2) / 5 =
  // 2.8. The steps shrink as the label comes closer.
  Frame();
  ExpectNear(label->lastDelta, {2, 2, 3}, 1e-5f);  // a fifth of the way
  Frame();
  ExpectNear(label->lastDelta, {2.8f, 2, 3}, 1e-5f);
  ExpectNear(labelObject->transform()->position(), {2.8f, 3, 3}, 1e-5f);
  ExpectNear(Forward(*labelObject->transform()), -Forward(*camObject->transform()), 1e-4f);
}

// ---- TouchHand

class TouchHandTest : public CamerasTest {
 protected:
  // A layer index. The component's mask needs the matching bit, 1 << 8 = 256, and not the index
  // itself.
  static constexpr int kPetLayer = 8;
  void SetUp() override {
    CamerasTest::SetUp();
    engine::RegisterPhysicsComponents();
    engine::Camera* cam = MainCamera({0, 0, -10});
    pet = SceneObject::Create("Pet");
    pet->SetLayer(kPetLayer);
    // A sphere of radius 1 at the origin, so a point on its surface has length 1, which the tests
    // use as their measure.
    pet->AddComponent<engine::SphereCollider>()->radius = 1;
    // A wall behind the pet on another layer: rays that miss the pet must not stop on it.
    wall = SceneObject::Create("Wall");
    wall->transform()->localPosition = {0, 0, 5};
    wall->AddComponent<engine::BoxCollider>()->size = {100, 100, 1};
    hand = SceneObject::Create("Hand");
    auto rig = SceneObject::Create("HandRig");
    touch = rig->AddComponent<TouchHand>();
    // The component steers this very scene object, so the tests can read the hand's pose directly
    // from it.
    touch->handPrefab = engine::Ref<SceneObject>(hand.get());
    touch->mainCamera = engine::Ref<engine::Camera>(cam);
    touch->dogLayer = 1 << kPetLayer;
    touch->rayDeltaDistance = 4;
    touch->defaultDistance = 3;
    touch->smoothTime = 0.1f;
  }
  void PointAt(Vector2 p) {
    Input::SetMousePosition(p);
    Frame();
  }
  // Casts the component's three rays of the last frame again, against the pet's layer alone, and
  // counts the hits. A test can thus tell which case the component was in: three hits, none, or
  // some.
  int PetRaysHit() const {
    int n = 0;
    for (const engine::Ray& r : {touch->ray1, touch->ray2, touch->ray3})
      n += engine::Physics::Raycast(r, nullptr, engine::Physics::kInfinity, touch->dogLayer) ? 1 : 0;
    return n;
  }
  engine::SceneObjectPtr pet, wall, hand;
  TouchHand* touch = nullptr;
};

TEST_F(TouchHandTest, OnThePetTheHandLiesOnTheSurfaceAndTurnsToItsNormal) {
  // Starts at a right angle to the expected normal, so one frame of smoothing leaves a visible
  // mixture: x still positive, z already negative.
  touch->handNormal = {1, 0, 0};
  PointAt({100, 50});
  ASSERT_EQ(PetRaysHit(), 3);
  EXPECT_NEAR(glm::length(hand->transform()->position()), 1.0f, 1e-3f);  // on the sphere
  EXPECT_LT(hand->transform()->position().z, 0.0f);                     // its near side
  const Vector3 first = touch->handNormal;
  EXPECT_GT(first.x, 0.0f);  // smoothing: part of the way only
  EXPECT_LT(first.z, 0.0f);
  // Sixty frames are 1.2 s, twelve times the smoothing time of 0.1 s, enough to come close to the
  // final normal.
  for (int i = 0; i < 60; ++i) Frame();
  // The three components share one velocity, so the normal settles near, not on, the target.
  EXPECT_GT(glm::dot(glm::normalize(touch->handNormal), Vector3(0, 0, -1)), 0.99f) << touch->handNormal.z;
  ExpectNear(Forward(*hand->transform()), glm::normalize(touch->handNormal), 1e-3f);
}

TEST_F(TouchHandTest, OffThePetItFloatsInFrontOfTheCameraAndAtTheEdgeItStays) {
  PointAt({10, 10});  // over the wall, off the pet
  ASSERT_EQ(PetRaysHit(), 0);
  // The third coordinate is the depth in front of the camera and has to equal defaultDistance, set
  // to 3 in SetUp.
  const Vector3 floating = touch->mainCamera->ScreenToWorldPoint({10, 10, 3});
  ExpectNear(hand->transform()->position(), floating, 1e-4f);
  // Off the pet the hand takes a fixed rotation that does not depend on the pointer or on a
  // surface normal.
  const Vector3 fixedForward = Euler(-30, 90, 0) * Vector3(0, 0, 1);
  ExpectNear(Forward(*hand->transform()), fixedForward, 1e-4f);

  PointAt({100, 50});
  ASSERT_EQ(PetRaysHit(), 3);
  Vector3 onPet;
  Quaternion turned;
  // Up from the centre until the upper ray slips off the pet while the lower two still hit.
  float y = 50;
  // The pose is stored before each half-pixel step, so when the loop ends onPet and turned hold
  // the last pose with three hits. The limit on y ends the loop at the screen edge if the count
  // does not drop.
  do {
    onPet = hand->transform()->position();
    turned = hand->transform()->rotation();
    y += 0.5f;
    PointAt({100, y});
  } while (PetRaysHit() == 3 && y < 100);
  // The two asserts make sure the loop stopped in the partial case. With no hit at all the hand
  // would float, and the comparison with the stored pose would test something else.
  ASSERT_GT(PetRaysHit(), 0);
  ASSERT_LT(PetRaysHit(), 3);
  EXPECT_EQ(hand->transform()->position(), onPet);
  EXPECT_EQ(hand->transform()->rotation(), turned);
}

TEST_F(TouchHandTest, SetTouchActiveShowsAndHidesTheHand) {
  PointAt({100, 50});
  // Off hides the hand and stops steering it, so moving the pointer away leaves the position as it
  // was. On brings both back, and the same pointer position then moves it.
  touch->SetTouchActive(TouchMode::Off);
  EXPECT_FALSE(hand->activeSelf());
  const Vector3 held = hand->transform()->position();
  PointAt({10, 10});
  EXPECT_EQ(hand->transform()->position(), held);  // off: not steered
  touch->SetTouchActive(TouchMode::On);
  EXPECT_TRUE(hand->activeSelf());
  PointAt({10, 10});
  EXPECT_NE(hand->transform()->position(), held);
}

// ---- Scripts

TEST_F(CamerasTest, ScriptsReachTheScriptVisibleMembers) {
  engine::lua::LinkEngineBindings();
  engine::lua::State state;
  state.InstallBindings();
  // The script finds this camera by name, so it must exist before the script runs.
  MainCamera({0, 0, -10});
  // Results are left in Lua globals, which the C++ side reads after one frame. Values such as
  // handShown and tweened are joined while the script runs, so they show the state at that moment;
  // gizmos is still counted up by the frame that follows.
  state.DoString(R"(
    local cam = SceneObject.Find('Main Camera')
    local pan = cam:AddComponent('PanCamera')
    pan.canMove = false
    pan:SetCameraPosition(Vector3.New(1, 2, 3))
    panAt = cam.transform.position.y
    rayZ = pan.ray.direction.z

    local hand = SceneObject.New('Hand')
    local touch = SceneObject.New('Rig'):AddComponent('TouchHand')
    touch.handPrefab = hand
    touch.mainCamera = cam:GetComponent('Camera')
    touch.dogLayer = 256
    touch.defaultDistance = 4
    touch:SetTouchActive(TouchMode.Off)
    handShown = tostring(hand.activeSelf) .. tostring(touch.touchMode == TouchMode.Off)
    touch:SetTouchActive(TouchMode.On)
    handShown = handShown .. tostring(hand.activeSelf)

    local pet = SceneObject.New('Pet')
    local labelObject = SceneObject.New('Label')
    labelObject.transform:SetParent(pet.transform, false)
    local label = labelObject:AddComponent('Billboard3DUI')
    label:Tween(1, 2, 3, 4, 0)
    label:TweenY(1, 2)
    tweened = label.X .. ',' .. label.Y
    local follow = SceneObject.New('Trail')
    follow.transform:SetParent(pet.transform, false)
    local trail = follow:AddComponent('Billboard3DUIFollow')
    local root = SceneObject.New('Root')
    trail.TransRoot = root.transform
    rootSet = tostring(trail.TransRoot == root.transform)
    trail:SetRoot(root.transform)

    local rig = SceneObject.New('Tester'):AddComponent('CamTest')
    rig:SetCameraPosParam(6, 2.5)
    params = rig._distance .. ',' .. rig._height
    gizmos = 0
    rig.onDrawGizmos:AddListener(function() gizmos = gizmos + 1 end)
  )");
  // Set before the frame, because CamTest raises its event in the Editor alone; the one frame then
  // gives a count of 1.
  engine::Platform::Current().platform = engine::RuntimePlatform::Editor;
  Frame();
  // Reads a global as text. Lua owns the string returned by lua_tostring, so it is copied before
  // the value is popped. A value with no text form, such as nil, gives <nil>, so a misspelt name
  // fails with a readable message.
  auto global = [&](const char* name) {
    lua_getglobal(state.L(), name);
    const char* v = lua_tostring(state.L(), -1);
    std::string out = v ? v : "<nil>";
    lua_pop(state.L(), 1);
    return out;
  };
  EXPECT_EQ(global("panAt"), "2");
  EXPECT_EQ(global("rayZ"), "1");  // the default ray, nothing cast while it may not move
  // Three states in a row: hidden after Off, the mode reading back as Off, and shown again after
  // On.
  EXPECT_EQ(global("handShown"), "falsetruetrue");
  EXPECT_EQ(global("tweened"), "1,2");
  EXPECT_EQ(global("rootSet"), "true");
  EXPECT_EQ(global("params"), "6,2.5");
  EXPECT_EQ(global("gizmos"), "1");
  // The hand is steered again: off the pet it floats 4 in front of the camera (moved to z = 3).
  EXPECT_NEAR(SceneObject::Find("Hand")->transform()->position().z, 7.0f, 1e-4f);
}

// ---- Scene fields

const char* kRoom = R"({
  "name": "Room",
  "children": [
    {"name": "Main Camera", "tag": "MainCamera", "position": [0, 6, -8],
     "components": [{"type": "Camera"}, {"type": "CameraDepth"},
                    {"type": "PanCamera", "fields": {"m_cam": {"ref": "Main Camera"}, "DragCheckMin": 0.5, "canMove": false}}]},
    {"name": "Zone", "components": [{"type": "CameraZone", "fields": {"Zone": [8, 2, 4], "camera": {"ref": "Main Camera"},
                                                                      "Enabled": true, "Reset": false}}]},
    {"name": "Orbit", "components": [{"type": "CamTool", "fields": {"dis": 3, "rota": [10, 20, 0], "target": {"ref": "Pet"}}},
                                     {"type": "FloowCamera", "fields": {"playerTransform": {"ref": "Pet"}}},
                                     {"type": "CamTest", "fields": {"_distance": 4, "_height": 1}}]},
    {"name": "Pet", "layer": 8, "children": [
      {"name": "Label", "components": [{"type": "Billboard3DUI", "fields": {"X": 0.5, "Y": 1.5}}]},
      {"name": "Trail", "components": [{"type": "Billboard3DUIFollow", "fields": {"followSpeed": 0.5}}]}],
     "components": [{"type": "UIDepth", "fields": {"order": 3}}]},
    {"name": "Hand"},
    {"name": "Rig", "components": [{"type": "TouchHand", "fields": {
      "handPrefab": {"ref": "Hand"}, "touchMode": 1, "defaultDistance": 2.5, "rayDeltaDistance": 6,
      "smoothTime": 0.2, "mainCamera": {"ref": "Main Camera"}, "dogLayer": 256}}]},
    {"name": "Coins", "components": [{"type": "CoinsAnimationManager", "fields": {
      "mCoinPrefab": [{"ref": "Templates/Coin"}], "mRate": 0.1, "mMoveSpeed": 4, "mRotateSpeed": 1,
      "mMoveSpeedCurve": [[0, 1], [1, 1]], "uiCameras": {"ref": "Main Camera"}}}]},
    {"name": "Templates", "active": false, "children": [{"name": "Coin"}]}
  ]
})";

TEST_F(CamerasTest, ScenesSetTheFieldsByNameAndClonesKeepTheirOwnReferences) {
  // The scene also holds a coins component, which the fixture does not register; it has to be
  // known before the tree is built.
  RegisterCoinsComponents();
  engine::SceneObjectPtr room = engine::InstantiateTree(nlohmann::json::parse(kRoom), nullptr, "room");
  // The same checks run on the loaded room and on a clone of it. Expected targets are looked up
  // from r, so a clone whose references still pointed into the original room would fail.
  for (SceneObject* r : {room.get(), engine::Instantiate(*room).get()}) {
    auto* cam = r->transform()->Find("Main Camera")->sceneObject();
    auto* pan = cam->GetComponent<PanCamera>();
    ASSERT_NE(pan, nullptr);
    // The scene names an object, while the field holds its Camera component: the reference is
    // resolved to the type that the field asks for.
    EXPECT_EQ(pan->m_cam.get(), cam->GetComponent<engine::Camera>());
    EXPECT_EQ(pan->DragCheckMin, 0.5f);
    EXPECT_FALSE(pan->canMove);
    auto* zone = r->transform()->Find("Zone")->sceneObject()->GetComponent<CameraZone>();
    EXPECT_EQ(zone->Zone, Vector3(8, 2, 4));
    EXPECT_EQ(zone->camera.get(), cam->transform());
    auto* orbit = r->transform()->Find("Orbit")->sceneObject();
    EXPECT_EQ(orbit->GetComponent<CamTool>()->target.get(), r->transform()->Find("Pet"));
    EXPECT_EQ(orbit->GetComponent<CamTool>()->rota, Vector3(10, 20, 0));
    EXPECT_EQ(orbit->GetComponent<FloowCamera>()->playerTransform.get(), r->transform()->Find("Pet"));
    EXPECT_EQ(orbit->GetComponent<CamTest>()->_distance, 4.0f);
    EXPECT_EQ(r->transform()->Find("Pet/Label")->sceneObject()->GetComponent<Billboard3DUI>()->Y, 1.5f);
    EXPECT_EQ(r->transform()->Find("Pet/Trail")->sceneObject()->GetComponent<Billboard3DUIFollow>()->followSpeed, 0.5f);
    EXPECT_EQ(r->transform()->Find("Pet")->sceneObject()->GetComponent<UIDepth>()->order, 3);
    auto* touch = r->transform()->Find("Rig")->sceneObject()->GetComponent<TouchHand>();
    EXPECT_EQ(touch->handPrefab.get(), r->transform()->Find("Hand")->sceneObject());
    // The scene gives the enumeration as the number 1, which is Off.
    EXPECT_EQ(touch->touchMode, TouchMode::Off);
    EXPECT_EQ(touch->mainCamera.get(), cam->GetComponent<engine::Camera>());
    EXPECT_EQ(touch->dogLayer, 256);
    EXPECT_EQ(touch->smoothTime, 0.2f);
    auto* coins = r->transform()->Find("Coins")->sceneObject()->GetComponent<CoinsAnimationManager>();
    ASSERT_EQ(coins->mCoinPrefab.size(), 1u);
    // The coin template lies below an inactive object and must still be found, both in the loaded
    // room and in the clone.
    EXPECT_EQ(coins->mCoinPrefab[0].get(), r->transform()->Find("Templates/Coin")->sceneObject());
    EXPECT_EQ(coins->uiCameras.get(), cam->GetComponent<engine::Camera>());
    EXPECT_EQ(coins->mMoveSpeed, 4.0f);
    EXPECT_EQ(coins->mMoveSpeedCurve.size(), 2u);
  }
  // Values outside an enumeration and references to the wrong kind of object are refused.
  for (const char* bad : {R"({"name": "R", "components": [{"type": "TouchHand", "fields": {"touchMode": 2}}]})",
                          R"({"name": "R", "components": [{"type": "TouchHand", "fields": {"mainCamera": {"ref": ""}}}]})"})
    EXPECT_ANY_THROW(engine::InstantiateTree(nlohmann::json::parse(bad), nullptr, "bad")) << bad;
}

}  // namespace cameras_test
