// The video player on the virtual clock, with clips the tests encode: one solid colour a frame,
// so the texture's pixels say which frame is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/core/component_registry.h"
#include "engine/core/console.h"
#include "engine/core/scene_json.h"
#include "engine/core/engine.h"
#include "engine/lua/bind/engine_lua_fixture.h"
#include "engine/platform/platform.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"
#include "engine/video/video_decoder.h"
#include "engine/video/video_player.h"
#include "engine/video/video_clip.h"
#include "support/temp_dir.h"

namespace {

using namespace engine;
using ::testing::HasSubstr;
using videoclip::Rgb;

// Encodes clips whose frames are told apart by colour, steps the engine and reads back from the
// texture which frame the player shows. The fixture gathers what players report: console warnings
// and errors, error events, and counts of prepared and loop events. On the virtual clock a step of
// 0.1 is one frame of a default clip, and a player that plays on awake takes two steps to reach
// time 0, one to start and one to be prepared. One test runs on the real clock instead, and
// another drives the player from Lua. Colour i here is frame i of a six-frame clip.
const std::vector<Rgb> kColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {255, 255, 0}};

// YUV 4:2:0 and the quantiser move solid colours by a few levels.
constexpr int kSlack = 10;

::testing::AssertionResult ShowsColour(const Texture2D* t, Rgb want) {
  if (!t) return ::testing::AssertionFailure() << "no texture";
  for (auto [x, y] : {std::pair{0, 0}, {t->Width() - 1, t->Height() - 1}, {t->Width() / 2, t->Height() / 2}}) {
    Color32 c = t->GetPixel32(x, y);
    if (std::abs(c.r - want.r) > kSlack || std::abs(c.g - want.g) > kSlack || std::abs(c.b - want.b) > kSlack || c.a != 255)
      return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(c.r) << "," << int(c.g) << ","
                                           << int(c.b) << "," << int(c.a) << ", want " << int(want.r) << ","
                                           << int(want.g) << "," << int(want.b);
  }
  return ::testing::AssertionSuccess();
}

// The index of the clip colour the texture shows, -1 for none.
int ShownFrame(const Texture2D* t) {
  // The colours differ by 255 in at least one channel, far beyond kSlack, so at most one can
  // match. In clips of more than six frames they repeat, and the result is the frame modulo 6.
  for (size_t i = 0; i < kColours.size(); ++i)
    if (ShowsColour(t, kColours[i])) return static_cast<int>(i);
  return -1;
}

class VideoPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Warnings and errors are kept and plain logs dropped, so a test can require messages to be
    // empty.
    Console::SetSink([this](LogType t, std::string_view m) {
      if (t != LogType::Log) messages.emplace_back(m);
    });
  }
  void TearDown() override {
    // The players go first, while the engine and the lists their listeners write to still exist.
    // The sink captures this and is taken away after them, so what they log on the way out is
    // still received.
    objects.clear();
    Console::SetSink(nullptr);
  }

  std::string MakeClip(const std::string& name, videoclip::ClipSpec spec = {}) {
    if (!spec.paint) spec.paint = videoclip::SolidFrames(kColours);
    videoclip::WriteClip((dir / "StreamingAssets" / name).string(), spec);
    return name;
  }
  // The fields are set before the first step, in which Start reads playOnAwake. The counters are
  // shared: with two players in a test, prepared and loops count both.
  VideoPlayer* MakePlayer(const std::string& url, bool playOnAwake = false, bool loop = false) {
    auto o = SceneObject::Create("Screen", true);
    auto* v = o->AddComponent<VideoPlayer>();
    v->url = url;
    v->playOnAwake = playOnAwake;
    v->isLooping = loop;
    v->prepareCompleted.AddListener([this](VideoPlayer*) { ++prepared; });
    v->loopPointReached.AddListener([this](VideoPlayer*) { ++loops; });
    v->errorReceived.AddListener([this](VideoPlayer*, std::string m) { errors.push_back(std::move(m)); });
    objects.push_back(o);
    return v;
  }
  void Step(double dt = 0.1) { eng.Step(dt); }

  // The order of these fields matters, as they are destroyed in reverse: the engine is gone before
  // the old assets path comes back, and both happen before dir goes.
  testing_support::TempDir dir;
  videoclip::StreamingAssetsAt assets{dir / "StreamingAssets"};
  Engine eng{std::make_shared<VirtualClock>()};
  std::vector<SceneObjectPtr> objects;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  int prepared = 0, loops = 0;
};

