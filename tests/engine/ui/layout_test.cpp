// The layout pass: canvas scaling, layout groups, fitters, the rebuild queue and dirty tracking.
#include <cmath>

#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"
#include "ui_fixture.h"

namespace {

using namespace engine;
using RectF = RectTransform::RectF;

// Builds small trees of rectangles on an 800 by 600 canvas, runs whole engine frames and compares
// where the rectangles land with positions worked out by hand. Node gives a rectangle its anchors
// and size, Frame runs the layout pass, and Screen reads the result in pixels from the lower-left
// corner. A change to a field reaches the children of a group in the next Frame;
// ForceRebuildLayoutImmediate does the same without one. CanvasUpdate::lastStats describes the
// latest frame, so it has to be read before another one runs.
class LayoutTest : public engine::testing::UiFixture {};

void ExpectRect(const RectF& got, RectF want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-3) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3) << what;
  EXPECT_NEAR(got.width, want.width, 1e-3) << what;
  EXPECT_NEAR(got.height, want.height, 1e-3) << what;
}

// The expected scales follow from a reference of 1920 by 1080. Match 0 takes the width ratio, so
// 960 by 1080 gives 960 / 1920 = 0.5, and match 1 takes the height ratio, 1080 / 1080 = 1. Between
// them the ratios blend by powers: 2^0.5 * 0.5^0.5 = 1, where a plain average would give 1.25.
TEST_F(LayoutTest, ScalerMatchesWidthHeightOrBetween) {
  struct Case {
    Vector2 screen;
    float match;
    float scale;
  } cases[] = {
      {{1920, 1080}, 0, 1}, {{960, 540}, 0, 0.5f}, {{960, 1080}, 0, 0.5f}, {{960, 1080}, 1, 1},
      {{3840, 540}, 0.5f, 1},  // doubled width and halved height cancel out
  };
  auto* scaler = canvasObject->AddComponent<CanvasScaler>();
  scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
  auto* full = Node("Full", nullptr, {0, 0}, {0, 0}, {0, 0}, {1, 1});
  for (const Case& c : cases) {
    scaler->matchWidthOrHeight = c.match;
    CanvasUpdate::SetScreenSize(c.screen);
    Frame();
    EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-5) << c.screen.x << "x" << c.screen.y << " match " << c.match;
    ExpectRect(Screen(full), {0, 0, c.screen.x, c.screen.y}, "a stretched child covers the screen");
    EXPECT_NEAR(full->rectTransform()->rect().width, c.screen.x / c.scale, 1e-2) << "in UI units";
  }
}

TEST_F(LayoutTest, RotatedAndScaledRectanglesLandWhereTheirCornersSay) {
  auto* box = Node("Box", nullptr, {100, 50}, {100, 0});
  box->transform()->localRotation = glm::angleAxis(glm::radians(90.0f), Vector3(0, 0, 1));
  // The centre is at (400 + 100, 300). The quarter turn swaps the width of 100 and the height of
  // 50, so x starts at 500 - 25 and y at 300 - 50.
  ExpectRect(Screen(box), {475, 250, 50, 100}, "turned a quarter about its pivot");
  Vector3 corners[4];
  GetWorldCorners(*box->rectTransform(), corners);
  // Corners keep their local order through the turn: the offset (-50, -25) becomes (25, -50),
  // which from (500, 300) is (525, 250).
  EXPECT_NEAR(corners[0].x, 525, 1e-3) << "the lower-left corner turned to the lower right";
  EXPECT_NEAR(corners[0].y, 250, 1e-3);
}

