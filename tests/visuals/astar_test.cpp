/*
 * Exercises the grid path search from its parts up to whole paths: neighbour order, the costs G, H
 * and F, the choice of the next open point, then FindPath itself and the wall and marker handling
 * around it. Helpers build a 31 by 31 grid with chosen obstacles and turn a path into coordinates.
 * Paths run from goal to start. Searches write costs and parent links into the grid's own points,
 * so a second search on one grid can depend on what the first left behind.
 */
#include "visuals/astar/AStarAlgorithm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "visuals/astar/GridCubes.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;

Cells CellsOf(const std::vector<AStarPointPtr>& path) {
  Cells out;
  for (const auto& p : path) out.emplace_back(p->mPositionX, p->mPositionY);
  return out;
}

// A grid with a point in every cell and the given obstacles, without the built-in walls.
std::unique_ptr<AStarAlgorithm> Grid(const Cells& obstacles = {}) {
  auto a = std::make_unique<AStarAlgorithm>();
  for (int x = 0; x < AStarAlgorithm::mGridWidth; ++x)
    for (int y = 0; y < AStarAlgorithm::mGridHeight; ++y) a->InsertGridInfo(x, y, std::make_shared<AStarPoint>(x, y));
  // Obstacles come last, since the lookup returns null until the cell has been filled.
  for (auto [x, y] : obstacles) a->GetAStarPoint(x, y)->mIsObstacle = true;
  return a;
}

std::vector<AStarPointPtr> Find(AStarAlgorithm& a, std::pair<int, int> from, std::pair<int, int> to) {
  auto path = a.FindPath(a.GetAStarPoint(from.first, from.second), a.GetAStarPoint(to.first, to.second));
  EXPECT_TRUE(path.has_value());
  // Without a result the check above records a failure and the caller gets an empty path, so its
  // comparison fails too instead of reading an empty optional.
  return path.value_or(std::vector<AStarPointPtr>{});
}

void ExpectNoParents(const AStarAlgorithm& a) {
  for (int x = 0; x < AStarAlgorithm::mGridWidth; ++x)
    for (int y = 0; y < AStarAlgorithm::mGridHeight; ++y)
      ASSERT_EQ(a.GetAStarPoint(x, y)->mParentPoint, nullptr) << x << "," << y;
}

TEST(AStar, NeighbourOrderBoundsAndCorners) {
  auto a = Grid({{5, 6}});
  struct Case { std::pair<int, int> at; Cells want; };
  // Straight neighbours come first, then diagonals; cells off the grid or blocked drop out and the
  // rest keep their order. The order is compared exactly, as it can decide which of several
  // equally cheap paths is found.
  const Case cases[] = {
      {{10, 10}, {{10, 9}, {10, 11}, {9, 10}, {11, 10}, {9, 11}, {9, 9}, {11, 11}, {11, 9}}},
      {{0, 0}, {{0, 1}, {1, 0}, {1, 1}}},
      {{30, 30}, {{30, 29}, {29, 30}, {29, 29}}},
      // Obstacle above: neither it nor the two diagonals beside it.
      {{5, 5}, {{5, 4}, {4, 5}, {6, 5}, {4, 4}, {6, 4}}},
  };
  for (const auto& c : cases) {
    Cells got;
    for (const auto& p : a->FindSurroundPoint(*a->GetAStarPoint(c.at.first, c.at.second)))
      got.emplace_back(p->mPositionX, p->mPositionY);
    EXPECT_EQ(got, c.want) << c.at.first << "," << c.at.second;
  }
}

