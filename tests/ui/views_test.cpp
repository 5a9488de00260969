// Paged and snapping views driven by pointer drags through the event system on the virtual clock:
// page positions, drag-end landing, scripted glides, grid snapping, content sizing and the page
// curl's parts.
#include <cmath>
#include <numbers>

#include <lua.hpp>

#include "engine/core/console.h"
#include "engine/core/scene_json.h"
#include "engine/tween/tween.h"
#include "engine/ui/controls.h"
#include "engine/ui/scroll_rect.h"
#include "engine/lua/state.h"
#include "engine/ui/ui_fixture.h"
#include "lua/LuaManager.h"
#include "ui/views/FixGridRectBase.h"
#include "ui/views/PageView.h"
#include "ui/views/PageViewAutoSize.h"
#include "ui/views/UITurnPage.h"
#include "ui/views/ViewsComponents.h"

namespace {

using namespace engine;

// Runs the paged and snapping views inside a headless UI and checks them through simulated pointer
// input. A test builds a view with a Make helper, moves the pointer with DragBy or calls the view
// directly, then advances the clock with Frames and compares positions, state, callbacks and log
// lines. Each pointer step spends a frame, so glides and snaps move on during a drag as well. The
// fixture's `scroll`, `changes` and `logs` carry what the helpers and callbacks record into the
// assertions, so tests clear them before the part they measure. GridSnapTest and TurnPageTest
// build on the same fixture.
class ViewsTest : public engine::testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    RegisterUiViewsComponents();
    tween::TweenManager::Install(eng);
    Input::Reset();
    // Warnings are stored with "W:" and errors with "E:", while other messages have no prefix, so
    // comparing the text also checks the severity.
    listener = Console::AddListener([this](std::string_view m, std::string_view, LogType type) {
      logs.push_back(std::string(type == LogType::Warning ? "W:" : type == LogType::Error ? "E:" : "") + std::string(m));
    });
  }
  void TearDown() override {
    // The listener captures this fixture, and the console would still call it after the test
    // object is gone. It goes first, so nothing logged during the rest of the teardown reaches
    // `logs`.
    Console::RemoveListener(listener);
    tween::TweenManager::KillAll();
    Input::Reset();
    UiFixture::TearDown();
  }
  // Without `down` the button keeps its state, so a move during a press stays a drag. Running a
  // frame for each call makes the event system see every position separately.
  void At(Vector2 p, std::optional<bool> down = std::nullopt) {
    Input::SetMousePosition(p);
    if (down) Input::SetMouseButton(0, *down);
    Frame();
  }
  // Presses at `from`, passes the drag threshold (which the content does not follow), then moves
  // the content by `by` in a few frames and releases.
  void DragBy(Vector2 from, Vector2 by) {
    At(from, true);
    // Normalizing a zero vector would give NaN, so a drag of no length passes the threshold
    // sideways instead. The vertical list's zero case relies on this: the drag begins and ends,
    // but the content has no distance to cover.
    Vector2 dir = glm::length(by) > 0 ? glm::normalize(by) : Vector2(1, 0);
    Vector2 start = from + dir * 10.0f;
    At(start);
    // Four equal steps: from x 590 by -200, the drag starts at 580, passes 530, 480 and 430, and
    // reaches 380, where the button is then released.
    for (int i = 1; i <= 4; ++i) At(start + by * (static_cast<float>(i) / 4));
    At(start + by, false);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  // A 400 x 200 horizontal page view in the middle of the screen with `pages` pages of its width.
  PageView* MakePageView(int pages, float pageWidth = 400) {
    auto* view = Node("Pages", nullptr, {400, 200});
    view->AddComponent<Image>();
    view->AddComponent<RectMask2D>();
    scroll = view->AddComponent<ScrollRect>();
    // Anchors and pivot sit on the left edge, so position 0 shows page 0 and later pages move the
    // content left. Five pages of 400 in a view of 400 leave a scroll range of 1600, which turns a
    // drag of 100 into 0.0625 of normalized position.
    auto* content = Node("Content", view, {pageWidth * static_cast<float>(pages), 200}, {0, 0}, {0, 0.5f}, {0, 0.5f}, {0, 0.5f});
    for (int i = 0; i < pages; ++i)
      Node("Page" + std::to_string(i), content, {pageWidth, 200}, {pageWidth * static_cast<float>(i), 0}, {0, 0.5f}, {0, 0.5f}, {0, 0.5f});
    scroll->content = Ref<RectTransform>(content->rectTransform());
    scroll->vertical = false;
    scroll->inertia = false;  // a page view glides by itself
    auto* pv = view->AddComponent<PageView>();
    pv->content = scroll->content;
    pv->OnPageChanged = [this](int i) { changes.push_back(i); };
    // The content reference is set only after the component has been added, so the view needs this
    // frame to start and work out its page positions before a test reads them.
    Frame();
    return pv;
  }

  // Refers to the view built last by MakePageView or MakeList. The scene owns it, so it is valid
  // only until that view is destroyed.
  ScrollRect* scroll = nullptr;
  std::vector<int> changes;
  std::vector<std::string> logs;
  int listener = 0;
};