TEST_F(LayoutTest, VerticalGroupSharesSpaceByMinPreferredAndFlexible) {
  auto* list = Node("List", nullptr, {200, 300});
  auto* group = list->AddComponent<VerticalLayoutGroup>();
  // Left, right, top, bottom: the list spans x 300 to 500 and y 150 to 450, so the children start
  // at x 310, are 180 wide and hang from y 430.
  group->padding = {10, 10, 20, 0};
  group->spacing = 5;
  // Off, so that the spare height goes by flexibleHeight alone and A, which has none, gets no
  // share.
  group->childForceExpandHeight = false;
  auto* a = Node("A", list, {0, 0});
  auto* b = Node("B", list, {0, 0});
  auto* c = Node("C", list, {0, 0});
  auto* hidden = Node("Hidden", list, {0, 0});
  hidden->SetActive(false);
  auto le = [](SceneObject* o, float pref, float flex) {
    auto* e = o->AddComponent<LayoutElement>();
    e->preferredHeight = pref;
    e->flexibleHeight = flex;
  };
  le(a, 50, -1);
  le(b, 40, 1);
  le(c, 60, 3);
  Frame();
  // 300 - 20 padding - 10 spacing - 150 preferred = 120 spare, shared 1:3 by the flexible ones.
  ExpectRect(Screen(a), {310, 380, 180, 50}, "A keeps its preferred height, below the top padding");
  ExpectRect(Screen(b), {310, 305, 180, 70}, "B gets a quarter of the spare");
  ExpectRect(Screen(c), {310, 150, 180, 150}, "C gets three quarters");

  hidden->SetActive(true);
  hidden->AddComponent<LayoutElement>()->preferredHeight = 200;
  Frame();
  // Four children now ask for 350 plus 15 of spacing, more than the 280 inside the padding. No
  // spare is left to share, so C falls under its earlier 150.
  EXPECT_LT(Screen(c).height, 150) << "a child that appears takes part at once";
}

TEST_F(LayoutTest, HorizontalGroupAlignsUncontrolledChildren) {
  auto* row = Node("Row", nullptr, {300, 100});
  auto* group = row->AddComponent<HorizontalLayoutGroup>();
  group->childControlWidth = group->childControlHeight = false;
  group->childForceExpandWidth = group->childForceExpandHeight = false;
  group->childAlignment = TextAnchor::LowerRight;
  group->spacing = 10;
  auto* a = Node("A", row, {50, 20});
  auto* b = Node("B", row, {40, 30});
  // Behind a graphic and its renderer, the element that leaves the group is still found.
  auto* free = Node("Free", row, {30, 30});
  free->AddComponent<Image>();
  free->AddComponent<LayoutElement>()->ignoreLayout = true;
  Frame();
  // The row spans x 250 to 550. A, the gap and B take 50 + 10 + 40 = 100, so A starts at 450;
  // counting the ignored child as well would move it to 410.
  ExpectRect(Screen(a), {450, 250, 50, 20}, "packed to the right, on the bottom");
  ExpectRect(Screen(b), {510, 250, 40, 30}, "sizes kept");
  ExpectRect(Screen(free), {385, 285, 30, 30}, "an ignored child stays at its own anchors");
}

TEST_F(LayoutTest, GridFillsRowsFromItsCornerAndFitterSizesToIt) {
  auto* grid = Node("Grid", nullptr, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1});
  auto* g = grid->AddComponent<GridLayoutGroup>();
  g->cellSize = {50, 40};
  g->spacing = {10, 5};
  g->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
  g->constraintCount = 3;
  auto* fit = grid->AddComponent<ContentSizeFitter>();
  fit->horizontalFit = fit->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  std::vector<SceneObject*> cells;
  for (int i = 0; i < 5; ++i) cells.push_back(Node("Cell" + std::to_string(i), grid, {1, 1}));
  Frame();
  // The width is 3 * 50 + 2 * 10 = 170. Five cells in three columns need two rows, 2 * 40 + 5 = 85
  // high, hanging from the top edge at y 600.
  ExpectRect(Screen(grid), {0, 515, 170, 85}, "three columns, two rows, from the top-left corner");
  ExpectRect(Screen(cells[0]), {0, 560, 50, 40}, "first cell");
  ExpectRect(Screen(cells[2]), {120, 560, 50, 40}, "end of the first row");
  ExpectRect(Screen(cells[4]), {60, 515, 50, 40}, "second row");
}

