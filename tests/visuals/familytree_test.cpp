// The family tree view built from a scene description: layout positions and summary, lines,
// content size, the culling redraw under simulated drags, pooled cards and lines, zoom, clicks,
// bad input, and the script-facing classes.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "engine/core/console.h"
#include "engine/core/input.h"
#include "engine/core/scene_json.h"
#include "engine/lua/state.h"
#include "engine/ui/ui_fixture.h"
#include "visuals/familytree/FamilyTreeComponents.h"
#include "visuals/familytree/JiaZuTree.h"
#include "visuals/familytree/UIScrollViewNode.h"
#include "familytree_scene.h"

namespace {

using engine::Vector2;

using familytree_fixture::kTreeScene;

// One member as the tests write it in braces, in field order: {3, 1, true, true} is id 3,
// descended from 1, dead and the player's.
struct Member {
  int id;
  // Ancestor id; 0 or an id absent from the tree yields no line, while the member is still laid
  // out.
  int front = 0;
  bool dead = false;
  bool player = false;
};

// Holds the scene under a canvas and drives it by simulated mouse input, frame by frame. The raw
// pointers below lead into the tree that root holds, so they are for use between SetUp and
// TearDown.
class FamilyTreeTest : public engine::testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The scene names JiaZuTree, UIScrollViewNode and HeadNode by type string, so they are
    // registered before InstantiateTree has to look them up.
    RegisterFamilyTreeComponents();
    engine::Input::Reset();
    listener = engine::Console::AddListener([this](std::string_view m, std::string_view, engine::LogType t) {
      if (t == engine::LogType::Error || t == engine::LogType::Warning) logs.emplace_back(m);
    });
    root = engine::InstantiateTree(nlohmann::json::parse(kTreeScene), canvasObject.get(), "familytree");
    tree = root->GetComponent<JiaZuTree>();
    view = root->transform()->Find("View")->GetComponent<UIScrollViewNode>();
    scroll = view->GetComponent<engine::ScrollRect>();
    content = scroll->content.get();
    slider = tree->scaleSlider.get();
    Frame();
  }
  void TearDown() override {
    engine::Console::RemoveListener(listener);
    engine::Input::Reset();
    UiFixture::TearDown();
  }

  // Replaces the tree's data without laying it out; a test calls UpdateInfo itself. Texts derive
  // from the id, so member 2 is named n2, with owner2 as taptapName and age 3.
  void SetGenerations(const std::vector<std::vector<Member>>& gens) {
    tree->ClearJiaZuCellInfo();
    for (const auto& g : gens) {
      auto cell = std::make_shared<JiaZuCellInfo>();
      for (const auto& m : g) {
        auto p = std::make_shared<PeopleInfo>();
        p->PeoPleID = m.id;
        p->TempTreeFrontID = m.front;
        p->IsHudDead = m.dead;
        p->IsHudPlayer = m.player;
        p->Name = "n" + std::to_string(m.id);
        p->taptapName = "owner" + std::to_string(m.id);
        p->age = m.id + 1;
        cell->AddPeopleInfo(p);
      }
      tree->AddJiaZuCellInfo(cell);
    }
  }
  // A single line of descent: generation k holds member k + 1, whose ancestor is member k.
  void Chain(int generations) {
    // Member 1 gets ancestor 0 and so no line, which leaves Chain(20) with 19 lines for 20 cards.
    std::vector<std::vector<Member>> gens;
    for (int k = 0; k < generations; ++k) gens.push_back({{k + 1, k}});
    SetGenerations(gens);
  }

  // Hidden cards stay in the pool, so the active flag, not the length of the list, tells what is
  // drawn.
  std::set<int> ShownIds() const {
    std::set<int> ids;
    for (auto& c : tree->headnodelist)
      if (c && c->sceneObject()->activeSelf()) ids.insert(c->showPeopleNode->PeoPleID);
    return ids;
  }
  int ShownLines() const {
    int n = 0;
    for (auto& l : tree->linelist)
      if (l && l->sceneObject()->activeSelf()) ++n;
    return n;
  }
  // Passing no button state leaves the last one in force, which keeps the button held during a
  // drag. The frame lets the UI act on this input before the next change.
  void At(Vector2 p, std::optional<bool> down = std::nullopt) {
    engine::Input::SetMousePosition(p);
    if (down) engine::Input::SetMouseButton(0, *down);
    Frame();
  }
  // Presses at from, moves in equal parts and releases at to. The first move just starts the drag,
  // so the content travels (steps - 1) / steps of the distance: 280 in 4 steps gives 3 × 70 = 210.
  void Drag(Vector2 from, Vector2 to, int steps = 4) {
    At(from, true);
    for (int i = 1; i <= steps; ++i) At(from + (to - from) * (static_cast<float>(i) / steps));
    At(to, false);
  }

  engine::SceneObjectPtr root;
  JiaZuTree* tree = nullptr;
  UIScrollViewNode* view = nullptr;
  engine::ScrollRect* scroll = nullptr;
  engine::RectTransform* content = nullptr;
  engine::Slider* slider = nullptr;
  std::vector<std::string> logs;
  int listener = 0;
};

