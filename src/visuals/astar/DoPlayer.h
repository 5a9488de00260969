// The path-finding demo: a plane of clickable cubes; a click finds a path on the shared grid and
// the walker's marker steps along it, one cell every mTime seconds.
#pragma once

#include <vector>

#include "engine/core/scene_object.h"
#include "visuals/astar/AStarAlgorithm.h"

class DoPlayer : public engine::Behaviour {
 public:
  static constexpr int mGridWidth = 20;
  static constexpr int mGridHeight = 10;
  // Markers: the walker's cell and the cells still ahead of it.
  static constexpr engine::Color kWalkerColor{1, 0, 0, 1};
  static constexpr engine::Color kPathColor{0, 1, 0, 1};

  // Takes "Plane" as the cube parent and the shared grid, starts at [0, 0] and makes the
  // 20 x 10 gray click cubes.
  void Start() override;
  void Update() override;

  // A path from the walker's cell to [mTargetX, mTargetY]; an empty one when the goal is an
  // obstacle or the walker's own cell. Throws std::out_of_range outside the grid. Every cell of
  // the new path, and the walker's cell, gets a marker.
  void FindPath(int mTargetX, int mTargetY);

  engine::Ref<engine::SceneObject> mCubeParent;
  std::vector<AStarPointPtr> mPathPosList;  // goal first; the last point is the walker's cell
  AStarAlgorithm* mPointGrid = nullptr;
  AStarPointPtr mStartPos;
  AStarPointPtr mEndPos;
  float mTime = 0.7f;
  float mTimer = 0;
  int mTargetX = 0;
  int mTargetY = 0;

 private:
  void Step();
  void Mark(const AStarPointPtr& p, engine::Color color);
};