TEST_F(LayoutTest, SteadyFramesRebuildNothingAndChangesRebuildOnlyTheirGraphic) {
  auto* list = Node("List", nullptr, {200, 300});
  list->AddComponent<VerticalLayoutGroup>();
  std::vector<Image*> images;
  for (int i = 0; i < 4; ++i) images.push_back(Node("I" + std::to_string(i), list, {0, 0})->AddComponent<Image>());
  Frame();
  EXPECT_EQ(CanvasUpdate::lastStats().graphicsRebuilt, 4);
  Frame();
  EXPECT_EQ(CanvasUpdate::lastStats().graphicsRebuilt, 0) << "nothing changed";
  EXPECT_EQ(CanvasUpdate::lastStats().layoutsRebuilt, 0);
  uint64_t before[4];
  for (int i = 0; i < 4; ++i) before[i] = images[i]->canvasRenderer()->meshVersion();
  images[2]->color = {1, 0, 0, 1};
  Frame();
  EXPECT_EQ(CanvasUpdate::lastStats().graphicsRebuilt, 1) << "a colour set as a plain field is noticed";
  EXPECT_EQ(images[2]->canvasRenderer()->meshVersion(), before[2] + 1);
  EXPECT_EQ(images[2]->canvasRenderer()->vertices()[0].color, (Color32{255, 0, 0, 255}));
  list->rectTransform()->sizeDelta = {200, 400};
  Frame();
  EXPECT_EQ(CanvasUpdate::lastStats().layoutsRebuilt, 1) << "a resized group lays its children out again";
  EXPECT_EQ(CanvasUpdate::lastStats().graphicsRebuilt, 4) << "and their meshes follow their new sizes";
  EXPECT_NEAR(images[0]->rectTransform()->rect().height, 100, 1e-3);
}

TEST_F(LayoutTest, BadRectanglesLayOutToDefinedResults) {
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char* what;
    Vector2 size, pos;
  } cases[] = {{"NaN size", {nan, 10}, {0, 0}}, {"infinite position", {10, 10}, {inf, 0}}, {"zero size", {0, 0}, {0, 0}}};
  for (const Case& c : cases) {
    auto* o = Node(c.what, nullptr, c.size, c.pos);
    auto* img = o->AddComponent<Image>();
    Frame();
    for (const UIVertex& v : img->canvasRenderer()->vertices()) {
      EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y)) << c.what;
    }
    Frame();
    // NaN compares unequal to itself, so a plain comparison of old and new size would mark this
    // graphic in every frame.
    EXPECT_EQ(CanvasUpdate::lastStats().graphicsRebuilt, 0) << c.what << ": a NaN is not a change every frame";
    // Switched off so that it cannot add to the counts of the next case.
    o->SetActive(false);
  }
}

TEST_F(LayoutTest, ForceRebuildLayoutImmediateLaysOutBeforeTheFrame) {
  auto* row = Node("Row", nullptr, {300, 100});
  row->AddComponent<HorizontalLayoutGroup>();
  auto* a = Node("A", row, {10, 10});
  auto* b = Node("B", row, {10, 10});
  LayoutRebuilder::ForceRebuildLayoutImmediate(row->rectTransform());
  EXPECT_NEAR(a->rectTransform()->sizeDelta.x, 150, 1e-3);
  // The position is measured from the row's left edge: the second half runs from 150 to 300 and
  // its centre is 225. From the row's own centre it would be 75.
  EXPECT_NEAR(b->rectTransform()->anchoredPosition.x, 225, 1e-3);
}

TEST_F(LayoutTest, AGroupResizedThroughItsParentsLaysItsChildrenOutAgain) {
  // A plain panel stretched over the screen holds a stretched row: neither is marked when the screen changes.
  auto* panel = Node("Panel", nullptr, {0, 0}, {0, 0}, {0, 0}, {1, 1});
  auto* row = Node("Row", panel, {0, 0}, {0, 0}, {0, 0}, {1, 1});
  row->AddComponent<HorizontalLayoutGroup>();
  auto* a = Node("A", row, {10, 10});
  Node("B", row, {10, 10});
  Frame();
  EXPECT_NEAR(Screen(a).width, 400, 1e-3);
  CanvasUpdate::SetScreenSize({1000, 600});
  Frame();
  EXPECT_NEAR(Screen(a).width, 500, 1e-3) << "half of the wider screen";
  // The panel is stretched, so a sizeDelta of -200 makes it 1000 - 200 = 800 wide and the two
  // children get 400 each again. The row's own fields stay as they were; the group has to notice
  // that its rectangle changed.
  panel->rectTransform()->sizeDelta = {-200, 0};
  Frame();
  EXPECT_NEAR(Screen(a).width, 400, 1e-3) << "a script narrowing the parent";
}

}  // namespace