// A generation of n members starts at y = (n - 1) / 2 × 210 and goes down by 210, so four members
// stand at 315, 105, -105 and -315. The empty generation 3 still takes its column at 460, which
// puts generation 4 at 3 × 230 = 690.
TEST_F(FamilyTreeTest, LayoutPlacesGenerationsAsColumnsAndCentresEachOnTheAxis) {
  // Column step 100 + 130 = 230, row step 40 + 170 = 210; generation 3 is empty.
  SetGenerations({{{1}},
                  {{2, 1}, {3, 1, true, true}},
                  {},
                  {{4, 3}, {5, 2, true}, {6, 99}, {7, 0}},
                  {{8, 1}, {9, 4, false, true}, {10, 10}}});
  view->SetIsFirst(true);
  tree->UpdateInfo();

  struct Want {
    int id;
    float x, y;
  };
  for (Want w : std::vector<Want>{{1, 0, 0},
                                  {2, 230, 105},
                                  {3, 230, -105},
                                  {4, 690, 315},
                                  {5, 690, 105},
                                  {6, 690, -105},
                                  {7, 690, -315},
                                  {8, 920, 210},
                                  {9, 920, 0},
                                  {10, 920, -210}}) {
    const DrawHeadNode* n = tree->tempDrawHeadNodePosMap.Find(w.id);
    ASSERT_NE(n, nullptr) << w.id;
    EXPECT_FLOAT_EQ(n->pos.x, w.x) << w.id;
    EXPECT_FLOAT_EQ(n->pos.y, w.y) << w.id;
  }
  std::vector<int> order;
  for (const auto& [id, node] : tree->tempDrawHeadNodePosMap) order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << "map order is layout order";

  // The empty generation counts towards the 5. Members 3 and 9 are both the player's, and the
  // later one sets the generation to 5. Members 3 and 5 are dead, leaving 10 - 2 = 8 living.
  EXPECT_EQ(tree->jiazuinfo, (JiaZuInfo{0, 5, 10, 5, 8})) << "age, generations, members, last player's generation, living";

  // Lines from the ancestor's right edge to the member's left edge, in map order; 99 and 0 draw
  // none, 10 descends from itself.
  struct Line {
    Vector2 a, b;
  };
  // Half a card is 65 wide, so member 4 at x 690 with ancestor 3 at x 230 gets a line from 230 +
  // 65 = 295 to 690 - 65 = 625. Member 10 is its own ancestor, so its line runs backwards from 985
  // to 855.
  std::vector<Line> want{{{65, 0}, {165, 105}},     {{65, 0}, {165, -105}},  {{295, -105}, {625, 315}},
                         {{295, 105}, {625, 105}},  {{65, 0}, {855, 210}},   {{755, 315}, {855, 0}},
                         {{985, -210}, {855, -210}}};
  ASSERT_EQ(tree->tempLineNodePosList.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(tree->tempLineNodePosList[i].pos1, want[i].a) << i;
    EXPECT_EQ(tree->tempLineNodePosList[i].pos2, want[i].b) << i;
  }

  // Content: width |920| + 260, height |-315 - 315| + 340; the tree root at (headw, -h/2).
  EXPECT_EQ(content->sizeDelta, Vector2(1180, 970));
  EXPECT_EQ(view->treeRootNode->anchoredPosition, Vector2(130, -485));
  EXPECT_FALSE(view->IsFirst());
  EXPECT_FLOAT_EQ(content->anchoredPosition.x, 0) << "scrolled to the left edge";
  EXPECT_NEAR(content->anchoredPosition.y, 335, 1e-3) << "and vertically centred: (970 - 300) / 2";
  EXPECT_TRUE(view->jiazutree.get() == tree);

  // Window x in [-230, 800], y in [-845, 175]: generation 5 (x 920) and member 4 (y 315) are out.
  EXPECT_EQ(ShownIds(), (std::set<int>{1, 2, 3, 5, 6, 7}));
  // One end inside is enough: the line to member 8 counts through its start at (65, 0), and the
  // line to member 4 through (295, -105), though both of those cards are culled.
  EXPECT_EQ(ShownLines(), 5) << "every line with an end inside: 9's and 10's lie wholly outside";
}