TEST_F(ViewsTest, PagePositionsSpreadOverTheScrollRange) {
  // With two pages of 600 the content is 1200 wide and the view 400, so each page advances by 400
  // / (1200 - 400) = 0.5. The last page then sits at 0.5, not at 1.
  struct Case {
    int pages;
    float pageWidth;
    std::vector<float> positions;
  } cases[] = {
      {5, 400, {0, 0.25f, 0.5f, 0.75f, 1}},
      {3, 400, {0, 0.5f, 1}},
      {2, 600, {0, 0.5f}},  // wider pages: own width / (content width - own width) per page
      {1, 400, {0}},        // no room to scroll: the page sits at the start, not at 0/0
      {0, 400, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages of " + std::to_string(c.pageWidth));
    PageView* pv = MakePageView(c.pages, c.pageWidth);
    ASSERT_EQ(pv->posList.size(), c.positions.size());
    for (size_t i = 0; i < c.positions.size(); ++i) EXPECT_FLOAT_EQ(pv->posList[i], c.positions[i]) << "page " << i;
    EXPECT_EQ(pv->rect.get(), scroll);
    // Each case builds its view in the same place, so the old one has to go before the next is
    // made.
    DestroyImmediate(pv->sceneObject());
  }
}

TEST_F(ViewsTest, ADragEndGlidesToTheNearestPageOfTheFlingAndReportsIt) {
  // The landing point is the released position plus `sensitivity` times the distance moved, and
  // the page nearest to it wins. Dragging by 300 from page 3 goes from 0.75 back to 0.5625, which
  // is nearest to page 2 at 0.5.
  struct Case {
    float drag;         // content movement in UI units (negative: towards later pages)
    float sensitivity;
    int startPage;
    int page;
  } cases[] = {
      {-100, 0, 0, 0},    // 0.0625: nearer the first page
      {-200, 0, 0, 0},    // 0.125 is halfway: the first page wins the tie
      {-250, 0, 0, 1},
      {-100, 3, 0, 1},    // 0.0625 flung by 3 x 0.0625 lands on 0.25
      {-100, 100, 0, 4},  // flung past the end: clamped to the last page
      {150, 0, 0, 0},     // pulled before the first page (elastic): clamped to it
      {300, 0, 3, 2},     // back by three quarters of a page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("drag " + std::to_string(c.drag) + " sensitivity " + std::to_string(c.sensitivity));
    PageView* pv = MakePageView(5);
    pv->sensitivity = c.sensitivity;
    pv->pageTo(c.startPage);
    // Jumping to the start page can itself report a change, and only the one caused by the drag
    // should be counted.
    changes.clear();
    // The view spans x 200 to 600, so the press lands just inside the edge from which the drag has
    // the most room.
    DragBy({c.drag < 0 ? 590.0f : 210.0f, 300}, {c.drag, 0});
    EXPECT_FALSE(pv->isDrag);
    // A drag selects its page at release, before the glide has run. A glide started by AnimPageTo
    // selects its page only on arrival.
    EXPECT_EQ(pv->currentPageIndex, c.page) << "current as soon as the drag ends";
    EXPECT_EQ(changes, c.page == c.startPage ? std::vector<int>{} : std::vector<int>{c.page});
    EXPECT_FALSE(pv->stopMove) << "gliding";
    EXPECT_FLOAT_EQ(pv->targethorizontal, pv->posList[static_cast<size_t>(c.page)]);
    Frames(20);  // the glide takes 1 / smooting = 0.25 s
    EXPECT_TRUE(pv->stopMove);
    EXPECT_EQ(pv->startTime, 0);
    EXPECT_NEAR(scroll->horizontalNormalizedPosition(), pv->posList[static_cast<size_t>(c.page)], 1e-5);
    DestroyImmediate(pv->sceneObject());
  }
}

TEST_F(ViewsTest, TheGlideApproachesItsTargetOverAQuarterSecondAndLogsTheChoice) {
  MakePageView(5);
  logs.clear();
  // 480 of the 1600 range gives 0.3. Its distances to the five pages are 0.3, 0.05, 0.2, 0.45 and
  // 0.7, so the best page changes once, at page 1, and then stays. That makes five progress lines
  // and one for the choice.
  DragBy({590, 300}, {-480, 0});  // 0.3: nearest page 1
  std::vector<std::string> expected = {"index 0", "index 1", "index 1", "index 1", "index 1", "index 1"};
  EXPECT_EQ(logs, expected) << "the best page so far for each page, then the choice";
  std::vector<float> seen;
  for (int i = 0; i < 20; ++i) {
    Frame();
    seen.push_back(scroll->horizontalNormalizedPosition());
  }
  EXPECT_GT(seen[0], 0.25f);
  EXPECT_LT(seen[0], 0.3f) << "a step of the way from 0.3";
  // The small allowance covers float rounding, and equal neighbours are accepted because the
  // position stays put after arrival.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i], seen[i - 1] + 1e-6f) << "monotonic towards 0.25";
  EXPECT_GT(seen[5], 0.25f + 1e-4f) << "still moving after 6 frames";
  EXPECT_NEAR(seen[16], 0.25f, 1e-6f) << "there once 0.25 s have passed";
}

TEST_F(ViewsTest, ScriptedGlidesAndJumpsSelectPagesOnceAndRefuseBadIndices) {
  PageView* pv = MakePageView(5);
  pv->pageTo(2);
  EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0.5f) << "at once";
  pv->pageTo(2);
  EXPECT_EQ(changes, (std::vector<int>{2})) << "the same page again is no change";

  logs.clear();
  // -1 and 5 lie just outside the valid range 0 to 4. A refused index warns and leaves the current
  // page alone, and in AnimPageTo it starts no glide either.
  for (int bad : {-1, 5}) pv->pageTo(bad);
  pv->AnimPageTo(7);
  EXPECT_EQ(logs, (std::vector<std::string>{"W:页码不存在", "W:页码不存在", "W:页码不存在"}));
  EXPECT_EQ(pv->currentPageIndex, 2);
  EXPECT_FALSE(pv->autoMove);

  pv->AnimPageTo(4);
  EXPECT_TRUE(pv->autoMove);
  Frames(5);
  EXPECT_EQ(pv->currentPageIndex, 2) << "current only when the glide ends";
  float mid = scroll->horizontalNormalizedPosition();
  EXPECT_GT(mid, 0.5f);
  EXPECT_LT(mid, 1.0f);
  pv->AnimPageTo(0);  // ignored while gliding
  // This drag takes seven frames of its own, so the glide keeps advancing while the button is
  // held.
  DragBy({400, 300}, {-200, 0});  // drags are ignored by the page view during a scripted glide
  EXPECT_FALSE(pv->isDrag);
  Frames(20);
  EXPECT_FALSE(pv->autoMove);
  EXPECT_EQ(pv->currentPageIndex, 4);
  EXPECT_EQ(changes, (std::vector<int>{2, 4}));
  EXPECT_NEAR(scroll->horizontalNormalizedPosition(), 1.0f, 1e-5);
}

