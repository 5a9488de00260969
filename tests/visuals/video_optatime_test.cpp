// VideoPlayerOptatime: the clip plays only while the object's renderer is seen, with a real clip
// on the virtual clock; visibility comes from the renderer's state as the render pass sets it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/component_registry.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/render/renderer.h"
#include "engine/render/camera.h"
#include "engine/render/render_fixture.h"
#include "engine/video/video_clip.h"
#include "support/temp_dir.h"
#include "visuals/video/VideoComponents.h"
#include "visuals/video/VideoPlayerOptatime.h"

namespace {

using namespace engine;
using ::testing::HasSubstr;

// Every test drives the player through Step() and reads state back from it. The clip holds ten
// frames alternating red and blue, so an even frame is red and an odd one blue.
class VideoOptatimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterVisualsVideoComponents();
    videoclip::ClipSpec spec;
    spec.frames = 10;
    spec.paint = videoclip::SolidFrames({{255, 0, 0}, {0, 0, 255}});
    videoclip::WriteClip((dir / "clip.mp4").string(), spec);
    // Keeps a copy of each message that isn't plain Log, so an empty list at the end of a test
    // means no warning or error was raised. The sink captures this fixture and must be removed in
    // TearDown, before the fixture dies.
    Console::SetSink([this](LogType t, std::string_view m) {
      if (t != LogType::Log) messages.emplace_back(m);
    });
  }
  void TearDown() override {
    objects.clear();
    Console::SetSink(nullptr);
  }
  // The objects vector holds the owning pointer. The raw pointer handed back stays good when the
  // vector grows, until TearDown clears it.
  SceneObject* Make(const std::string& name) {
    objects.push_back(SceneObject::Create(name));
    return objects.back().get();
  }
  // With playOnAwake off, playback can only come from the component under test, and looping keeps
  // the end of the clip from passing for a pause.
  static VideoPlayer* AddPlayer(SceneObject* o) {
    auto* v = o->AddComponent<VideoPlayer>();
    v->url = "clip.mp4";
    v->playOnAwake = false;
    v->isLooping = true;
    return v;
  }
  // One step is one clip frame: time 0.2 is frame 2.
  void Step() { eng.Step(0.1); }

  testing_support::TempDir dir;
  videoclip::StreamingAssetsAt assets{dir.path()};
  Engine eng{std::make_shared<VirtualClock>()};
  std::vector<SceneObjectPtr> objects;
  std::vector<std::string> messages;
};

TEST_F(VideoOptatimeTest, PlaysWhileSeenAndPausesWhileNot) {
  SceneObject* screen = Make("Screen");
  auto* renderer = screen->AddComponent<MeshRenderer>();
  VideoPlayer* player = AddPlayer(screen);
  auto* opt = static_cast<VideoPlayerOptatime*>(screen->AddComponentByName("VideoPlayerOptatime"));
  ASSERT_NE(opt, nullptr);
  Step();
  EXPECT_EQ(opt->videoPlayer.get(), player);
  Step();
  // Until the renderer is seen, the clip is not even prepared.
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(player->isPrepared());

  renderer->SetVisible(true);
  Step();  // prepared at the start of this frame, playing from it
  EXPECT_TRUE(player->isPlaying());
  Step();
  Step();
  // The step that started playback stayed at time 0, and the two after it add 0.1 each.
  EXPECT_NEAR(player->time(), 0.2, 1e-9);

  renderer->SetVisible(false);
  Step();
  Step();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_NEAR(player->time(), 0.2, 1e-9);
  EXPECT_EQ(player->frame(), 2);

  renderer->SetVisible(true);
  Step();
  EXPECT_TRUE(player->isPlaying());
  // Resuming costs no extra step: the clip is already prepared, so this step moves time from 0.2
  // to 0.3.
  EXPECT_NEAR(player->time(), 0.3, 1e-9);
  EXPECT_EQ(player->texture()->GetPixel32(0, 0).b > 200, true);  // frame 3 is blue

  // Switched off, it leaves the player alone.
  opt->SetEnabled(false);
  renderer->SetVisible(false);
  Step();
  EXPECT_TRUE(player->isPlaying());
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

// Already seen when it starts: no change is reported, and it plays anyway.
TEST_F(VideoOptatimeTest, SeenWhenItStartsPlaysAtOnce) {
  SceneObject* screen = Make("Screen");
  // Visibility is set before VideoPlayerOptatime is added, so the component has to read the
  // current state when it starts rather than wait for a change.
  screen->AddComponent<MeshRenderer>()->SetVisible(true);
  VideoPlayer* player = AddPlayer(screen);
  screen->AddComponent<VideoPlayerOptatime>();
  Step();
  Step();
  EXPECT_TRUE(player->isPlaying());
}

TEST_F(VideoOptatimeTest, WithoutAPlayerOfItsOwnItAddsOneBesideAnotherPlayer) {
  SceneObject* other = Make("Other");
  AddPlayer(other);
  SceneObject* screen = Make("Screen");
  screen->AddComponent<MeshRenderer>();
  auto* opt = screen->AddComponent<VideoPlayerOptatime>();
  Step();
  ASSERT_TRUE(opt->videoPlayer);
  // The added player goes on the object that already has one, not on the component's own object.
  // The count of 2 is the original plus the new one.
  EXPECT_EQ(opt->videoPlayer->sceneObject(), other);
  EXPECT_EQ(other->GetComponentsInChildren<VideoPlayer>().size(), 2u);
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

// The order matters. Lone must start before Flat's player exists, or it would find that player in
// the scene and not warn.
TEST_F(VideoOptatimeTest, WithoutAnyPlayerOrRendererItWarnsAndDoesNothing) {
  SceneObject* lone = Make("Lone");
  lone->AddComponent<MeshRenderer>();
  auto* opt = lone->AddComponent<VideoPlayerOptatime>();
  Step();
  lone->GetComponent<MeshRenderer>()->SetVisible(true);
  Step();
  EXPECT_FALSE(opt->videoPlayer);
  SceneObject* flat = Make("Flat");
  VideoPlayer* player = AddPlayer(flat);
  flat->AddComponent<VideoPlayerOptatime>();
  Step();
  Step();
  EXPECT_FALSE(player->isPlaying());
  // ElementsAre fixes both count and order: Lone warns once although it is stepped four times, and
  // Flat's warning follows.
  EXPECT_THAT(messages, ::testing::ElementsAre(HasSubstr("VideoPlayerOptatime on 'Lone': no video player in the scene"),
                                               HasSubstr("VideoPlayerOptatime on 'Flat': no renderer tells it when it is seen")));
}


// Through the render pass: a camera that sees the square plays the clip on it, the frames reach
// the screen, and moving the square out of view pauses it.
class VideoOnScreenTest : public rendertest::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    RegisterVisualsVideoComponents();
    videoclip::ClipSpec spec;
    spec.paint = videoclip::SolidFrames({{255, 0, 0}, {0, 0, 255}});
    videoclip::WriteClip((dir / "clip.mp4").string(), spec);
  }
  // Objects are released before the base class tears down what it set up for rendering.
  void TearDown() override {
    objects.clear();
    RenderTest::TearDown();
  }
  void DrawAfter(double dt) {
    eng.Step(dt);
    pixels = rs->ReadFrame();
  }
  // The clip is stored compressed, so colours come back slightly off. Each channel may differ by
  // up to 11: 244 passes for 255, 243 does not.
  bool Near(Color32 c, int r, int g, int b) const {
    return std::abs(c.r - r) < 12 && std::abs(c.g - g) < 12 && std::abs(c.b - b) < 12;
  }

  testing_support::TempDir dir;
  videoclip::StreamingAssetsAt assets{dir.path()};
};

