/*
 * Builds the clickable board, turns clicks into path searches and moves the walker along the
 * result on a timer. Start gives each cube a callback into FindPath, which refills mPathPosList
 * with the goal first; Update then calls Step, which takes cells off the back. Markers hang on the
 * grid's own points, so drawing and stepping share them through mGameObject. mStartPos follows the
 * walker, so a click in mid-walk searches from the cell it has reached.
 */
#include "visuals/astar/DoPlayer.h"

#include "engine/core/engine.h"
#include "engine/physics/physics.h"
#include "visuals/astar/Cube.h"
#include "visuals/astar/GridCubes.h"

void DoPlayer::Start() {
  mCubeParent = engine::Ref<engine::SceneObject>(engine::SceneObject::Find("Plane"));
  mPointGrid = &AStarAlgorithm::GetInsatnce();
  mStartPos = mPointGrid->GetAStarPoint(0, 0);
  // The callbacks hold a Ref and test it before each use instead of capturing this.
  engine::Ref<DoPlayer> self(this);
  for (int x = 0; x < mGridWidth; ++x)
    for (int y = 0; y < mGridHeight; ++y) {
      auto cube = GridCubes::Create(engine::Vector3(static_cast<float>(x), static_cast<float>(y), 0.0f), GridCubes::kGray,
                                    mCubeParent.get());
      if (!cube) continue;
      cube->transform()->localScale = engine::Vector3(0.9f);
      cube->AddComponent<Cube>()->mCallBack = [self](int cx, int cy) {
        if (auto* p = self.get()) p->FindPath(cx, cy);
      };
    }
}

void DoPlayer::Update() {
  const engine::Engine* e = engine::Engine::Current();
  mTimer += e ? static_cast<float>(e->time().deltaTime) : 0.0f;
  if (mTimer >= mTime) {
    // The surplus is dropped, so a frame gives at most one step: with mTime 0.7, a frame of 2
    // seconds still moves one cell.
    mTimer = 0;
    Step();
  }
}

void DoPlayer::FindPath(int targetX, int targetY) {
  mTargetX = targetX;
  mTargetY = targetY;
  if (!mPointGrid) mPointGrid = &AStarAlgorithm::GetInsatnce();
  mPathPosList.clear();
  mPointGrid->ClearGrid();
  mEndPos = mPointGrid->GetAStarPoint(mTargetX, mTargetY);
  const AStarPointPtr& start = mPointGrid->GetAStarPoint(mStartPos->mPositionX, mStartPos->mPositionY);
  mStartPos = start;
  // Without a result the list stays empty, and Step then has nothing to do.
  if (auto path = mPointGrid->FindPath(start, mEndPos)) mPathPosList = std::move(*path);
  // The cells ahead carry the path colour; the walker's own cell keeps a marker in every case,
  // since clearing the grid took the old one away.
  for (const auto& p : mPathPosList)
    if (p != start) Mark(p, kPathColor);
  Mark(start, kWalkerColor);
}

void DoPlayer::Mark(const AStarPointPtr& p, engine::Color color) {
  // A point carries one marker at most; one that already has an object keeps it, colour included.
  if (p->mGameObject) return;
  auto marker = GridCubes::Create(engine::Vector3(static_cast<float>(p->mPositionX), static_cast<float>(p->mPositionY), -0.5f),
                                  color, nullptr);
  if (marker) {
    marker->SetName("PathMarker");
    // Markers sit in front of the click cubes; clicks go through them to the cube behind.
    marker->SetLayer(engine::Physics::kIgnoreRaycastLayer);
  }
  p->mGameObject = marker;
}

void DoPlayer::Step() {
  // The last entry is the walker's own cell, so a move needs two. A list of goal, B, A takes two
  // steps, A to B and B to goal, and then rests with the goal alone.
  if (mPathPosList.size() <= 1) return;
  AStarPointPtr here = mPathPosList.back();
  mPathPosList.pop_back();
  engine::Color color = kWalkerColor;
  if (auto* marker = here->mGameObject.get()) {
    color = GridCubes::ColorOf(*marker);
    engine::Destroy(marker);
  }
  // Dropped so that the point no longer refers to the destroyed marker; Mark skips a point that
  // holds one.
  here->mGameObject.reset();
  mStartPos = mPathPosList.back();
  // The walker moves by colour: the next cell's marker takes the colour of the one just removed.
  if (auto* marker = mStartPos->mGameObject.get()) GridCubes::SetColor(*marker, color);
}