TEST_F(ViewsTest, ADragEndOnAViewWithoutPagesLandsNowhere) {
  PageView* pv = MakePageView(0);
  DragBy({400, 300}, {-100, 0});
  EXPECT_FALSE(pv->isDrag);
  EXPECT_TRUE(pv->stopMove);
  // With no positions to choose from, the index stays at -1, and no glide starts towards a page
  // that does not exist.
  EXPECT_EQ(pv->currentPageIndex, -1);
  EXPECT_TRUE(changes.empty());
}

TEST_F(ViewsTest, ScriptsTurnPagesSizeGridsAndHearTheChanges) {
  PageView* pv = MakePageView(5);
  LuaFramework::LinkAllLuaBindings();
  lua::State state;
  state.InstallBindings();
  lua::Push(state.L(), pv);
  lua_setglobal(state.L(), "pv");
  // Order matters here: the callback is replaced before the first jump, so the script hears both
  // pages. `smooting` is raised after AnimPageTo and still shortens the running glide to 1 / 8 s.
  // The drag calls come during that glide, where the view ignores them.
  state.DoString(R"(
    seen = {}
    local function heard(i) seen[#seen + 1] = i end
    pv.OnPageChanged = heard
    kept = pv.OnPageChanged == heard
    pv:pageTo(3)
    pv:AnimPageTo(1)
    pv.smooting = 8
    pv.sensitivity = 0.5
    pv:OnBeginDrag(nil)
    pv:OnEndDrag(nil)
    local grid = pv.sceneObject:AddComponent('PageViewAutoSize')
    grid.content = pv.content
    grid.offsetX = 10
    grid:SetXY(2, 1)
    grid:ReferesAutoSize()
  )");
  lua_getglobal(state.L(), "kept");
  EXPECT_TRUE(lua_toboolean(state.L(), -1)) << "the property reads back the function set";
  lua_pop(state.L(), 1);
  EXPECT_TRUE(pv->autoMove) << "drags are ignored during the scripted glide";
  EXPECT_EQ(pv->smooting, 8);
  EXPECT_EQ(pv->sensitivity, 0.5f);
  Frames(10);  // 1 / 8 s
  EXPECT_EQ(pv->currentPageIndex, 1);
  EXPECT_EQ(changes, std::vector<int>{}) << "the script's callback replaced the test's";
  state.DoString("count, first, second = #seen, seen[1], seen[2]");
  for (auto [name, value] : {std::pair{"count", 2}, {"first", 3}, {"second", 1}}) {
    lua_getglobal(state.L(), name);
    EXPECT_EQ(lua_tointeger(state.L(), -1), value) << name;
    lua_pop(state.L(), 1);
  }
  // Two cells of 170 with one gap of 10 between them make 350.
  EXPECT_FLOAT_EQ(pv->content->rect().width, 350);
  // The view outlives `state`, so its callback is emptied while the Lua state still exists.
  state.DoString("pv.OnPageChanged = nil");
  EXPECT_FALSE(pv->OnPageChanged);
}

TEST_F(ViewsTest, AutoSizeSetsTheContentSizeFromCellsAndSpacing) {
  // Cells measure 170 and spacing counts only between them: 3 columns give 3 x 170 + 2 x 10 = 530,
  // and 2 rows give 350. A single cell has no gap, so an offset of 25 leaves it at 170.
  struct Case {
    int x, y;
    float offsetX, offsetY;
    Vector2 size;
    const char* log;
  } cases[] = {
      {3, 2, 10, 10, {530, 350}, "tempWidth530"},
      {1, 1, 25, 25, {170, 170}, "tempWidth170"},
      {4, 1, 2.5f, 0, {687.5f, 170}, "tempWidth687.5"},
  };
  auto* view = Node("Grid", nullptr, {300, 300});
  auto* content = Node("Content", view, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1});
  // Its anchors span the 300 x 300 parent, so its rect is the parent's size plus sizeDelta. A
  // width of 530 needs a sizeDelta of 230, which is why the checks read the rect.
  auto* stretched = Node("Stretched", view, {0, 0}, {0, 0}, {0, 0}, {1, 1});
  auto* a = view->AddComponent<PageViewAutoSize>();
  for (RectTransform* target : {content->rectTransform(), stretched->rectTransform()}) {
    a->content = Ref<RectTransform>(target);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y) + " in " + target->sceneObject()->Name());
      a->offsetX = c.offsetX;
      a->offsetY = c.offsetY;
      a->SetXY(c.x, c.y);
      logs.clear();
      a->ReferesAutoSize();
      EXPECT_FLOAT_EQ(target->rect().width, c.size.x);
      EXPECT_FLOAT_EQ(target->rect().height, c.size.y);
      EXPECT_EQ(logs, (std::vector<std::string>{c.log}));
    }
  }
}