TEST(AStar, CostsAndMinFTieBreak) {
  AStarPoint parent(2, 2), now(3, 3), end(6, 1);
  parent.mG = 1.5f;
  AStarAlgorithm::CalcF(now, end);  // no parent: G is 0
  EXPECT_FLOAT_EQ(now.mG, 0);
  EXPECT_FLOAT_EQ(now.mH, 5);  // Manhattan: a diagonal counts as two
  now.mParentPoint = std::make_shared<AStarPoint>(parent);
  AStarAlgorithm::CalcF(now, end);
  EXPECT_FLOAT_EQ(now.mG, 1.5f + std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(now.mF, now.mG + 5);
  EXPECT_FLOAT_EQ(AStarAlgorithm::CalcG(AStarPoint(2, 3), parent), 2.5f);

  std::vector<AStarPointPtr> open;
  for (float f : {3.0f, 2.0f, 2.0f, 2.5f}) {
    open.push_back(std::make_shared<AStarPoint>(static_cast<int>(open.size()), 0));
    open.back()->mF = f;
  }
  EXPECT_EQ(AStarAlgorithm::FindPointWithMinF(open), open[1]);  // earliest of the equal ones
}

TEST(AStar, ShortPathsByHand) {
  // The three searches must share one grid and keep their order, because the last one starts from
  // the G of 2 that the second left on (2,0). Two steps of 1 then bring (0,0) to 4.
  auto a = Grid();
  EXPECT_EQ(CellsOf(Find(*a, {0, 0}, {0, 1})), (Cells{{0, 1}, {0, 0}}));
  // From (0,0) the right neighbour (F 2) is expanded before the diagonal (F 3.41) and reaches the goal.
  EXPECT_EQ(CellsOf(Find(*a, {0, 0}, {2, 0})), (Cells{{2, 0}, {1, 0}, {0, 0}}));
  ExpectNoParents(*a);
  EXPECT_FLOAT_EQ(a->GetAStarPoint(2, 0)->mG, 2);  // costs stay until recomputed
  // The start's stale G (2, from the search above) is used as it stands.
  EXPECT_EQ(CellsOf(Find(*a, {2, 0}, {0, 0})), (Cells{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_FLOAT_EQ(a->GetAStarPoint(0, 0)->mG, 4);
  ExpectNoParents(*a);
}

TEST(AStar, NoDiagonalPastAWallCorner) {
  auto a = Grid({{1, 0}});
  EXPECT_EQ(CellsOf(Find(*a, {0, 0}, {1, 1})), (Cells{{1, 1}, {0, 1}, {0, 0}}));
  auto b = Grid();
  EXPECT_EQ(CellsOf(Find(*b, {0, 0}, {1, 1})), (Cells{{1, 1}, {0, 0}}));
}

// Two outcomes must be told apart: no value when the goal is an obstacle or the start itself, and
// a one-point path holding just the goal when it cannot be reached.
TEST(AStar, EmptyResultAndUnreachableGoal) {
  auto a = Grid({{5, 5}, {0, 1}, {1, 0}, {1, 1}});
  EXPECT_FALSE(a->FindPath(a->GetAStarPoint(3, 3), a->GetAStarPoint(5, 5)).has_value());  // obstacle goal
  EXPECT_FALSE(a->FindPath(a->GetAStarPoint(3, 3), a->GetAStarPoint(3, 3)).has_value());  // goal on start
  // (0,0) is walled in: the whole grid is searched and the goal comes back alone.
  EXPECT_EQ(CellsOf(Find(*a, {20, 20}, {0, 0})), (Cells{{0, 0}}));
  ExpectNoParents(*a);
}

TEST(AStar, CellsOutsideTheGridAreIndexErrors) {
  AStarAlgorithm a;
  EXPECT_EQ(a.GetAStarPoint(30, 30), nullptr);  // created empty
  // One step past each edge; the valid indices are 0 to 30 on both axes. Inside them an unfilled
  // cell gives null, outside them both calls throw.
  for (auto [x, y] : Cells{{31, 0}, {0, 31}, {-1, 0}, {0, -1}}) {
    EXPECT_THROW(a.GetAStarPoint(x, y), std::out_of_range);
    EXPECT_THROW(a.InsertGridInfo(x, y, nullptr), std::out_of_range);
  }
}

TEST(AStar, InitPointBuildsWallsAndShowsThem) {
  std::vector<std::pair<engine::Vector3, engine::Color>> cubes;
  // The hook records position and colour and returns null in place of a marker. It captures a
  // local vector by reference and is therefore cleared right after InitPoint.
  GridCubes::create = [&](engine::Vector3 p, engine::Color c, engine::SceneObject*) {
    cubes.emplace_back(p, c);
    return nullptr;
  };
  AStarAlgorithm a;
  a.InitPoint();
  GridCubes::create = nullptr;
  Cells walls, shown;
  for (int x = 0; x < 31; ++x)
    for (int y = 0; y < 31; ++y) {
      const auto& p = a.GetAStarPoint(x, y);
      ASSERT_EQ(p->mPositionX, x);
      ASSERT_EQ(p->mPosition, engine::Vector2(x, y));
      if (p->mIsObstacle) walls.emplace_back(x, y);
    }
  for (auto& [p, c] : cubes) {
    shown.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    EXPECT_EQ(p.z, 0);
    EXPECT_EQ(c, (engine::Color{0, 0, 1, 1}));
  }
  Cells want;
  for (int x : {4, 9, 14})
    for (int y = 2; y <= 6; ++y) want.emplace_back(x, y);
  EXPECT_EQ(walls, want);
  EXPECT_EQ(shown, want);
}

TEST(AStar, SharedGridPathAroundAWall) {
  auto& a = AStarAlgorithm::GetInsatnce();
  EXPECT_EQ(&a, &AStarAlgorithm::GetInsatnce());
  auto path = Find(a, {3, 4}, {5, 4});
  // The wall at x = 4 covers y 2 to 6, so the route from (3,4) to (5,4) has to go round one of its
  // ends. The exact route is left open; the loop checks that each step is legal.
  ASSERT_GE(path.size(), 5u);
  EXPECT_EQ(CellsOf(path).front(), (std::pair{5, 4}));
  EXPECT_EQ(CellsOf(path).back(), (std::pair{3, 4}));
  for (size_t i = 1; i < path.size(); ++i) {
    const auto& p = path[i - 1];
    const auto& q = path[i];
    const int dx = q->mPositionX - p->mPositionX, dy = q->mPositionY - p->mPositionY;
    ASSERT_TRUE(std::abs(dx) <= 1 && std::abs(dy) <= 1 && (dx || dy)) << i;
    EXPECT_FALSE(q->mIsObstacle);
    if (dx && dy) {  // a diagonal step needs both orthogonal cells free
      EXPECT_FALSE(a.GetAStarPoint(p->mPositionX + dx, p->mPositionY)->mIsObstacle);
      EXPECT_FALSE(a.GetAStarPoint(p->mPositionX, p->mPositionY + dy)->mIsObstacle);
    }
  }
  ExpectNoParents(a);
}

// ClearGrid destroys the marker and clears the parent of a free cell that has a marker, while the
// wall keeps its own. CreateGrid then clears the parent that ClearGrid left.
TEST(AStar, ClearGridDestroysMarkersOfFreeCells) {
  engine::Engine e(std::make_shared<engine::VirtualClock>());
  auto a = Grid({{2, 2}});
  auto free = a->GetAStarPoint(1, 1), wall = a->GetAStarPoint(2, 2), other = a->GetAStarPoint(3, 3);
  auto m1 = engine::SceneObject::Create("m1"), m2 = engine::SceneObject::Create("m2");
  free->mGameObject = m1;
  free->mParentPoint = other;
  wall->mGameObject = m2;
  other->mParentPoint = free;  // no marker: its parent stays
  a->ClearGrid();
  e.FlushDestroyed();
  EXPECT_TRUE(m1->IsDestroyed());
  EXPECT_FALSE(free->mGameObject);
  EXPECT_EQ(free->mParentPoint, nullptr);
  EXPECT_FALSE(m2->IsDestroyed());
  EXPECT_EQ(other->mParentPoint, free);
  a->CreateGrid();
  EXPECT_EQ(other->mParentPoint, nullptr);
}

}  // namespace
