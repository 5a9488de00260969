// One cell of the path-finding grid.
#pragma once

#include <memory>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

class AStarPoint {
 public:
  AStarPoint(int positionX, int positionY)
      : mPosition(static_cast<float>(positionX), static_cast<float>(positionY)), mPositionX(positionX), mPositionY(positionY) {}

  std::shared_ptr<AStarPoint> mParentPoint;  // set while a search runs; cleared after it
  engine::Ref<engine::SceneObject> mGameObject;  // marker shown for the cell, may be empty
  float mF = 0;
  float mG = 0;
  float mH = 0;
  engine::Vector2 mPosition;
  int mPositionX;
  int mPositionY;
  engine::Vector3 transformPosition{0, 0, 0};  // world position; the search does not use it
  bool mIsObstacle = false;
};

using AStarPointPtr = std::shared_ptr<AStarPoint>;
