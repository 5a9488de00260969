// The walker demo with its real cubes: lit, coloured meshes with box colliders, clicked through
// the main camera by scripted pointer input on the virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/render/gl_context.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"
#include "visuals/astar/Cube.h"
#include "visuals/astar/DoPlayer.h"
#include "visuals/astar/GridCubes.h"

namespace {

class WalkerClicks : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::RegisterPhysicsComponents();
    engine::Input::Reset();
    engine::Camera::SetScreenSize({400, 300});
    auto camObject = engine::SceneObject::Create("Main Camera");
    camObject->SetTag("MainCamera");
    camObject->transform()->localPosition = {9.5f, 4.5f, -20};
    cam = camObject->AddComponent<engine::Camera>();
    plane = engine::SceneObject::Create("Plane");
    player = engine::SceneObject::Create("Player")->AddComponent<DoPlayer>();
    eng.Step(1.0 / 60);  // Start
  }
  void TearDown() override {
    if (player->mPointGrid) player->mPointGrid->ClearGrid();
    eng.FlushDestroyed();
    engine::Input::Reset();
  }
  void Click(int x, int y) {
    engine::Vector3 s = cam->WorldToScreenPoint(engine::Vector3(x, y, 0));
    engine::Input::SetMousePosition({s.x, s.y});
    engine::Input::SetMouseButton(0, true);
    eng.Step(1.0 / 60);
    engine::Input::SetMouseButton(0, false);
    eng.Step(1.0 / 60);
  }
  engine::Color MarkerColor(int x, int y) {
    auto* m = player->mPointGrid->GetAStarPoint(x, y)->mGameObject.get();
    EXPECT_NE(m, nullptr) << x << "," << y;
    return m ? GridCubes::ColorOf(*m) : engine::Color{};
  }

  engine::Engine eng{std::make_shared<engine::VirtualClock>()};
  engine::Camera* cam = nullptr;
  engine::SceneObjectPtr plane;
  DoPlayer* player = nullptr;
};

TEST_F(WalkerClicks, CubesAreGrayLitMeshesThatTakeClicks) {
  ASSERT_EQ(plane->children().size(), 200u);
  for (auto& c : plane->children()) {
    auto* r = c->GetComponent<engine::MeshRenderer>();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(c->GetComponent<engine::MeshFilter>()->sharedMesh, nullptr);
    EXPECT_EQ(c->GetComponent<engine::MeshFilter>()->sharedMesh->vertexCount(), 24);
    EXPECT_EQ(r->sharedMaterial()->shader()->Name(), "Lit/Simple");
    EXPECT_EQ(GridCubes::ColorOf(*c), GridCubes::kGray);
    ASSERT_NE(c->GetComponent<engine::BoxCollider>(), nullptr);
  }
  // Colours are per cube.
  GridCubes::SetColor(*plane->children()[0], GridCubes::kBlue);
  EXPECT_EQ(GridCubes::ColorOf(*plane->children()[0]), GridCubes::kBlue);
  EXPECT_EQ(GridCubes::ColorOf(*plane->children()[1]), GridCubes::kGray);
}

TEST_F(WalkerClicks, AClickThroughTheCameraSendsTheWalkerThere) {
  Click(3, 1);
  ASSERT_EQ(player->mTargetX, 3);
  ASSERT_EQ(player->mTargetY, 1);
  ASSERT_GE(player->mPathPosList.size(), 2u);
  EXPECT_EQ(player->mPathPosList.front()->mPositionX, 3);
  EXPECT_EQ(MarkerColor(0, 0), DoPlayer::kWalkerColor);
  EXPECT_EQ(MarkerColor(3, 1), DoPlayer::kPathColor);

  for (int i = 0; i < 4 * 60; ++i) eng.Step(1.0 / 60);  // 4 s: enough steps of 0.7 s
  ASSERT_EQ(player->mPathPosList.size(), 1u);
  EXPECT_EQ(player->mStartPos, player->mPointGrid->GetAStarPoint(3, 1));
  EXPECT_EQ(MarkerColor(3, 1), DoPlayer::kWalkerColor);

  // The walker's own marker stands in front of cube (3, 1): a click there still reaches the
  // cube, which is the walker's own cell, so there is no path and no move.
  Click(3, 1);
  EXPECT_TRUE(player->mPathPosList.empty());
  Click(1, 4);
  ASSERT_FALSE(player->mPathPosList.empty());
  EXPECT_EQ(player->mPathPosList.front()->mPositionX, 1);
  EXPECT_EQ(player->mPathPosList.front()->mPositionY, 4);
}

// The same scene on the headless display: gray click cubes, blue walls, the walker's red marker
// and the green path, each where the camera puts its cell.
TEST(WalkerPicture, CubesShowTheirColours) {
  static std::unique_ptr<engine::HeadlessContext> ctx = engine::HeadlessContext::Create();
  engine::Engine eng{std::make_shared<engine::VirtualClock>()};
  engine::RegisterPhysicsComponents();
  engine::Input::Reset();
  engine::RenderSystem rs(*ctx);
  rs.SetFrameSize(80, 40);  // 4 pixels per cell
  rs.Attach(eng);
  auto camObject = engine::SceneObject::Create("Main Camera");
  camObject->SetTag("MainCamera");
  camObject->transform()->localPosition = {9.5f, 4.5f, -20};
  auto* cam = camObject->AddComponent<engine::Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 5;
  cam->backgroundColor = {0, 0, 0, 1};
  AStarAlgorithm::GetInsatnce().InitPoint();  // the walls, in this engine
  engine::SceneObject::Create("Plane");
  auto* player = engine::SceneObject::Create("Player")->AddComponent<DoPlayer>();
  eng.Step(1.0 / 60);
  player->FindPath(2, 0);
  eng.Step(1.0 / 60);
  const std::vector<uint8_t> px = rs.ReadFrame();
  auto at = [&](int cx, int cy) {
    const size_t i = (static_cast<size_t>(cy * 4 + 2) * 80 + static_cast<size_t>(cx * 4 + 2)) * 4;
    return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
  };
  auto gray = at(7, 8), wall = at(4, 3), walker = at(0, 0), path = at(2, 0);
  EXPECT_GT(gray[0], 10);
  EXPECT_NEAR(gray[0], gray[1], 2);
  EXPECT_NEAR(gray[1], gray[2], 2);
  EXPECT_GT(wall[2], 10);
  EXPECT_LT(wall[0] + wall[1], 4) << "wall cubes are blue";
  EXPECT_GT(walker[0], 10);
  EXPECT_LT(walker[1] + walker[2], 4) << "the walker's marker is red";
  EXPECT_GT(path[1], 10);
  EXPECT_LT(path[0] + path[2], 4) << "the path ahead is green";
  player->mPointGrid->ClearGrid();
  eng.FlushDestroyed();
}

}  // namespace
