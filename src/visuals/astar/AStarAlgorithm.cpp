/*
 * Searches a grid of shared points using an open and a closed list. Each round of FindPath closes
 * the open point with the lowest F, gets the cells that can be stepped to from it, and either
 * opens them or gives them a cheaper parent. Costs and parents live in the points themselves, so
 * two searches on one grid must not overlap. ShowPath reads the result back through the parents
 * before CreateGrid clears them.
 */
#include "visuals/astar/AStarAlgorithm.h"

#include "engine/core/engine.h"
#include "visuals/astar/GridCubes.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

void CheckCell(int x, int y) {
  if (x < 0 || x >= AStarAlgorithm::mGridWidth || y < 0 || y >= AStarAlgorithm::mGridHeight)
    throw std::out_of_range("AStarAlgorithm: grid cell [" + std::to_string(x) + ", " + std::to_string(y) +
                            "] is outside 0 ... 30");
}

// Compares pointers, not coordinates: the goal passed to FindPath must be the grid's own point for
// its cell, or the search never sees it as reached.
bool Contains(const std::vector<AStarPointPtr>& list, const AStarPointPtr& p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

bool Free(const AStarPointPtr& p) { return p && !p->mIsObstacle; }

}  // namespace

AStarAlgorithm& AStarAlgorithm::GetInsatnce() {
  static AStarAlgorithm instance;
  // This static's initialiser runs InitPoint once, after the instance exists, and concurrent first
  // callers wait for it.
  static const bool filled = (instance.InitPoint(), true);
  (void)filled;
  return instance;
}

void AStarAlgorithm::InsertGridInfo(int x, int y, AStarPointPtr point) {
  CheckCell(x, y);
  mPointGrid[x][y] = std::move(point);
}

const AStarPointPtr& AStarAlgorithm::GetAStarPoint(int x, int y) const {
  CheckCell(x, y);
  return mPointGrid[x][y];
}

void AStarAlgorithm::InitPoint() {
  for (int x = 0; x < mGridWidth; ++x)
    for (int y = 0; y < mGridHeight; ++y) InsertGridInfo(x, y, std::make_shared<AStarPoint>(x, y));
  for (int wall : {4, 9, 14})
    for (int y = 2; y <= 6; ++y) mPointGrid[wall][y]->mIsObstacle = true;
  for (int x = 0; x < mGridWidth; ++x)
    for (int y = 0; y < mGridHeight; ++y)
      if (mPointGrid[x][y]->mIsObstacle) CreatePath(x, y, GridCubes::kBlue);
}

void AStarAlgorithm::CreatePath(int x, int y, engine::Color color) {
  GridCubes::Create(engine::Vector3(static_cast<float>(x), static_cast<float>(y), 0.0f), color);
}

void AStarAlgorithm::ClearGrid() {
  for (auto& column : mPointGrid)
    for (auto& p : column) {
      if (!p || p->mIsObstacle || !p->mGameObject) continue;
      engine::Destroy(p->mGameObject.get());
      p->mGameObject.reset();
      p->mParentPoint.reset();
    }
}

void AStarAlgorithm::CreateGrid() {
  for (auto& column : mPointGrid)
    for (auto& p : column)
      if (p) p->mParentPoint.reset();
}

AStarPointPtr AStarAlgorithm::FindPointWithMinF(const std::vector<AStarPointPtr>& openPointList) {
  float best = 3.4028235e38f;
  AStarPointPtr found;
  // The strict comparison lets the earliest opened point win a tie, so list order affects which of
  // several equal paths is found.
  for (const auto& p : openPointList)
    if (p->mF < best) {
      best = p->mF;
      found = p;
    }
  // Costs at or above the float maximum (or NaN) would leave no choice; take the first instead.
  return found ? found : (openPointList.empty() ? nullptr : openPointList.front());
}