class GridSnapTest : public ViewsTest {
 protected:
  // A 200 x 300 list whose pivot is its top-left corner, with 1200 (or 1200 wide) units of
  // content anchored there, so the content's local position is its anchored position.
  FixGridRectBase* MakeList(FixGridRectBase::DragDirection dir, float itemSize = 100) {
    // The direction picks the long side of the content and the one axis that can scroll. A
    // vertical list shows 300 of 1200 units and so travels 0 to 900, while a horizontal one shows
    // 200 and travels 0 to -1000.
    const bool vertical = dir == FixGridRectBase::DragDirection::Vertical;
    auto* view = Node("List", nullptr, {200, 300}, {0, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 1});
    view->AddComponent<Image>();
    scroll = view->AddComponent<ScrollRect>();
    content = Node("Content", view, vertical ? Vector2(200, 1200) : Vector2(1200, 300), {0, 0}, {0, 1}, {0, 1}, {0, 1});
    scroll->content = Ref<RectTransform>(content->rectTransform());
    scroll->horizontal = !vertical;
    scroll->vertical = vertical;
    auto* grid = view->AddComponent<FixGridRectBase>();
    FixGridRectBase::UIContent ui;
    ui.ScrollRectContent = Ref<SceneObject>(content);
    ui.m_ScorllRect = Ref<ScrollRect>(scroll);
    ui.ItemSize = itemSize;
    // Items of 100 with a gap of 20 repeat every 120 units, which is the grid the snapped
    // positions fall on.
    ui.ItemSpaceLength = 20;
    ui.Margin = 0;
    ui.m_DragDirection = dir;
    grid->InitContent(ui);
    Frame();
    return grid;
  }
  float Along(int axis) const { return content->rectTransform()->anchoredPosition[axis]; }
  SceneObject* content = nullptr;
};

