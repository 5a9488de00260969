/*
 * Drives DoPlayer through frames of a virtual-clock engine, with the GridCubes hooks swapped so
 * that cube colours live in a map keyed by instance id. A click or a FindPath call fills
 * mPathPosList, Step advances mTimer, and a due step drops the last cell of the list and moves the
 * marker colour on. The hooks must be in place before the first Step, since Start makes the cubes
 * through them.
 */
#include "visuals/astar/DoPlayer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "visuals/astar/Cube.h"
#include "visuals/astar/GridCubes.h"

namespace {

// Cubes as plain scene objects whose colour the fixture keeps, in place of coloured renderers.
class Walker : public ::testing::Test {
 protected:
  void SetUp() override {
    GridCubes::create = [this](engine::Vector3 p, engine::Color c, engine::SceneObject* parent) {
      auto o = engine::SceneObject::Create("Cube");
      if (parent) o->SetParent(parent, false);
      o->transform()->SetPosition(p);
      colors[o->GetInstanceID()] = c;
      return o;
    };
    // at throws for an object whose colour was never recorded, so a stray cube fails the test
    // instead of reading a default colour.
    GridCubes::colorOf = [this](const engine::SceneObject& o) { return colors.at(o.GetInstanceID()); };
    GridCubes::setColor = [this](engine::SceneObject& o, engine::Color c) { colors[o.GetInstanceID()] = c; };
    plane = engine::SceneObject::Create("Plane");
    player = engine::SceneObject::Create("Player")->AddComponent<DoPlayer>();
    engine.Step(0.25);  // Start
  }
  void TearDown() override {
    // The grid is a shared instance, so cubes left on it would carry over into the next test; it
    // is cleared while the hooks are still in place.
    if (player->mPointGrid) player->mPointGrid->ClearGrid();
    engine.FlushDestroyed();
    GridCubes::create = nullptr;
    GridCubes::colorOf = nullptr;
    GridCubes::setColor = nullptr;
  }

  Cube* CubeAt(int x, int y) {
    for (auto& child : plane->children()) {
      auto p = child->transform()->position();
      if (static_cast<int>(p.x) == x && static_cast<int>(p.y) == y) return child->GetComponent<Cube>();
    }
    return nullptr;
  }
  // The list runs from the target back to the walker's cell, so the next step is taken off the
  // end.
  std::vector<std::pair<int, int>> Path() const {
    std::vector<std::pair<int, int>> out;
    for (auto& p : player->mPathPosList) out.emplace_back(p->mPositionX, p->mPositionY);
    return out;
  }
  // EXPECT_NE is used because ASSERT_NE needs a void function; after a recorded failure the
  // default colour is returned.
  engine::Color ColorAt(int x, int y) {
    auto* m = player->mPointGrid->GetAStarPoint(x, y)->mGameObject.get();
    EXPECT_NE(m, nullptr) << x << "," << y;
    return m ? colors.at(m->GetInstanceID()) : engine::Color{};
  }

  engine::Engine engine{std::make_shared<engine::VirtualClock>()};
  std::map<int, engine::Color> colors;
  engine::SceneObjectPtr plane;
  DoPlayer* player = nullptr;
};

TEST_F(Walker, StartMakesGrayClickCubesOnThePlane) {
  EXPECT_EQ(player->mCubeParent.get(), plane.get());
  EXPECT_EQ(player->mPointGrid, &AStarAlgorithm::GetInsatnce());
  EXPECT_EQ(player->mStartPos, AStarAlgorithm::GetInsatnce().GetAStarPoint(0, 0));
  ASSERT_EQ(plane->children().size(), 200u);
  for (auto& c : plane->children()) {
    ASSERT_NE(c->GetComponent<Cube>(), nullptr);
    EXPECT_EQ(c->transform()->localScale, engine::Vector3(0.9f));
    EXPECT_EQ(colors.at(c->GetInstanceID()), GridCubes::kGray);
  }
  ASSERT_NE(CubeAt(19, 9), nullptr);
  EXPECT_EQ(CubeAt(20, 0), nullptr);
}

TEST_F(Walker, ClickFindsAPathAndTheMarkerStepsAlongIt) {
  CubeAt(3, 0)->OnMouseDown();
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Path(), (P{{3, 0}, {2, 0}, {1, 0}, {0, 0}}));
  EXPECT_EQ(ColorAt(0, 0), DoPlayer::kWalkerColor);
  EXPECT_EQ(ColorAt(2, 0), DoPlayer::kPathColor);

  EXPECT_FLOAT_EQ(player->mTimer, 0.25f);  // the first frame ran Start, then Update
  engine.Step(0.25);  // 0.5 s: not yet
  EXPECT_EQ(Path().size(), 4u);
  // A Ref reads as null once its object is destroyed, so keeping one tells a destroyed marker from
  // one merely detached from its grid point.
  engine::Ref<engine::SceneObject> oldMarker = player->mPointGrid->GetAStarPoint(0, 0)->mGameObject;
  ASSERT_TRUE(oldMarker);
  engine.Step(0.25);  // 0.75 s >= 0.7 s: one step, timer back to 0
  EXPECT_EQ(Path(), (P{{3, 0}, {2, 0}, {1, 0}}));
  EXPECT_EQ(player->mStartPos, player->mPointGrid->GetAStarPoint(1, 0));
  EXPECT_FALSE(player->mPointGrid->GetAStarPoint(0, 0)->mGameObject);
  EXPECT_FALSE(oldMarker);  // destroyed
  EXPECT_EQ(ColorAt(1, 0), DoPlayer::kWalkerColor);  // the remembered colour moved on
  EXPECT_FLOAT_EQ(player->mTimer, 0);

  // Two steps remain and each takes three frames (3 × 0.25 = 0.75 s), so six of these twelve
  // frames reach (3, 0) and the rest show that it stays.
  for (int i = 0; i < 12; ++i) engine.Step(0.25);
  EXPECT_EQ(Path(), (P{{3, 0}}));  // a one-point path does not move
  EXPECT_EQ(ColorAt(3, 0), DoPlayer::kWalkerColor);
}

TEST_F(Walker, NoPathForObstacleOrOwnCellAndIndexErrors) {
  player->FindPath(2, 0);
  for (int i = 0; i < 12; ++i) engine.Step(0.25);
  ASSERT_EQ(player->mStartPos, player->mPointGrid->GetAStarPoint(2, 0));
  player->FindPath(4, 2);  // a wall cell
  EXPECT_TRUE(player->mPathPosList.empty());
  player->FindPath(2, 0);  // its own cell
  EXPECT_TRUE(player->mPathPosList.empty());
  // Four frames make 1 s, longer than the 0.7 s step time, so a leftover path would show as
  // movement.
  for (int i = 0; i < 4; ++i) engine.Step(0.25);
  EXPECT_EQ(player->mStartPos, player->mPointGrid->GetAStarPoint(2, 0));
  EXPECT_EQ(ColorAt(2, 0), DoPlayer::kWalkerColor);
  EXPECT_THROW(player->FindPath(31, 0), std::out_of_range);
  EXPECT_THROW(player->FindPath(0, -1), std::out_of_range);
}

}  // namespace
