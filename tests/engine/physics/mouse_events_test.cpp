// Pointer events on colliders through the main camera, fed as scripted input on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/physics/mouse_events.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace {

using namespace engine;

// Every callback writes "name:what" through Note into the vector behind log. Cubes that share one
// vector leave a single record in call order, so a test can compare who heard what and in which
// sequence.
class Recorder : public Behaviour, public MouseHandler {
 public:
  // Must be set before the first event, because Note dereferences it unchecked; Cube does so as it
  // adds the component.
  std::vector<std::string>* log = nullptr;
  void Note(const char* what) { log->push_back(sceneObject()->Name() + ":" + what); }
  void OnMouseEnter() override { Note("Enter"); }
  void OnMouseExit() override { Note("Exit"); }
  void OnMouseDown() override { Note("Down"); }
  void OnMouseDrag() override { Note("Drag"); }
  void OnMouseUp() override { Note("Up"); }
  void OnMouseUpAsButton() override { Note("Click"); }
};

class MouseEventsTest : public ::testing::Test {
 protected:
  // Input and the screen size are reached through static calls, so they are set before each test,
  // and TearDown resets Input again so that no held button leaks into the next one.
  void SetUp() override {
    RegisterPhysicsComponents();
    Input::Reset();
    Camera::SetScreenSize({200, 100});
    camObject->SetTag("MainCamera");
    camObject->transform()->localPosition = {0, 0, -10};
    cam = camObject->AddComponent<Camera>();
    left = Cube("Left", {-3, 0, 0});
    right = Cube("Right", {3, 0, 0});
  }
  void TearDown() override { Input::Reset(); }

  SceneObjectPtr Cube(const char* name, Vector3 at) {
    auto o = SceneObject::Create(name);
    o->transform()->localPosition = at;
    o->AddComponent<BoxCollider>();
    o->AddComponent<Recorder>()->log = &log;
    return o;
  }
  // The screen point over a world point, pixels from the lower left.
  Vector2 Over(const SceneObjectPtr& o) const {
    Vector3 s = cam->WorldToScreenPoint(o->transform()->position());
    return {s.x, s.y};
  }
  // Clears the log before stepping, so the result holds the events of this one frame and nothing
  // older.
  std::vector<std::string> Frame() {
    log.clear();
    eng.Step(1.0 / 60);
    return log;
  }

  // Members are built top down: the clock must exist before eng takes it, and the scene objects
  // come after the engine and are released before it.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Engine eng{clock};
  SceneObjectPtr camObject = SceneObject::Create("Camera");
  Camera* cam = nullptr;
  SceneObjectPtr left, right;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(MouseEventsTest, PressDragAndReleaseFollowThePointer) {
  Input::SetMousePosition({1, 1});
  EXPECT_EQ(Frame(), Log{});
  Input::SetMousePosition(Over(left));
  EXPECT_EQ(Frame(), Log{"Left:Enter"});
  Input::SetMouseButton(0, true);
  EXPECT_EQ(Frame(), Log{"Left:Down"});
  EXPECT_EQ(Frame(), Log{"Left:Drag"});
  Input::SetMousePosition(Over(right));
  EXPECT_EQ(Frame(), (Log{"Left:Exit", "Right:Enter", "Left:Drag"})) << "the drag stays with the pressed object";
  Input::SetMouseButton(0, false);
  EXPECT_EQ(Frame(), Log{"Left:Up"}) << "released elsewhere: no click";

  // The pointer still rests on Right, which already had its Enter, so the press gives Down alone.
  Input::SetMouseButton(0, true);
  EXPECT_EQ(Frame(), Log{"Right:Down"});
  Input::SetMouseButton(0, false);
  EXPECT_EQ(Frame(), (Log{"Right:Up", "Right:Click"}));
  Input::SetMousePosition({1, 1});
  EXPECT_EQ(Frame(), Log{"Right:Exit"});
  Input::SetMouseButton(0, true);
  EXPECT_EQ(Frame(), Log{}) << "a press over nothing";
  Input::SetMouseButton(0, false);
  EXPECT_EQ(Frame(), Log{});
}

TEST_F(MouseEventsTest, TheNearestColliderInTheCameraMaskGetsTheEvents) {
  // A cube in front of the left one, on a layer the camera does not draw.
  auto front = Cube("Front", {-2.1f, 0, -3});  // on the camera's line to the left cube
  front->SetLayer(9);
  cam->cullingMask = ~(1 << 9);
  Input::SetMousePosition(Over(left));
  Input::SetMouseButton(0, true);
  EXPECT_EQ(Frame(), (Log{"Left:Enter", "Left:Down"}));
  Input::SetMouseButton(0, false);
  Frame();
  // All bits set, so layer 9 counts again. The pointer has not moved; the change of mask alone
  // shifts the hover to Front.
  cam->cullingMask = -1;
  EXPECT_EQ(Frame(), (Log{"Left:Exit", "Front:Enter"}));
  // This layer is passed over even though the mask of -1 includes its bit.
  front->SetLayer(Physics::kIgnoreRaycastLayer);
  EXPECT_EQ(Frame(), (Log{"Front:Exit", "Left:Enter"}));

  // A disabled handler hears nothing; a destroyed collider drops out at once.
  left->GetComponent<Recorder>()->SetEnabled(false);
  Input::SetMouseButton(0, true);
  EXPECT_EQ(Frame(), Log{});
  Input::SetMouseButton(0, false);
  Frame();
  DestroyImmediate(left.get());
  Input::SetMouseButton(0, true);
  EXPECT_EQ(Frame(), Log{});
}

TEST_F(MouseEventsTest, NoMainCameraNoEvents) {
  camObject->SetTag("Untagged");
  // Over asks cam directly, not the main camera, so it works while the tag is missing.
  Input::SetMousePosition(Over(left));
  Input::SetMouseButton(0, true);
  EXPECT_EQ(Frame(), Log{});
  camObject->SetTag("MainCamera");
  EXPECT_EQ(Frame(), (Log{"Left:Enter"})) << "a button held from before is no new press";
}

}  // namespace