TEST_F(VideoPlayerTest, PreparesInTheNextFrameAndShowsTheFirstFrame) {
  auto* v = MakePlayer(MakeClip("clip.mp4"));
  auto image = SceneObject::Create("Image", true);
  v->targetRawImage = Ref<RawImage>(image->AddComponent<RawImage>());
  v->Prepare();
  // Prepare only starts the opening. Until the result is delivered there is no frame, shown by -1,
  // and the step below delivers it.
  EXPECT_FALSE(v->isPrepared());
  EXPECT_EQ(v->frame(), -1);
  Step();
  ASSERT_TRUE(v->isPrepared()) << ::testing::PrintToString(messages);
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(v->width(), 32);
  EXPECT_EQ(v->height(), 16);
  EXPECT_DOUBLE_EQ(v->frameRate(), 10);
  EXPECT_EQ(v->frameCount(), 6);
  EXPECT_NEAR(v->length(), 0.6, 1e-3);
  EXPECT_EQ(v->frame(), 0);
  EXPECT_FALSE(v->isPlaying());
  EXPECT_TRUE(ShowsColour(v->texture().get(), kColours[0]));
  EXPECT_EQ(image->GetComponent<RawImage>()->texture, v->texture());
  // Preparing the same clip again changes nothing.
  v->Prepare();
  Step();
  EXPECT_EQ(prepared, 1);
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

// Frame k is shown from time k / rate, however the frames of the engine fall.
TEST_F(VideoPlayerTest, PlayShowsTheFrameOfTheClockTimeInEachContainer) {
  struct Case {
    const char* file;
    const char* codec;
    double dt;
  } cases[] = {{"a.mp4", "mpeg4", 0.1}, {"b.avi", "mjpeg", 1.0 / 30}, {"c.mkv", "mpeg4", 1.0 / 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    videoclip::ClipSpec spec;
    spec.codec = c.codec;
    auto* v = MakePlayer(MakeClip(c.file, spec), true);
    eng.Step(c.dt);  // Start asks to play; the clip is prepared in the next frame
    eng.Step(c.dt);
    ASSERT_TRUE(v->isPlaying()) << ::testing::PrintToString(messages);
    // The step that delivers the clip does not count its own time.
    EXPECT_EQ(v->time(), 0);
    EXPECT_EQ(ShownFrame(v->texture().get()), 0);
    const int steps = static_cast<int>(0.55 / c.dt);
    for (int i = 1; i <= steps; ++i) {
      eng.Step(c.dt);
      // Ten frames a second, rounded down: step 4 at 1/30 is 0.133 s, frame 1. The small addition
      // keeps a product that lands just under a whole number from falling to the frame before.
      const int want = static_cast<int>(std::floor(i * c.dt * 10 + 1e-6));
      ASSERT_NEAR(v->time(), i * c.dt, 1e-9);
      ASSERT_EQ(ShownFrame(v->texture().get()), want) << "step " << i;
      ASSERT_EQ(v->frame(), want);
    }
  }
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

// Textures keep rows bottom-up: the clip's top half lands in the upper rows. Every frame has its
// own pair of colours, so a buffer handed back to the decoder and shown stale would show.
TEST_F(VideoPlayerTest, FramesLandUprightAndEachFrameShowsItsOwnPixels) {
  videoclip::ClipSpec spec;
  spec.width = spec.height = 32;
  spec.frames = 12;
  spec.paint = [](int f, std::vector<uint8_t>& rgba) {
    // Frame f has colour f above and f + 1 below, modulo 6, so neighbouring frames differ in both
    // halves.
    const Rgb top = kColours[static_cast<size_t>(f) % kColours.size()];
    const Rgb bottom = kColours[static_cast<size_t>(f + 1) % kColours.size()];
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const Rgb c = y < 16 ? top : bottom;
        uint8_t* p = rgba.data() + (static_cast<size_t>(y) * 32 + x) * 4;
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
      }
  };
  auto* v = MakePlayer(MakeClip("halves.mp4", spec), true);
  Step();
  Step();
  ASSERT_TRUE(v->isPlaying()) << ::testing::PrintToString(messages);
  auto near = [](Color32 c, Rgb want) {
    return std::abs(c.r - want.r) <= kSlack && std::abs(c.g - want.g) <= kSlack && std::abs(c.b - want.b) <= kSlack;
  };
  auto shows = [&](int f) {
    const Texture2D* t = v->texture().get();
    for (int x : {0, 31}) {
      // Row 31 is the top of the picture and row 0 its bottom; an upside-down copy would swap the
      // two colours.
      EXPECT_TRUE(near(t->GetPixel32(x, 31), kColours[static_cast<size_t>(f) % kColours.size()])) << f;
      EXPECT_TRUE(near(t->GetPixel32(x, 0), kColours[static_cast<size_t>(f + 1) % kColours.size()])) << f;
    }
  };
  for (int f = 0; f < 12; ++f) {
    ASSERT_EQ(v->frame(), f);
    shows(f);
    Step();
  }
  // Seeks in quick succession, each while frames from the last one are still on their way.
  for (int round = 0; round < 3; ++round)
    for (int f : {7, 2, 11, 0, 5, 9, 3, 4}) {
      // The frame is checked straight after SetTime, without a step: on the virtual clock a seek
      // has finished when it returns. The order jumps both ways, from 7 back to 2 and on to 11.
      v->SetTime(f / 10.0);
      ASSERT_EQ(v->frame(), f);
      shows(f);
    }
  // The first loop ran to the end at 1.2 s, but the seeks have moved away from it. Play therefore
  // goes on from frame 4, the last one sought, and the next step shows 5.
  v->Play();
  for (int f = 5; f < 8; ++f) {
    Step();
    ASSERT_EQ(v->frame(), f);
    shows(f);
  }
}

TEST_F(VideoPlayerTest, PauseHoldsStopRewindsAndSeekingShowsTheFrameAtTheTime) {
  auto* v = MakePlayer(MakeClip("clip.mp4"));
  v->Play();  // before it is prepared: plays once prepared
  Step();
  Step();
  Step();
  // The first step prepares the clip at time 0, the next two add 0.1 each.
  ASSERT_EQ(v->frame(), 2);
  v->Pause();
  EXPECT_TRUE(v->isPaused());
  Step();
  Step();
  EXPECT_FALSE(v->isPlaying());
  EXPECT_NEAR(v->time(), 0.2, 1e-9);
  EXPECT_EQ(ShownFrame(v->texture().get()), 2);
  v->Play();  // between frames: the next frame's time is play time
  Step();
  EXPECT_NEAR(v->time(), 0.3, 1e-9);
  EXPECT_EQ(ShownFrame(v->texture().get()), 3);
  // Stop takes effect at once: the picture is back on frame 0 before another step.
  v->Stop();
  EXPECT_FALSE(v->isPlaying());
  EXPECT_FALSE(v->isPaused());
  EXPECT_EQ(v->time(), 0);
  EXPECT_EQ(ShownFrame(v->texture().get()), 0);
  Step();
  EXPECT_EQ(v->time(), 0);

  // Key frames are 0 and 4: 5 decodes from 4, 2 from 0, backwards as well as forwards.
  for (auto [t, want] : {std::pair{0.5, 5}, {0.25, 2}, {0.1, 1}, {0.45, 4}, {9.0, 5}}) {
    // A time inside a frame shows that frame: 0.25 is 2.5 frames in, so 2. A time past the end is
    // clamped to 0.6, where the picture stays on the last frame, 5, since there is no frame 6.
    v->SetTime(t);
    EXPECT_EQ(ShownFrame(v->texture().get()), want) << t;
    EXPECT_EQ(v->frame(), want) << t;
  }
  EXPECT_NEAR(v->time(), 0.6, 1e-3);  // clamped to the length
}

TEST_F(VideoPlayerTest, LoopingWrapsAndAClipWithoutLoopStopsOnItsLastFrame) {
  auto* looped = MakePlayer(MakeClip("clip.mp4"), true, true);
  auto* once = MakePlayer("clip.mp4", true, false);
  int onceLoops = 0;
  // Counts for this player alone; loops gathers the events of both.
  once->loopPointReached.AddListener([&](VideoPlayer*) { ++onceLoops; });
  Step();
  Step();  // prepared, time 0
  for (int i = 1; i <= 5; ++i) Step();
  EXPECT_EQ(ShownFrame(looped->texture().get()), 5);
  EXPECT_EQ(loops, 0);
  Step();  // 0.6: the end
  EXPECT_EQ(loops, 2);  // one from each player
  EXPECT_EQ(onceLoops, 1);
  EXPECT_TRUE(looped->isPlaying());
  EXPECT_NEAR(looped->time(), 0, 1e-9);
  EXPECT_EQ(ShownFrame(looped->texture().get()), 0);
  EXPECT_FALSE(once->isPlaying());
  EXPECT_NEAR(once->time(), 0.6, 1e-3);
  EXPECT_EQ(ShownFrame(once->texture().get()), 5);
  Step();
  Step();
  EXPECT_EQ(ShownFrame(looped->texture().get()), 2);
  EXPECT_EQ(ShownFrame(once->texture().get()), 5);
  EXPECT_EQ(onceLoops, 1);
  // Playing an ended clip starts it again.
  once->Play();
  // Play starts from 0 at once, since resuming at 0.6 would end the clip again.
  EXPECT_EQ(once->time(), 0);
  EXPECT_EQ(ShownFrame(once->texture().get()), 0);
  Step();
  EXPECT_EQ(ShownFrame(once->texture().get()), 1);
}

// A long frame of the engine that jumps over the end lands at the right place of the next loop.
TEST_F(VideoPlayerTest, ALongFrameWrapsToTheRightFrame) {
  auto* v = MakePlayer(MakeClip("clip.mp4"), true, true);
  Step();
  Step();
  eng.Step(0.25);
  eng.Step(0.25);
  EXPECT_EQ(loops, 0);
  // 0.75 s in a 0.6 s clip leaves 0.15, frame 1. Dropping the remainder at the wrap would show
  // frame 0 and let the clip fall behind the clock.
  eng.Step(0.25);
  EXPECT_NEAR(v->time(), 0.15, 1e-9);
  EXPECT_EQ(ShownFrame(v->texture().get()), 1);
  EXPECT_EQ(loops, 1);
}

TEST_F(VideoPlayerTest, BadClipsLogOneClearLineAndNeverPlay) {
  MakeClip("good.mp4");
  videoclip::ClipSpec wide;
  wide.width = 4112;
  wide.frames = 1;
  MakeClip("wide.mkv", wide);
  const auto root = dir / "StreamingAssets";
  testing_support::WriteFile(root / "garbage.mp4", std::string(4096, '\x5a'));
  {
    std::ifstream in(root / "good.mp4", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // The mp4 index is written after the frames, so the first half of the file has none to read.
    testing_support::WriteFile(root / "cut.mp4", all.substr(0, all.size() / 2));
  }
  // The file exists, so the refusal of the path to it is about leaving the folder and not about a
  // missing file.
  testing_support::WriteFile(dir / "outside.mp4", "x");
  // Playlists would make the demuxer open what they name.
  testing_support::WriteFile(root / "list.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ngood.mp4\n#EXT-X-ENDLIST\n");
  testing_support::WriteFile(root / "concat.mp4", "ffconcat version 1.0\nfile good.mp4\n");
  testing_support::WriteFile(root / "empty.avi", "");
  std::filesystem::create_directories(root / "folder.mp4");
  struct Case {
    std::string url;
    std::string cause;
  } cases[] = {
      {"missing.mp4", "no such file"},
      {"garbage.mp4", "cannot read the container"},
      {"cut.mp4", "damaged"},
      {"empty.avi", "cannot read the container"},
      {"folder.mp4", "no such file"},
      {"list.mp4", "cannot read the container"},
      {"wide.mkv", "the video size 4112x16 is not playable"},
      {"concat.mp4", "cannot read the container"},
      {"../outside.mp4", "leaves the streaming assets folder"},
      {"/etc/passwd", "leaves the streaming assets folder"},
      {"http://example.com/a.mp4", "only files of the streaming assets folder play"},
      {"", "no url is set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    messages.clear();
    errors.clear();
    auto* v = MakePlayer(c.url, true);
    Step();
    Step();
    Step();
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_THAT(messages[0], HasSubstr("VideoPlayer on 'Screen': cannot play '" + c.url + "'"));
    EXPECT_THAT(messages[0], HasSubstr(c.cause));
    EXPECT_EQ(errors, messages);
    EXPECT_FALSE(v->isPrepared());
    EXPECT_FALSE(v->isPlaying());
    EXPECT_EQ(v->texture(), nullptr);
    // Calls on a player without a clip must leave it as it is and log nothing more.
    v->Pause();
    v->Stop();
    v->SetTime(1);
    Step();
    EXPECT_EQ(messages.size(), 1u);
  }
  EXPECT_EQ(prepared, 0);
}

// A file cut inside its frames (its index comes last) plays what is left, then ends.
TEST_F(VideoPlayerTest, AClipCutInsideItsFramesEndsWhereItsDataEnds) {
  videoclip::ClipSpec spec;
  spec.frames = 20;
  MakeClip("long.mkv", spec);
  const auto root = dir / "StreamingAssets";
  std::ifstream in(root / "long.mkv", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  testing_support::WriteFile(root / "cut.mkv", all.substr(0, all.size() / 2));
  auto* v = MakePlayer("cut.mkv", true);
  // Runs until the player has been prepared and has stopped again. The bound of 40 steps is 4 s,
  // twice the length of the whole clip, so a player that never ends fails the checks below and
  // does not hang the run.
  for (int i = 0; i < 40 && (v->isPlaying() || !v->isPrepared()); ++i) Step();
  EXPECT_TRUE(v->isPrepared()) << ::testing::PrintToString(messages);
  EXPECT_FALSE(v->isPlaying());
  EXPECT_EQ(loops, 1);
  // About half of the 20 frames are left, so the last one shown lies in between, and the time
  // stops short of the full 2.0 s.
  EXPECT_GT(v->frame(), 3);
  EXPECT_LT(v->frame(), 19);
  EXPECT_LT(v->time(), 2.0 - 0.05);

  // Garbage over a stretch of frames: it plays through to the end and warns at most once.
  std::string damaged = all;
  // Overwrites 64 bytes three fifths into the file with a fixed pattern, so each run damages the
  // same bytes.
  for (size_t i = all.size() * 3 / 5; i < all.size() * 3 / 5 + 64; ++i) damaged[i] = static_cast<char>(i * 37);
  testing_support::WriteFile(root / "damaged.mkv", damaged);
  messages.clear();
  loops = 0;
  auto* d = MakePlayer("damaged.mkv", true);
  for (int i = 0; i < 40 && (d->isPlaying() || !d->isPrepared()); ++i) Step();
  EXPECT_TRUE(d->isPrepared());
  EXPECT_FALSE(d->isPlaying());
  EXPECT_EQ(loops, 1);
  EXPECT_LE(messages.size(), 1u);
  for (const auto& m : messages) EXPECT_THAT(m, HasSubstr("'damaged.mkv' holds damaged frames; they are skipped"));
}

TEST_F(VideoPlayerTest, AClipInsideTheAndroidPackagePlaysFromItsEntry) {
  // Written beside the streaming assets folder and not into it, so the player has to find the clip
  // in the package.
  const std::string file = (dir / "clip.mp4").string();
  videoclip::ClipSpec spec;
  spec.paint = videoclip::SolidFrames(kColours);
  videoclip::WriteClip(file, spec);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string apk = (dir / "game.apk").string();
  zipFile z = zipOpen64(apk.c_str(), 0);
  ASSERT_TRUE(z);
  zip_fileinfo info{};
  // Method 0 stores the entry without compression, so the clip's bytes lie unchanged inside the
  // package and can be read and sought in place.
  ASSERT_EQ(zipOpenNewFileInZip64(z, "assets/movies/clip.mp4", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), ZIP_OK);
  zipWriteInFileInZip(z, bytes.data(), static_cast<unsigned>(bytes.size()));
  zipCloseFileInZip(z);
  zipClose(z, nullptr);
  // The fixture's assets member puts the earlier profile back when the test ends.
  PlatformProfile p = Platform::Current();
  p.streamingAssetsPath = "jar:file://" + apk + "!/assets";
  Platform::Set(p);

  auto* v = MakePlayer("movies/clip.mp4", true);
  auto* missing = MakePlayer("movies/none.mp4", true);
  // One step to start, one to deliver the clip at time 0, then three to 0.3, frame 3.
  for (int i = 0; i < 5; ++i) Step();
  ASSERT_TRUE(v->isPlaying()) << ::testing::PrintToString(messages);
  EXPECT_EQ(ShownFrame(v->texture().get()), 3);
  v->SetTime(0.15);
  EXPECT_EQ(ShownFrame(v->texture().get()), 1);
  EXPECT_FALSE(missing->isPrepared());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], HasSubstr("no assets/movies/none.mp4 in " + apk));
}

TEST_F(VideoPlayerTest, ScenesSetItsFieldsAndItsTargetsGetTheFrames) {
  // The type name in the tree is looked up among the registered components, so this comes before
  // InstantiateTree.
  RegisterVideoComponents();
  MakeClip("clip.mp4");
  const auto tree = nlohmann::json::parse(R"({
    "name": "Player",
    "components": [{"type": "VideoPlayer", "fields": {
      "url": "clip.mp4", "playOnAwake": true, "isLooping": true, "targetMaterialProperty": "_VideoTex",
      "targetRawImage": {"ref": "Image"}, "targetRenderer": {"ref": "Wall"}}}],
    "children": [
      {"name": "Wall", "components": [{"type": "MeshRenderer"}]},
      {"name": "Image", "rect": true, "components": [{"type": "RawImage"}]}]
  })");
  SceneObjectPtr root = InstantiateTree(tree);
  objects.push_back(root);
  auto* v = root->GetComponent<VideoPlayer>();
  ASSERT_NE(v, nullptr);
  auto* renderer = root->transform()->Find("Wall")->sceneObject()->GetComponent<MeshRenderer>();
  auto* image = root->transform()->Find("Image")->sceneObject()->GetComponent<RawImage>();
  // The tree names the targets before it lists the children that hold them, so the references can
  // be resolved only once those children exist.
  EXPECT_EQ(v->targetRenderer.get(), renderer);
  EXPECT_EQ(v->targetRawImage.get(), image);
  auto material = std::make_shared<Material>(std::make_shared<Shader>("Unlit/Texture"), "wall");
  renderer->SetSharedMaterial(material);
  // A clone keeps its references inside its own tree.
  SceneObjectPtr copy = Instantiate(*root);
  objects.push_back(copy);
  auto* cv = copy->GetComponent<VideoPlayer>();
  EXPECT_EQ(cv->targetRawImage.get(), copy->transform()->Find("Image")->sceneObject()->GetComponent<RawImage>());
  EXPECT_EQ(cv->url, "clip.mp4");
  // The material was set before the cloning, so the clone's wall can have the same one. Without
  // its renderer target the clone cannot put its own texture into it and spoil the check below.
  cv->targetRenderer = {};

  const auto bad = nlohmann::json::parse(R"({"name": "P", "components": [{"type": "VideoPlayer",
      "fields": {"targetRawImage": {"ref": "Wall"}}}], "children": [{"name": "Wall"}]})");
  try {
    InstantiateTree(bad);
    ADD_FAILURE() << "a reference to an object without a RawImage was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("targetRawImage: 'Wall' has no RawImage"));
  }

  Step();
  Step();
  ASSERT_TRUE(v->isPlaying()) << ::testing::PrintToString(messages);
  EXPECT_EQ(material->GetTexture("_VideoTex"), v->texture());
  EXPECT_EQ(image->texture, v->texture());
  EXPECT_NE(cv->texture(), v->texture());
  Step();
  EXPECT_TRUE(ShowsColour(material->GetTexture("_VideoTex").get(), kColours[1]));
}

