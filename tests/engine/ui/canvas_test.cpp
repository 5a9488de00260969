// Screen rectangles of UI elements and the event system's raycast through the canvases.
#include "engine/ui/canvas.h"

#include <functional>

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/ui/event_system.h"

namespace {

using namespace engine;
using RectF = RectTransform::RectF;

// All expected rectangles and hit points are worked out for this size, with the origin in the
// lower left corner.
const Vector2 kScreen{800, 600};

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterUiComponents(); }

  // Canvases with equal sorting order are ranked by their place in the scene, so the order of the
  // calls matters to the hit tests. Pass false for raycaster to get a canvas that is drawn but not
  // hit. The caller keeps the returned pointer.
  SceneObjectPtr MakeCanvas(const std::string& name, int order = 0, bool raycaster = true) {
    auto o = SceneObject::Create(name, true);
    o->AddComponent<Canvas>()->sortingOrder = order;
    if (raycaster) o->AddComponent<GraphicRaycaster>();
    return o;
  }
  // A rectangle with an image; stretch anchors when min != max.
  SceneObject* Node(const std::string& name, SceneObject* parent, Vector2 amin, Vector2 amax, Vector2 pivot, Vector2 size,
                    Vector2 pos = {0, 0}) {
    // The local pointer ends with this function. The parent keeps the object alive, so the raw
    // pointer returned is good only as long as the parent is.
    auto o = SceneObject::Create(name, true);
    o->SetParent(parent, false);
    auto* rt = o->rectTransform();
    rt->anchorMin = amin;
    rt->anchorMax = amax;
    rt->pivot = pivot;
    rt->sizeDelta = size;
    rt->anchoredPosition = pos;
    o->AddComponent<Image>();
    return o.get();
  }
  // Anchors in opposite corners and no size delta give the parent's own rectangle.
  SceneObject* Full(const std::string& name, SceneObject* parent) { return Node(name, parent, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}); }
  // Keeps the order of the hits, since front to back is what the tests compare.
  static std::vector<std::string> Names(const std::vector<RaycastResult>& hits) {
    std::vector<std::string> out;
    for (auto& h : hits) out.push_back(h.sceneObject->Name());
    return out;
  }
  // ASSERT_TRUE leaves only this helper when there is no rectangle, so the test goes on with the
  // next element. The name in each message tells which element failed.
  static void ExpectRect(const Transform& t, RectF want) {
    auto r = ScreenRectOf(t, kScreen);
    ASSERT_TRUE(r.has_value()) << t.sceneObject()->Name();
    EXPECT_FLOAT_EQ(r->x, want.x) << t.sceneObject()->Name();
    EXPECT_FLOAT_EQ(r->y, want.y) << t.sceneObject()->Name();
    EXPECT_FLOAT_EQ(r->width, want.width) << t.sceneObject()->Name();
    EXPECT_FLOAT_EQ(r->height, want.height) << t.sceneObject()->Name();
  }

  Engine eng{std::make_shared<VirtualClock>()};
};