TEST_F(FamilyTreeTest, CardsShowNamesAgesAndMarksAndLinesTheirAngle) {
  SetGenerations({{{1}}, {{2, 1, true}, {3, 1, false, true}}, {{4, 2}, {5, 3}}});
  tree->UpdateInfo();
  HeadNode* dead = nullptr;
  HeadNode* mine = nullptr;
  for (auto& c : tree->headnodelist) {
    if (c->showPeopleNode->PeoPleID == 2) dead = c.get();
    if (c->showPeopleNode->PeoPleID == 3) mine = c.get();
  }
  ASSERT_TRUE(dead && mine);
  EXPECT_EQ(dead->showLabel->text(), "<color=#FF0000>(n2)owner2</color>");
  EXPECT_EQ(dead->showAgeLabel->text(), "<color=#FF0000>3岁</color>");
  EXPECT_FALSE(dead->icon1->activeSelf());
  EXPECT_TRUE(dead->icon2->activeSelf());
  EXPECT_FALSE(dead->isPlayerMsk->activeSelf());
  EXPECT_EQ(mine->showLabel->text(), "<color=#000000>(n3)owner3</color>");
  EXPECT_EQ(mine->showAgeLabel->text(), "<color=#000000>4岁</color>");
  EXPECT_TRUE(mine->icon1->activeSelf());
  EXPECT_FALSE(mine->icon2->activeSelf());
  EXPECT_TRUE(mine->isPlayerMsk->activeSelf());
  EXPECT_TRUE(mine->isPlayer);
  // References inside the template must point at the clone's own children; if they stayed on the
  // template, the cards would all write to the same text.
  EXPECT_NE(mine->showLabel.get(), dead->showLabel.get()) << "each card has its own texts";
  EXPECT_EQ(mine->sceneObject()->parent(), tree->headrootNode->sceneObject());
  EXPECT_EQ(mine->sceneObject()->rectTransform()->anchoredPosition, Vector2(230, -105));

  // Lines, in map order: 1 -> 2 rises, 1 -> 3 falls, 2 -> 4 and 3 -> 5 are level.
  ASSERT_EQ(tree->linelist.size(), 4u);
  // With the line's length along y, rotation 0 is vertical, so the angle is atan(run / rise) and
  // not the usual atan(rise / run). Here atan(100 / 105) is about 43.6 degrees, negative for a
  // line that rises to the right; 57.29578 turns radians into degrees.
  const float rise = std::atan(100.0f / 105.0f) * 57.29578f;
  struct Want {
    Vector2 mid;
    float length, z;
  };
  // Member 1 at (0, 0) and member 2 at (230, 105) give the ends (65, 0) and (165, 105): midpoint
  // (115, 52.5), length √(100² + 105²) = 145. A level line is turned by 90 and is 395 - 295 = 100
  // long.
  std::vector<Want> want{{{115, 52.5f}, std::hypot(100.0f, 105.0f), -rise},
                         {{115, -52.5f}, std::hypot(100.0f, 105.0f), rise},
                         {{345, 105}, 100, 90},
                         {{345, -105}, 100, 90}};
  for (size_t i = 0; i < want.size(); ++i) {
    auto* l = tree->linelist[i].get();
    EXPECT_EQ(l->sceneObject()->parent(), tree->linerootNode->sceneObject());
    EXPECT_NEAR(l->anchoredPosition.x, want[i].mid.x, 1e-4) << i;
    EXPECT_NEAR(l->anchoredPosition.y, want[i].mid.y, 1e-4) << i;
    EXPECT_FLOAT_EQ(l->sizeDelta.x, 3) << i;
    EXPECT_NEAR(l->sizeDelta.y, want[i].length, 1e-3) << i;
    EXPECT_NEAR(glm::degrees(glm::eulerAngles(l->localRotation)).z, want[i].z, 1e-3) << i;
  }
}