// The player's object destroyed while its clip is being opened: nothing arrives later.
TEST_F(VideoPlayerTest, DestroyedWhileOpeningDeliversNothing) {
  auto* v = MakePlayer(MakeClip("clip.mp4"), true);
  Step();
  // The step above started the opening, whose result is due in the next one. The object goes in
  // between, and v must not be used from here on.
  DestroyImmediate(v->sceneObject());
  objects.clear();
  Step();
  Step();
  EXPECT_EQ(prepared, 0);
  EXPECT_TRUE(messages.empty());
}

// On the real clock the open is handed over at the start of the first frame after it finished,
// never inside the frame that started it; playing, it shows what the reader has delivered.
TEST(VideoPlayerRealClockTest, PreparesInALaterFrameAndPlaysThrough) {
  testing_support::TempDir dir;
  videoclip::StreamingAssetsAt assets(dir.path());
  videoclip::ClipSpec spec;
  spec.paint = videoclip::SolidFrames(kColours);
  videoclip::WriteClip((dir / "clip.mp4").string(), spec);
  {
    // The inner scope ends the engine before the assets path is restored and the folder goes.
    Engine eng;
    auto o = SceneObject::Create("Screen");
    auto* v = o->AddComponent<VideoPlayer>();
    v->url = "clip.mp4";
    v->playOnAwake = false;
    int64_t preparedIn = -1;
    v->prepareCompleted.AddListener([&](VideoPlayer*) { preparedIn = eng.time().frameCount; });
    // Lets Start run first, with playOnAwake off, so that the Prepare below is what opens the
    // clip.
    eng.Tick();
    v->Prepare();
    const int64_t started = eng.time().frameCount;
    // One deadline serves both loops, opening and playing, so a stuck player fails the test and
    // does not hang it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!v->isPrepared() && std::chrono::steady_clock::now() < until) eng.Tick();
    ASSERT_TRUE(v->isPrepared());
    EXPECT_GT(preparedIn, started);
    EXPECT_TRUE(ShowsColour(v->texture().get(), kColours[0]));

    // Playing on the real clock: frames never go back, and the clip ends on its last one.
    int ends = 0;
    v->loopPointReached.AddListener([&](VideoPlayer*) { ++ends; });
    eng.time().targetFrameRate = 60;
    v->Play();
    int64_t last = 0;
    while (v->isPlaying() && std::chrono::steady_clock::now() < until) {
      eng.TickPaced();
      // Frames may be skipped when a tick is late, so the check is for not going back and not for
      // steps of one.
      ASSERT_GE(v->frame(), last);
      last = v->frame();
      // The number the player gives and the picture it shows must agree; with six frames, each
      // colour stands for one frame.
      EXPECT_EQ(ShownFrame(v->texture().get()), last);
    }
    EXPECT_FALSE(v->isPlaying());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(v->frame(), 5);
    DestroyImmediate(o.get());
  }
}