std::vector<AStarPointPtr> AStarAlgorithm::FindSurroundPoint(const AStarPoint& point) const {
  const int x = point.mPositionX, y = point.mPositionY;
  CheckCell(x, y);
  const int top = mGridHeight - 1, right_edge = mGridWidth - 1;
  AStarPointPtr up = y < top ? mPointGrid[x][y + 1] : nullptr;
  AStarPointPtr down = y > 0 ? mPointGrid[x][y - 1] : nullptr;
  AStarPointPtr left = x > 0 ? mPointGrid[x - 1][y] : nullptr;
  AStarPointPtr right = x < right_edge ? mPointGrid[x + 1][y] : nullptr;
  // The orthogonal pointers double as bounds checks for the diagonals. At (0, 0) left and down are
  // null, so only up, right and upRight are read from the grid.
  AStarPointPtr upLeft = left && up ? mPointGrid[x - 1][y + 1] : nullptr;
  AStarPointPtr upRight = right && up ? mPointGrid[x + 1][y + 1] : nullptr;
  AStarPointPtr downLeft = left && down ? mPointGrid[x - 1][y - 1] : nullptr;
  AStarPointPtr downRight = right && down ? mPointGrid[x + 1][y - 1] : nullptr;

  std::vector<AStarPointPtr> out;
  for (const auto& p : {down, up, left, right})
    if (Free(p)) out.push_back(p);
  // From (3, 2) the cell (4, 1) is free, but the wall at (4, 2) rules out the direct step; the
  // path has to go through (3, 1).
  auto diagonal = [&](const AStarPointPtr& d, const AStarPointPtr& a, const AStarPointPtr& b) {
    if (Free(d) && Free(a) && Free(b)) out.push_back(d);
  };
  diagonal(upLeft, left, up);
  diagonal(downLeft, left, down);
  diagonal(upRight, right, up);
  diagonal(downRight, right, down);
  return out;
}

std::vector<AStarPointPtr> AStarAlgorithm::SurroundPointsFilter(std::vector<AStarPointPtr> surroundPoints,
                                                                 const std::vector<AStarPointPtr>& closePoints) {
  std::erase_if(surroundPoints, [&](const AStarPointPtr& p) { return Contains(closePoints, p); });
  return surroundPoints;
}

float AStarAlgorithm::CalcG(const AStarPoint& surround, const AStarPoint& minFPoint) {
  return glm::distance(surround.mPosition, minFPoint.mPosition) + minFPoint.mG;
}

void AStarAlgorithm::CalcF(AStarPoint& now, const AStarPoint& end) {
  // H counts columns plus rows: from (1, 1) to (4, 5) it is 3 + 4 = 7. G adds straight-line
  // distances, 1 for an orthogonal step and about 1.414 for a diagonal one.
  const float h = static_cast<float>(std::abs(end.mPositionX - now.mPositionX) + std::abs(end.mPositionY - now.mPositionY));
  // The parent must be set before this call, since G builds on the parent's G; a point without a
  // parent gets 0.
  const float g = now.mParentPoint ? glm::distance(now.mPosition, now.mParentPoint->mPosition) + now.mParentPoint->mG : 0.0f;
  now.mH = h;
  now.mG = g;
  now.mF = g + h;
}

std::optional<std::vector<AStarPointPtr>> AStarAlgorithm::FindPath(const AStarPointPtr& mStartPoint,
                                                                   const AStarPointPtr& mEndPoint) {
  // Both points are dereferenced here, so neither may be null.
  if (mEndPoint->mIsObstacle || mStartPoint->mPosition == mEndPoint->mPosition) return std::nullopt;
  std::vector<AStarPointPtr> openPointList{mStartPoint};
  std::vector<AStarPointPtr> closePointList;
  while (!openPointList.empty()) {
    AStarPointPtr minFPoint = FindPointWithMinF(openPointList);
    // The find cannot miss, because minFPoint was taken from this same non-empty list.
    openPointList.erase(std::find(openPointList.begin(), openPointList.end(), minFPoint));
    closePointList.push_back(minFPoint);
    for (const auto& p : SurroundPointsFilter(FindSurroundPoint(*minFPoint), closePointList)) {
      if (Contains(openPointList, p)) {
        const float g = CalcG(*p, *minFPoint);
        // A cheaper way to an already open point replaces its parent. H depends only on the goal,
        // so it is reused and F changes by the same amount as G.
        if (g < p->mG) {
          p->mParentPoint = minFPoint;
          p->mF = g + p->mH;
          p->mG = g;
        }
      } else {
        p->mParentPoint = minFPoint;
        CalcF(*p, *mEndPoint);
        openPointList.push_back(p);
      }
    }
    // Checked after the whole round of neighbours. If the goal is never opened, the list runs
    // empty instead and the goal keeps no parent, which makes ShowPath return it alone.
    if (Contains(openPointList, mEndPoint)) break;
  }
  // Must come before CreateGrid, which cuts the parent links this walk follows. Leftover links
  // would also lead a later walk past its start.
  auto path = ShowPath(mStartPoint, mEndPoint);
  CreateGrid();
  return path;
}

std::vector<AStarPointPtr> AStarAlgorithm::ShowPath(const AStarPointPtr& start, const AStarPointPtr& end) {
  (void)start;  // the chain ends at the first point without a parent, which is the start
  std::vector<AStarPointPtr> path;
  // A chain can never be longer than the grid; the bound keeps a damaged chain from looping.
  for (AStarPointPtr p = end; p && path.size() < static_cast<size_t>(mGridWidth * mGridHeight) + 1; p = p->mParentPoint)
    path.push_back(p);
  return path;
}