TEST_F(FamilyTreeTest, LevelTestUsesTheIntegerPartOfTheRise) {
  // A rise under 1 counts as level; from 1 on, the angle follows it.
  SetGenerations({{{1}}, {{2, 1}}});
  tree->UpdateInfo();
  // 0.99 and -0.5 both truncate to 0 and give 90. At 1.0 the angle is -atan(100 / 1), about -89.43
  // degrees, so the value jumps there though the line barely moves.
  for (auto [dy, z] : std::vector<std::pair<float, float>>{{0.0f, 90}, {0.99f, 90}, {-0.5f, 90}, {1.0f, -std::atan(100.0f) * 57.29578f}}) {
    tree->DrawLine({0, 0}, {100, dy});
    auto* l = tree->linelist.back().get();
    EXPECT_NEAR(glm::degrees(glm::eulerAngles(l->localRotation)).z, z, 1e-3) << dy;
  }
}

TEST_F(FamilyTreeTest, EmptyTreeKeepsTheViewSizeAndDrawsNothing) {
  // Stale values show that the summary is reset even with no generations; the player's generation
  // falls back to 1, the other fields to 0.
  tree->jiazuinfo = JiaZuInfo{3, 3, 3, 3, 3};
  tree->UpdateInfo();
  EXPECT_EQ(tree->jiazuinfo, (JiaZuInfo{0, 0, 0, 1, 0}));
  EXPECT_EQ(content->sizeDelta, Vector2(400, 340)) << "max(260, 400) x max(340, 300)";
  EXPECT_TRUE(tree->headnodelist.empty());
  EXPECT_TRUE(tree->linelist.empty());
}