TEST_F(GridSnapTest, AVerticalListSnapsToWholeCellsAfterADragButNotAtItsEnds) {
  // What decides is how far the content is past a whole cell, measured against half an item (50),
  // not half a cell (60). At 185 it is 65 past 120 and goes on to 240, while 290 is exactly 50
  // past 240 and stays there.
  struct Case {
    float start;
    float drag;  // upwards: the list scrolls down
    float snapped;
    bool rests;  // inside the list, where the snap stops the inertia for good
  } cases[] = {
      {0, 170, 120, true},  // 170 is exactly 120 + half an item: stays on the lower cell
      {0, 185, 240, true},
      {0, 50, 0, true},
      {0, 51, 120, true},
      {0, 290, 240, true},
      {600, 125, 720, true},
      {0, 0, 0, false},      // at the top end: no snap
      {0, -60, 0, false},    // pulled past the top: no snap, the spring brings it back
      {850, 100, 900, false},  // pulled past the bottom: the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("drag " + std::to_string(c.drag) + " from " + std::to_string(c.start));
    MakeList(FixGridRectBase::DragDirection::Vertical);
    content->rectTransform()->anchoredPosition.y = c.start;
    DragBy({500, 20}, {0, c.drag});
    if (c.rests) {
      EXPECT_EQ(scroll->velocity, Vector2(0, 0)) << "inertia stopped";
    }
    Frames(60);  // a 0.2 s snap, or the view's spring at an end
    // A snap ends on its cell, so it gets a tight tolerance. The spring only closes in on the end,
    // so it gets a wider one.
    EXPECT_NEAR(Along(1), c.snapped, c.rests ? 0.01 : 0.5);
    DestroyImmediate(content->parent());
  }
}

TEST_F(GridSnapTest, AHorizontalListSnapsItsContentToTheLeftOfWholeCells) {
  // Same rule with the sign reversed, as the content moves left: -400 is 40 past -360 and returns
  // to it, while -430 is 70 past and goes on to -480.
  struct Case {
    float drag;
    float snapped;
  } cases[] = {{-170, -120}, {-185, -240}, {-400, -360}, {-430, -480}};
  for (const auto& c : cases) {
    SCOPED_TRACE("drag " + std::to_string(c.drag));
    MakeList(FixGridRectBase::DragDirection::Horizontal);
    DragBy({590, 150}, {c.drag, 0});
    Frames(15);
    EXPECT_NEAR(Along(0), c.snapped, 0.01);
    DestroyImmediate(content->parent());
  }
}

TEST_F(GridSnapTest, AListWithoutAnItemSizeOrRecordNeverSnaps) {
  logs.clear();
  FixGridRectBase* grid = MakeList(FixGridRectBase::DragDirection::Vertical, 0);
  EXPECT_EQ(logs, (std::vector<std::string>{"E:请设置Item的宽度"}));
  EXPECT_FALSE(grid->contentRectTf);
  // With inertia off, only the drag or a snap could move the content. A snap would show clearly,
  // since 170 would go to 120 and 185 to 240.
  scroll->inertia = false;
  DragBy({500, 20}, {0, 170});
  Frames(15);
  EXPECT_NEAR(Along(1), 170, 0.01);
  grid->m_uiContent.reset();
  DragBy({500, 20}, {0, 15});
  Frames(15);
  EXPECT_NEAR(Along(1), 185, 0.01) << "still where the drag left it";
}