// The render pass runs after the players have advanced, so what it finds out about visibility
// takes effect on playback one draw later at the start. Each DrawAfter(0.1) is one clip frame once
// playing.
TEST_F(VideoOnScreenTest, TheClipPlaysOnScreenOnlyWhileACameraSeesIt) {
  auto cam = SceneObject::Create("Camera");
  cam->transform()->localPosition = {0, 0, -10};
  auto* camera = cam->AddComponent<Camera>();
  camera->orthographic = true;
  camera->orthographicSize = 8;
  // Green appears in neither clip colour, so a green pixel can only mean the square is not there.
  camera->backgroundColor = {0, 1, 0, 1};
  objects.push_back(cam);
  auto sq = SceneObject::Create("Screen");
  sq->transform()->localScale = {16, 16, 16};
  auto mesh = std::make_shared<Mesh>("square");
  // Corners at 0.5 scaled by 16 reach 8 units from the centre, which matches the orthographic
  // size, so the square fills the view's height.
  mesh->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
  mesh->SetUVs(0, std::vector<Vector2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  mesh->SetTriangles(0, {0, 1, 2, 0, 2, 3});
  sq->AddComponent<MeshFilter>()->sharedMesh = mesh;
  auto* renderer = sq->AddComponent<MeshRenderer>();
  renderer->SetSharedMaterial(Mat("Unlit/Texture"));
  auto* player = sq->AddComponent<VideoPlayer>();
  player->url = "clip.mp4";
  player->playOnAwake = false;
  player->isLooping = true;
  // The frames are shown on the same renderer whose visibility decides whether the clip plays.
  player->targetRenderer = Ref<Renderer>(renderer);
  sq->AddComponent<VideoPlayerOptatime>();
  objects.push_back(sq);

  DrawAfter(0.1);  // seen: play asked for
  EXPECT_TRUE(renderer->isVisible());
  DrawAfter(0.1);  // prepared: frame 0, red
  ASSERT_TRUE(player->isPlaying()) << ::testing::PrintToString(messages);
  EXPECT_TRUE(Near(At(16, 16), 255, 0, 0)) << int(At(16, 16).r) << "," << int(At(16, 16).g) << "," << int(At(16, 16).b);
  DrawAfter(0.1);  // frame 1, blue
  EXPECT_TRUE(Near(At(16, 16), 0, 0, 255));

  sq->transform()->localPosition.x = 100;
  DrawAfter(0.1);  // frame 2 drawn off screen; the pass finds it unseen and pauses
  EXPECT_FALSE(player->isPlaying());
  // Time is 0.2 here: 0 on the second draw, 0.1 on the third, 0.2 on this one before the pause.
  const double held = player->time();
  DrawAfter(0.1);
  DrawAfter(0.1);
  // Exact equality is fine, since a paused clip's time is not added to.
  EXPECT_EQ(player->time(), held);
  EXPECT_TRUE(Near(At(16, 16), 0, 255, 0));

  sq->transform()->localPosition.x = 0;
  DrawAfter(0.1);  // seen again: plays from the next frame
  EXPECT_TRUE(player->isPlaying());
  DrawAfter(0.1);
  EXPECT_NEAR(player->time(), held + 0.1, 1e-9);
  // Playback carries on from the held frame 2 to frame 3, without restarting or skipping the time
  // spent out of view.
  EXPECT_EQ(player->frame(), 3);
  EXPECT_TRUE(Near(At(16, 16), 0, 0, 255));
}

}  // namespace