TEST_F(FamilyTreeTest, DraggingRedrawsOnlyTheWindowFromReusedPools) {
  Chain(20);  // cards at x = 230 k on y = 0
  tree->UpdateInfo();
  EXPECT_EQ(ShownIds(), (std::set<int>{1, 2, 3, 4})) << "x in [-230, 800]";
  // The fourth line starts at card 4's right edge, 690 + 65 = 755, inside the window, and leads to
  // card 5 at 920, which is not drawn.
  EXPECT_EQ(ShownLines(), 4);
  EXPECT_EQ(tree->headnodelist.size(), 4u);

  Drag({590, 300}, {15, 300}, 5);  // the first step starts the drag; four of 115 move it
  ASSERT_NEAR(content->anchoredPosition.x, -460, 1e-3);
  EXPECT_EQ(ShownIds(), (std::set<int>{2, 3, 4, 5, 6})) << "x in [230, 1260]";
  EXPECT_EQ(ShownLines(), 5) << "lines 2..6 start inside";
  EXPECT_EQ(tree->headnodelist.size(), 5u) << "the pool grew by one card";
  EXPECT_EQ(tree->linelist.size(), 5u);
  std::vector<HeadNode*> cards;
  for (auto& c : tree->headnodelist) cards.push_back(c.get());
  const size_t children = tree->headrootNode->childCount();

  // Far up: the row at y = 0 is above the window's top (510 - 630).
  for (int i = 0; i < 3; ++i) Drag({400, 160}, {400, 440});
  // Each drag moves the content 3 × 70 = 210, and three make 630. The x offset stays at -460
  // because the pointer moves straight up.
  ASSERT_NEAR(content->anchoredPosition.y, 630, 1e-3);
  EXPECT_TRUE(ShownIds().empty());
  EXPECT_EQ(ShownLines(), 0);
  EXPECT_EQ(tree->headnodelist.size(), 5u) << "hidden, not destroyed";
  for (auto* c : cards) EXPECT_FALSE(c->IsDestroyed());

  for (int i = 0; i < 3; ++i) Drag({400, 440}, {400, 160});
  ASSERT_NEAR(content->anchoredPosition.y, 0, 1e-3);
  EXPECT_EQ(ShownIds(), (std::set<int>{2, 3, 4, 5, 6}));
  std::vector<HeadNode*> again;
  for (auto& c : tree->headnodelist) again.push_back(c.get());
  EXPECT_EQ(again, cards) << "the same card objects come back";
  EXPECT_EQ(tree->headrootNode->childCount(), static_cast<int>(children));
  EXPECT_EQ(tree->UpdateByView(content->anchoredPosition), Vector2(0, 0));
}

TEST_F(FamilyTreeTest, ZoomScalesTheContentAndTheWindowWithoutDividingByZero) {
  Chain(20);
  tree->UpdateInfo();
  slider->SetValue(0.5f);  // wired: scales the content, no redraw by itself
  EXPECT_EQ(content->localScale, engine::Vector3(0.5f, 0.5f, 1));
  EXPECT_EQ(ShownIds(), (std::set<int>{1, 2, 3, 4}));
  // The offset is divided by the zoom, 460 / 0.5 = 920, which gives a window from 690 to 1720:
  // card 4 at 690 up to card 8 at 1610.
  tree->UpdateByView({-460, 0});  // x in [-230 + 920, 800 + 920]
  EXPECT_EQ(ShownIds(), (std::set<int>{4, 5, 6, 7, 8}));

  // The zoom divides the window's offset, so 0 has no finite window; it is handled as an empty
  // view, and cards drawn earlier are hidden.
  slider->SetValue(0);
  EXPECT_EQ(content->localScale, engine::Vector3(0, 0, 1));
  EXPECT_EQ(tree->UpdateByView({-460, 0}), Vector2(0, 0));
  EXPECT_TRUE(ShownIds().empty()) << "nothing is visible at zoom 0";
  EXPECT_EQ(ShownLines(), 0);
  tree->UpdateByView({-460, 0});
  Drag({590, 300}, {15, 300}, 5);  // the scroll view itself at zoom 0
  EXPECT_TRUE(ShownIds().empty());
  // Two direct redraws and a drag have run at zoom 0 by now, so a single entry shows that the
  // warning is not repeated.
  ASSERT_EQ(logs.size(), 1u) << "one warning per layout";
  EXPECT_NE(logs[0].find("zoom"), std::string::npos);

  // A later layout keeps the slider's zoom unless the view is reset.
  tree->UpdateInfo();
  // Still empty because this layout keeps zoom 0; the flag set below makes the next one go back to
  // 1.
  EXPECT_TRUE(ShownIds().empty());
  slider->SetValue(1.5f);
  view->SetIsFirst(true);
  tree->UpdateInfo();
  EXPECT_FLOAT_EQ(slider->value(), 1) << "reset to 1 and written back";
  EXPECT_EQ(content->localScale, engine::Vector3(1, 1, 1));
  EXPECT_EQ(ShownIds(), (std::set<int>{1, 2, 3, 4}));
}