TEST_F(GridSnapTest, ARecordHandedInBeforeStartIsPreparedWhenItStarts) {
  auto* view = Node("List", nullptr, {200, 300});
  auto* grid = view->AddComponent<FixGridRectBase>();
  auto* c = Node("Content", view, {200, 1200});
  FixGridRectBase::UIContent ui;
  ui.ScrollRectContent = Ref<SceneObject>(c);
  ui.ItemSize = 64;
  grid->InitContent(ui);
  // Before the start, InitContent only keeps the record. The frame below starts the component,
  // which then takes the content's transform and half the item size, 64 / 2 = 32.
  EXPECT_FALSE(grid->contentRectTf) << "not started yet";
  Frame();
  EXPECT_TRUE(grid->m_bWidgetReady);
  EXPECT_EQ(grid->contentRectTf.get(), c->rectTransform());
  EXPECT_FLOAT_EQ(grid->halfItemLength, 32);
  ui.ItemSize = 90;
  grid->InitContent(ui);
  EXPECT_FLOAT_EQ(grid->halfItemLength, 45) << "after start a new record is prepared at once";
}

TEST_F(GridSnapTest, PrefabsSetTheViewsFieldsAndClonesKeepThem) {
  // A "ref" naming "Content" finds the child, while an empty one means the object that holds the
  // component, as the check on `m_ScorllRect` shows.
  auto tree = ParseJsonText(R"({"name": "List", "rect": {"sizeDelta": [200, 300]}, "components": [
      {"type": "Image"}, {"type": "ScrollRect", "fields": {"content": {"ref": "Content"}}},
      {"type": "FixGridRectBase", "fields": {"m_uiContent": {"ScrollRectContent": {"ref": "Content"},
        "m_ScorllRect": {"ref": ""}, "ItemSize": 100, "ItemSpaceLength": 20, "Margin": 4, "m_DragDirection": 0}}},
      {"type": "PageView", "fields": {"content": {"ref": "Content"}, "smooting": 8, "sensitivity": 0.5}},
      {"type": "PageViewAutoSize", "fields": {"content": {"ref": "Content"}, "accountx": 3, "offsetY": 6}},
      {"type": "UITurnPage", "fields": {"_Corner": {"ref": "Content"}, "_Back": {"ref": "Content"}}}],
    "children": [{"name": "Content", "rect": {"sizeDelta": [200, 1200]}}]})",
                           "list.prefab");
  auto list = InstantiateTree(tree, canvasObject.get());
  auto clone = Instantiate(*list, canvasObject.get());
  for (SceneObject* o : {list.get(), clone.get()}) {
    SCOPED_TRACE(o == list.get() ? "prefab" : "clone");
    // Content is looked up under the object being checked, so a clone whose references still led
    // to the prefab's child would fail.
    SceneObject* c = o->transform()->Find("Content")->sceneObject();
    auto* grid = o->GetComponent<FixGridRectBase>();
    ASSERT_TRUE(grid->m_uiContent);
    EXPECT_EQ(grid->m_uiContent->ScrollRectContent.get(), c);
    EXPECT_EQ(grid->m_uiContent->m_ScorllRect.get(), o->GetComponent<ScrollRect>());
    EXPECT_EQ(grid->m_uiContent->Margin, 4);
    EXPECT_EQ(grid->m_uiContent->m_DragDirection, FixGridRectBase::DragDirection::Horizontal);
    auto* pv = o->GetComponent<PageView>();
    EXPECT_EQ(pv->content.get(), c->rectTransform());
    EXPECT_EQ(pv->smooting, 8);
    EXPECT_EQ(pv->sensitivity, 0.5f);
    EXPECT_EQ(o->GetComponent<PageViewAutoSize>()->accountx, 3);
    EXPECT_EQ(o->GetComponent<PageViewAutoSize>()->offsetY, 6);
    auto* turn = o->GetComponent<UITurnPage>();
    EXPECT_EQ(turn->_Corner.get(), c->transform());
    EXPECT_EQ(turn->rtBack.get(), c->rectTransform()) << "taken when created";
  }
  // The text parses, and it is building the object that throws, because 2 is not a valid drag
  // direction.
  auto bad = ParseJsonText(R"({"name": "L", "components": [{"type": "FixGridRectBase",
      "fields": {"m_uiContent": {"ItemSize": 1, "m_DragDirection": 2}}}]})", "bad.prefab");
  EXPECT_THROW(InstantiateTree(bad, canvasObject.get()), std::exception);
}