// Panel: 800 - 100 by 600 - 100, centred, starts at (50, 50). Badge: its pivot, the upper right
// corner, lies 10 inside the panel's corner (750, 550), so it starts at (740 - 100, 540 - 50).
// Bar: width 700 - 20, centred on x = 400, hanging 40 down from the panel's top edge at 550.
TEST_F(CanvasTest, ScreenRectanglesFollowAnchorsPivotsAndScales) {
  auto canvas = MakeCanvas("Canvas");
  canvas->rectTransform()->sizeDelta = {100, 100};  // an overlay canvas is the screen whatever it says
  auto* panel = Node("Panel", canvas.get(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {-100, -100});
  auto* badge = Node("Badge", panel, {1, 1}, {1, 1}, {1, 1}, {100, 50}, {-10, -10});
  auto* bar = Node("Bar", panel, {0, 1}, {1, 1}, {0.5f, 1}, {-20, 40});
  auto* zoom = Node("Zoom", canvas.get(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100});
  // Scaling works around the pivot in the centre: 200 x 100 at (400, 300) becomes 400 x 200
  // starting at (200, 200).
  zoom->transform()->localScale = {2, 2, 1};
  // The offset of 5 counts double inside the scaled parent: 200 + 2 * 5 = 210.
  auto* dot = Node("Dot", zoom, {0, 0}, {0, 0}, {0, 0}, {10, 10}, {5, 5});
  ExpectRect(*canvas->transform(), {0, 0, 800, 600});
  ExpectRect(*panel->transform(), {50, 50, 700, 500});
  ExpectRect(*badge->transform(), {640, 490, 100, 50});
  ExpectRect(*bar->transform(), {60, 510, 680, 40});
  ExpectRect(*zoom->transform(), {200, 200, 400, 200});
  ExpectRect(*dot->transform(), {210, 210, 20, 20});  // offsets and sizes scale with the parent

  auto loose = SceneObject::Create("Loose", true);
  EXPECT_FALSE(ScreenRectOf(*loose->transform(), kScreen)) << "not under a canvas";
  // The mode is changed on the canvas, and it is the panel below it that loses its rectangle: the
  // placement is looked up through the canvas each time.
  canvas->GetComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
  EXPECT_FALSE(ScreenRectOf(*panel->transform(), kScreen)) << "world-space canvases have no screen placement here";
}

// The sorting order of the canvas counts first, then the place in the scene. Inside one canvas,
// later siblings and children come before what is drawn under them: Front, then Child, then Back.
TEST_F(CanvasTest, HitsComeFrontToBack) {
  auto popup = MakeCanvas("Popup", 5);  // first in the scene, but sorted in front
  auto canvas = MakeCanvas("Canvas");
  auto hud = MakeCanvas("Hud");  // same order as Canvas, later: in front of it
  Full("PopupImage", popup.get());
  auto* back = Full("Back", canvas.get());
  Node("Child", back, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 100});
  Node("Front", canvas.get(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {50, 50});
  Full("HudImage", hud.get());
  auto* behind = Full("Behind", canvas.get());  // a nested canvas sorted behind its parent
  auto* nested = behind->AddComponent<Canvas>();
  // Makes the nested canvas use its own order, -1, so it falls behind its parent's graphics
  // although it is a later child.
  nested->overrideSorting = true;
  nested->sortingOrder = -1;
  // A raycaster covers the graphics of its own canvas only, so the nested canvas needs one to be
  // hit at all.
  behind->AddComponent<GraphicRaycaster>();
  auto* unraycast = Full("NoRaycaster", canvas.get());
  unraycast->AddComponent<Canvas>();  // its graphics belong to a canvas nobody raycasts

  EXPECT_EQ(Names(RaycastAll({400, 300}, kScreen)),
            (std::vector<std::string>{"PopupImage", "HudImage", "Front", "Child", "Back", "Behind"}));
  // Child spans 350 to 450 and Front 375 to 425 across, so neither contains this point.
  EXPECT_EQ(Names(RaycastAll({10, 10}, kScreen)), (std::vector<std::string>{"PopupImage", "HudImage", "Back", "Behind"}));
  std::vector<RaycastResult> own;
  canvas->GetComponent<GraphicRaycaster>()->Raycast({400, 300}, kScreen, own);
  EXPECT_EQ(Names(own), (std::vector<std::string>{"Front", "Child", "Back"})) << "one raycaster sees its own canvas only";
  // A rectangle includes its left and lower edges but not its right and upper ones, so x = 800 is
  // already outside.
  EXPECT_TRUE(RaycastAll({800, 300}, kScreen).empty()) << "the right edge is outside";
  EXPECT_EQ(RaycastAll({0, 0}, kScreen).size(), 4u) << "the lower-left corner is inside";
}

TEST_F(CanvasTest, OnlyActiveRaycastTargetsOfLiveRaycastersAreHit) {
  auto canvas = MakeCanvas("Canvas");
  auto* panel = Full("Panel", canvas.get());
  auto* image = panel->GetComponent<Image>();
  auto* raycaster = canvas->GetComponent<GraphicRaycaster>();
  auto* c = canvas->GetComponent<Canvas>();
  // Each switch turns off one condition for a hit and can turn it on again.
  struct Switch {
    const char* what;
    std::function<void(bool)> set;  // true: the hit is blocked
  };
  // The lambdas refer to the locals above, so these must stay alive for as long as the switches
  // are used.
  const Switch switches[] = {
      {"inactive object", [&](bool off) { panel->SetActive(!off); }},
      {"inactive canvas", [&](bool off) { canvas->SetActive(!off); }},
      {"disabled graphic", [&](bool off) { image->SetEnabled(!off); }},
      {"raycastTarget off", [&](bool off) { image->raycastTarget = !off; }},
      {"disabled raycaster", [&](bool off) { raycaster->SetEnabled(!off); }},
      {"disabled canvas", [&](bool off) { c->SetEnabled(!off); }},
      {"world-space canvas", [&](bool off) { c->renderMode = off ? RenderMode::WorldSpace : RenderMode::ScreenSpaceOverlay; }},
      {"zero scale", [&](bool off) { panel->transform()->localScale = off ? Vector3(0, 1, 1) : Vector3(1, 1, 1); }},
  };
  // Checked first, so that an empty result below is due to the switch alone.
  ASSERT_EQ(RaycastAll({100, 100}, kScreen).size(), 1u);
  for (const Switch& s : switches) {
    s.set(true);
    EXPECT_TRUE(RaycastAll({100, 100}, kScreen).empty()) << s.what;
    // Switching back keeps the conditions from piling up: each case starts from a panel that can
    // be hit.
    s.set(false);
    EXPECT_EQ(RaycastAll({100, 100}, kScreen).size(), 1u) << s.what << " switched back";
  }
  // Has to come last, as one of the switches uses the raycaster through its pointer.
  DestroyImmediate(raycaster);
  EXPECT_TRUE(RaycastAll({100, 100}, kScreen).empty()) << "a canvas without a raycaster is not hit";
}

}  // namespace