TEST_F(FamilyTreeTest, ClickingACardCallsItsMemberAction) {
  SetGenerations({{{1}}, {{2, 1}, {3, 1}}});
  std::vector<int> clicked;
  for (auto& cell : tree->dateInfoList)
    for (auto& p : cell->allPeopList) p->action = [&](int id) { clicked.push_back(id); };
  tree->dateInfoList[0]->allPeopList[0]->action = nullptr;  // may be empty
  tree->UpdateInfo();
  Frame();
  // Centre of a member's card on screen, or a point off the screen when the member has no card, so
  // that the click misses and the final comparison fails.
  auto centre = [&](int id) {
    for (auto& c : tree->headnodelist)
      if (c->showPeopleNode->PeoPleID == id) {
        auto r = Screen(c->sceneObject());
        return Vector2(r.x + r.width / 2, r.y + r.height / 2);
      }
    return Vector2(-1, -1);
  };
  const Vector2 c3 = centre(3);
  At(c3, true);
  At(c3, false);
  const Vector2 c1 = centre(1);
  At(c1, true);
  At(c1, false);
  // Card 1 was clicked as well, and its empty action must neither throw nor add an id.
  EXPECT_EQ(clicked, (std::vector<int>{3}));
}

TEST_F(FamilyTreeTest, NewLayoutsAndClearDataDestroyThePools) {
  Chain(3);
  tree->UpdateInfo();
  // Refs are copied out before the second layout empties the pool; they turn null once the cards
  // are destroyed, where raw pointers would dangle.
  std::vector<engine::Ref<HeadNode>> old(tree->headnodelist.begin(), tree->headnodelist.end());
  Chain(2);
  tree->UpdateInfo();
  Frame();
  for (auto& c : old) EXPECT_FALSE(c) << "a layout starts from empty pools";
  EXPECT_EQ(tree->headnodelist.size(), 2u);
  EXPECT_EQ(tree->headrootNode->childCount(), 2);
  tree->ClearData();
  Frame();
  EXPECT_TRUE(tree->headnodelist.empty());
  EXPECT_TRUE(tree->tempDrawHeadNodePosMap.empty());
  EXPECT_TRUE(tree->tempLineNodePosList.empty());
  EXPECT_EQ(tree->headrootNode->childCount(), 0);
  EXPECT_EQ(tree->linerootNode->childCount(), 0);
}

