// Grid path finding on a fixed 31 x 31 grid with obstacles; paths run from the goal back to the start.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "visuals/astar/AStarPoint.h"

class AStarAlgorithm {
 public:
  static constexpr int mGridWidth = 31;
  static constexpr int mGridHeight = 31;

  // The shared instance, created on first use with its grid filled by InitPoint(): every grid
  // operation expects each cell to hold a point, and nothing else fills it.
  static AStarAlgorithm& GetInsatnce();

  // A grid with every cell empty.
  AStarAlgorithm() = default;

  // Throw std::out_of_range for coordinates outside 0 ... 30.
  void InsertGridInfo(int x, int y, AStarPointPtr point);
  const AStarPointPtr& GetAStarPoint(int x, int y) const;

  // A point for every cell; three walls of obstacles at x = 4, 9 and 14 for y = 2 ... 6, each
  // shown with a blue cube.
  void InitPoint();
  // Destroys the markers of free cells that have one, and clears their parents.
  void ClearGrid();
  // Clears every cell's parent.
  void CreateGrid();

  // The path goal first, start last; the goal alone when it cannot be reached; no list at all
  // when the goal is an obstacle or lies on the start. Parent links are cleared afterwards.
  std::optional<std::vector<AStarPointPtr>> FindPath(const AStarPointPtr& mStartPoint, const AStarPointPtr& mEndPoint);

  // Steps of the search, open for tests and tools.
  std::vector<AStarPointPtr> ShowPath(const AStarPointPtr& start, const AStarPointPtr& end);
  // A unit cube at (x, y, 0) in the colour, through GridCubes; it is not kept.
  void CreatePath(int x, int y, engine::Color color);
  static AStarPointPtr FindPointWithMinF(const std::vector<AStarPointPtr>& openPointList);
  // Neighbours in the order down, up, left, right, then the diagonals up-left, down-left,
  // up-right, down-right, which need both orthogonal cells free (no cutting of corners).
  std::vector<AStarPointPtr> FindSurroundPoint(const AStarPoint& point) const;
  static std::vector<AStarPointPtr> SurroundPointsFilter(std::vector<AStarPointPtr> surroundPoints,
                                                         const std::vector<AStarPointPtr>& closePoints);
  static float CalcG(const AStarPoint& surround, const AStarPoint& minFPoint);
  static void CalcF(AStarPoint& now, const AStarPoint& end);

  std::vector<AStarPointPtr> mPathPosList;  // kept for callers; the search does not use it

 private:
  std::array<std::array<AStarPointPtr, mGridHeight>, mGridWidth> mPointGrid{};
};