class VideoLuaTest : public bindtest::EngineLuaTest {};

TEST_F(VideoLuaTest, ScriptsDriveThePlayerAndHearItsEvents) {
  testing_support::TempDir dir;
  videoclip::StreamingAssetsAt assets(dir.path());
  videoclip::ClipSpec spec;
  spec.paint = videoclip::SolidFrames(kColours);
  videoclip::WriteClip((dir / "clip.mp4").string(), spec);
  RegisterVideoComponents();
  auto o = SceneObject::Create("Screen", true);
  auto* v = o->AddComponent<VideoPlayer>();
  v->playOnAwake = false;
  SetGlobal("player", v);
  // Play returns before the clip is prepared, so the last assert finds the player neither prepared
  // nor playing. The listeners append to a global table that a later script reads.
  Run(R"lua(
    events = {}
    player.url = "clip.mp4"
    player.isLooping = false
    player.prepareCompleted:AddListener(function(vp) events[#events + 1] = "prepared " .. vp.frameCount end)
    player.loopPointReached:AddListener(function() events[#events + 1] = "end" end)
    player:Play()
    assert(not player.isPrepared and not player.isPlaying, tostring(player.isPrepared) .. tostring(player.isPlaying))
  )lua");
  eng.Step(0.1);
  eng.Step(0.1);
  eng.Step(0.1);
  // The three steps gave the times 0, 0.1 and 0.2. Setting time seeks as SetTime does: 0.55 is
  // frame 5 at once.
  Run(R"lua(
    assert(player.isPrepared and player.isPlaying, "playing")
    assert(math.abs(player.time - 0.2) < 1e-9 and player.frame == 2 and player.frameRate == 10)
    assert(player.width == 32 and player.texture.width == 32)
    player.time = 0.55
    assert(player.frame == 5)
  )lua");
  eng.Step(0.1);
  // The step from 0.55 passes the end at 0.6, so the clip stops and the end event is heard once.
  // The 6 in the first event is the frame count the listener read from the player it was given.
  Run(R"lua(
    assert(not player.isPlaying)
    assert(#events == 2 and events[1] == "prepared 6" and events[2] == "end", table.concat(events, ","))
    player:Stop()
    assert(player.time == 0 and player.frame == 0)
  )lua");
}

}  // namespace