TEST_F(FamilyTreeTest, BadInputEndsInClearErrors) {
  // Duplicate id: the layout stops at the second 2, counted up to it; the view is not refreshed.
  SetGenerations({{{1}, {2}}, {{3, 1}, {2, 1}, {4}}});
  try {
    tree->UpdateInfo();
    FAIL() << "no error";
  } catch (const FamilyTreeError& e) {
    EXPECT_NE(std::string(e.what()).find("duplicate PeoPleID 2"), std::string::npos) << e.what();
  }
  // Members 1, 2, 3 and the second 2 were counted; member 4 was not reached. The generation count
  // is still 0, as it is not filled in when the layout stops early.
  EXPECT_EQ(tree->jiazuinfo.totalpeonum, 4);
  EXPECT_EQ(tree->jiazuinfo.totallayernum, 0);
  EXPECT_FALSE(view->jiazutree) << "the view was never handed the tree";
  EXPECT_TRUE(tree->headnodelist.empty());

  // Nil generations and members.
  SetGenerations({{{1}}});
  tree->AddJiaZuCellInfo(nullptr);
  EXPECT_THROW(tree->UpdateInfo(), FamilyTreeError);
  SetGenerations({{{1}}});
  tree->dateInfoList[0]->AddPeopleInfo(nullptr);
  try {
    tree->UpdateInfo();
    FAIL() << "no error";
  } catch (const FamilyTreeError& e) {
    // Positions in the message count from 1: index 1 in the list at index 0 is member 2 of
    // generation 1.
    EXPECT_STREQ(e.what(), "JiaZuTree.UpdateInfo: member 2 of generation 1 is nil");
  }

  // Ancestor cycles finish the layout (lines as for anyone) and are reported once each.
  logs.clear();
  // Members 1 and 2 name each other as ancestor and 3 names itself. Member 5 leads into the first
  // cycle without being on it, so it adds no report. All four ancestors exist, hence four lines.
  SetGenerations({{{1, 2}, {3, 3}}, {{2, 1}, {5, 1}}});
  tree->UpdateInfo();
  EXPECT_EQ(tree->tempLineNodePosList.size(), 4u);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_NE(logs[0].find("cycle: 1 -> 2 -> 1"), std::string::npos) << logs[0];
  EXPECT_NE(logs[1].find("cycle: 3 -> 3"), std::string::npos) << logs[1];

  // Missing scene references name the field.
  tree->scaleSlider = {};
  try {
    tree->UpdateInfo();
    FAIL() << "no error";
  } catch (const FamilyTreeError& e) {
    EXPECT_NE(std::string(e.what()).find("scaleSlider is not set"), std::string::npos);
  }
  tree->scaleSlider = engine::Ref<engine::Slider>(slider);
  tree->headNodePrefab = {};
  EXPECT_THROW(tree->UpdateInfo(), FamilyTreeError);
  tree->scroviewnode = {};
  EXPECT_THROW(tree->UpdateInfo(), FamilyTreeError);
}

// A new Family starts with 11 generations, and GetJiaZuList hands out the address of the family's
// own list, so changes made through it reach the family.
TEST_F(FamilyTreeTest, RecordsAndHolders) {
  Family f;
  ASSERT_EQ(f.jiaZuCellInfoList.size(), 11u);
  JiaZuCellInfoList* out = nullptr;
  f.GetJiaZuList(7, out);
  EXPECT_EQ(out, &f.jiaZuCellInfoList);
  auto& gm = GameManagerF::GameDataManager();
  EXPECT_EQ(&gm, &GameManagerF::GameDataManager());
  EXPECT_EQ(gm.FamilyM->jiaZuCellInfoList.size(), 11u);
  JiaZuInfo info{4, 4, 4, 4, 4};
  info.Reset();
  EXPECT_EQ(info, (JiaZuInfo{0, 0, 0, 1, 0}));
}