class TurnPageTest : public ViewsTest {
 protected:
  // The page at (100, 50) from the screen's centre; its parts are its children, the front one
  // inside the mask.
  void SetUp() override {
    ViewsTest::SetUp();
    page = Node("Page", nullptr, {300, 400}, {100, 50});
    turn = page->AddComponent<UITurnPage>();
    corner = Node("Corner", page, {20, 20});
    // Starts 40 units off on both axes, so finding it at the page's centre later proves that the
    // component moved it.
    back = Node("Back", page, {300, 400}, {40, 40});
    mask = Node("Mask", page, {600, 600});
    front = Node("Front", mask, {300, 400});
    shadow = Node("Shadow", page, {50, 600});
    turn->_Corner = Ref<Transform>(corner->transform());
    turn->_Back = Ref<Transform>(back->transform());
    turn->_Front = Ref<Transform>(front->transform());
    turn->_Shadow = Ref<Transform>(shadow->transform());
    turn->_Mask = Ref<Transform>(mask->transform());
  }
  // After the frame's layout: where the canvas placed the object, and its turn about z.
  static Vector2 Centre(SceneObject* o) {
    auto r = Screen(o);
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
  static float Turn(SceneObject* o) {
    // Turning the x axis and measuring it with atan2 gives the world angle, including the turn of
    // the parents, between -180 and 180 degrees.
    Vector3 x = o->transform()->rotation() * Vector3(1, 0, 0);
    return std::atan2(x.y, x.x) * 180 / std::numbers::pi_v<float>;
  }
  // Brings a difference of whole turns to zero. For an angle of -45 the shadow is expected at 225
  // but reads -135, and the difference of -360 wraps to 0.
  static float Wrap(float degrees) { return std::remainder(degrees, 360.0f); }

  SceneObject *page, *corner, *back, *mask, *front, *shadow;
  UITurnPage* turn;
};

TEST_F(TurnPageTest, ThePartsFollowTheCornerEveryFrame) {
  const Vector2 origin = Vector2(400, 300) + Vector2(100, 50);
  // The angle is the direction from the page's centre to the corner plus 90 degrees: (60, 80)
  // points at 53.13, giving 143.13. For (100, -100) the corner is at (600, 250) on screen and the
  // middle at (550, 300). The mask then turns by 45, the front by 90 and the shadow by 315, which
  // is the direction of the corner itself.
  struct Case {
    Vector2 corner;  // local to the page
    float angle;
  } cases[] = {{{0, -100}, 0}, {{100, -100}, 45}, {{100, 0}, 90}, {{-100, -100}, -45}, {{60, 80}, 143.130102f}};
  for (const auto& c : cases) {
    SCOPED_TRACE("corner " + std::to_string(c.corner.x) + ", " + std::to_string(c.corner.y));
    corner->rectTransform()->anchoredPosition = c.corner;
    Frame();
    const Vector2 cornerAt = origin + c.corner;
    const Vector2 middle = (origin + cornerAt) * 0.5f;
    EXPECT_NEAR(glm::distance(Centre(corner), cornerAt), 0, 1e-3);
    EXPECT_NEAR(glm::distance(Centre(mask), middle), 0, 1e-3);
    EXPECT_NEAR(Wrap(Turn(mask) - c.angle), 0, 1e-3);
    EXPECT_NEAR(glm::distance(Centre(front), cornerAt), 0, 1e-3) << "placed in the world, though inside the turned mask";
    EXPECT_NEAR(Wrap(Turn(front) - 2 * c.angle), 0, 1e-3);
    EXPECT_NEAR(glm::distance(Centre(shadow), middle), 0, 1e-3);
    EXPECT_NEAR(Wrap(Turn(shadow) - c.angle - 270), 0, 1e-3);
    EXPECT_NEAR(glm::distance(Centre(back), origin), 0, 1e-3);
    EXPECT_NEAR(Wrap(Turn(back)), 0, 1e-3);
  }
}

}  // namespace