// Three generations of 1, 2 and 3 members take ids 1 to 6 from the peopID counter. The second
// member of a generation is dead, which makes 2 dead and 4 living, and no member is the player's,
// so that generation stays at 1.
TEST_F(FamilyTreeTest, ScriptsFillTheTreeAndReadItsSummary) {
  engine::lua::State state;
  state.InstallBindings();
  engine::lua::Push(state.L(), tree);
  lua_setglobal(state.L(), "tree");
  engine::lua::Push(state.L(), tree);
  lua_setglobal(state.L(), "sameTree");
  state.DoString(R"(
    clicks = {}
    tree:ClearJiaZuCellInfo()
    for g = 1, 3 do
      local cell = JiaZuCellInfo.New()
      for i = 1, g do
        local p = PeopleInfo.New()
        p.PeoPleID = JiaZuCellInfo.peopID
        JiaZuCellInfo.peopID = JiaZuCellInfo.peopID + 1
        p.TempTreeFrontID = g > 1 and 1 or 0
        p.Name = 'pet' .. p.PeoPleID
        p.IsHudDead = (i == 2)
        p.action = function(id) clicks[#clicks + 1] = id end
        cell:AddPeopleInfo(p)
      end
      local list = cell:GetPeopleList()
      own = list.Count == g and list:Get(0).Name == cell.allPeopList:Get(0).Name
      tree:AddJiaZuCellInfo(cell)
    end
    extra = JiaZuCellInfo.New()
    extra:GetPeopleList():Add(PeopleInfo.New())
    extraCount = extra.allPeopList.Count
    hasAction = tree.dateInfoList:Get(1).allPeopList:Get(0).action ~= nil
    tree:SetIsFirst(true)
    tree:UpdateInfo()
    info = tree.jiazuinfo
    ret = tree:UpdateByView(Vector2.New(0, 0))
    same = (tree == sameTree)
  )");
  // The script's callback reaches the card: clicking member 2's card calls it with 2.
  for (auto& c : tree->headnodelist)
    if (c && c->showPeopleNode && c->showPeopleNode->PeoPleID == 2) c->ClickHander();
  // The bad cell becomes generation 4 and repeats id 1. Lists count from 0, so Set(3, nil)
  // replaces that same generation, and Get(4) is the first index past the end.
  state.DoString(R"(
    local bad = JiaZuCellInfo.New()
    local dup = PeopleInfo.New()
    dup.PeoPleID = 1
    bad:AddPeopleInfo(dup)
    tree:AddJiaZuCellInfo(bad)
    ok, err = pcall(tree.UpdateInfo, tree)
    tree.dateInfoList:Set(3, nil)
    nilOk, nilErr = pcall(tree.UpdateInfo, tree)
    rangeOk, rangeErr = pcall(function() return tree.dateInfoList:Get(4) end)
  )");
  auto global = [&](const char* name) {
    lua_getglobal(state.L(), name);
    engine::lua::Value v = engine::lua::Value::FromStack(state.L(), -1);
    lua_pop(state.L(), 1);
    return v;
  };
  EXPECT_TRUE(global("own").asBool()) << "GetPeopleList is the record's list";
  EXPECT_EQ(global("extraCount").asNumber(), 1) << "adding through it changes the record";
  EXPECT_TRUE(global("hasAction").asBool());
  EXPECT_TRUE(global("same").asBool());
  // The script took info after its first layout, and two failed layouts have run since. The
  // expected 3 generations and 6 members are those of the first, so info must not follow the
  // tree's later changes.
  state.DoString("a, l, p, d = info.totallayernum, info.totalpeonum, info.playerlayer, info.nodeathnum rx, ry = ret.x, ret.y");
  EXPECT_EQ(global("a").asNumber(), 3);
  EXPECT_EQ(global("l").asNumber(), 6);
  EXPECT_EQ(global("p").asNumber(), 1);
  EXPECT_EQ(global("d").asNumber(), 4);
  EXPECT_EQ(global("rx").asNumber(), 0);
  EXPECT_EQ(global("ry").asNumber(), 0);
  EXPECT_FALSE(global("ok").asBool());
  EXPECT_NE(global("err").asString().find("duplicate PeoPleID 1"), std::string::npos) << global("err").asString();
  EXPECT_FALSE(global("nilOk").asBool());
  EXPECT_NE(global("nilErr").asString().find("generation 4 is nil"), std::string::npos) << global("nilErr").asString();
  EXPECT_FALSE(global("rangeOk").asBool());
  EXPECT_NE(global("rangeErr").asString().find("index 4 is outside the list of 4"), std::string::npos) << global("rangeErr").asString();
  state.DoString("n, first = #clicks, clicks[1]");
  EXPECT_EQ(global("n").asNumber(), 1);
  EXPECT_EQ(global("first").asNumber(), 2);
}

}  // namespace
