// Render targets, read-back into textures, frame PNGs, goldens and the comparator.
#include <fstream>
#include <sys/stat.h>

#include "engine/render/image_file.h"
#include "engine/render/renderer.h"
#include "render_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace rendertest;
using testing_support::TempDir;

TEST_F(RenderTest, ACameraWithATargetDrawsIntoItAndReadPixelsCopiesIt) {
  auto camObj = SceneObject::Create("Cam");
  objects.push_back(camObj);
  auto* cam = camObj->AddComponent<Camera>();
  cam->backgroundColor = {0, 1, 0, 1};
  auto rt = std::make_shared<RenderTexture>(8, 4);
  cam->targetTexture = rt;
  rs->emptyColor = {1, 0, 0, 1};
  Draw();
  EXPECT_EQ(At(0, 0), kRed);  // the frame does not see the targeted camera

  Texture2D tex(6, 6);
  RenderTexture::active = rt;
  // Part of the rectangle lies outside the target: only the overlap is copied.
  rs->ReadPixels(tex, {6, 2, 4, 4}, 1, 1);
  RenderTexture::active = nullptr;
  EXPECT_EQ(tex.GetPixel32(1, 1), kGreen);
  EXPECT_EQ(tex.GetPixel32(2, 2), kGreen);
  EXPECT_EQ(tex.GetPixel32(3, 1), (Color32{0, 0, 0, 0}));  // past the target's right edge
  EXPECT_EQ(tex.GetPixel32(1, 3), (Color32{0, 0, 0, 0}));  // past its top
  rs->ReadPixels(tex, {0, 0, 2, 2}, 4, 4);
  EXPECT_EQ(tex.GetPixel32(5, 5), kRed);

  // RenderCamera draws one camera on demand, into any target.
  auto other = std::make_shared<RenderTexture>(2, 2, 0);
  cam->backgroundColor = {0, 0, 1, 1};
  rs->RenderCamera(*cam, *other);
  RenderTexture::active = other;
  Texture2D small(2, 2);
  rs->ReadPixels(small, {0, 0, 2, 2}, 0, 0);
  RenderTexture::active = nullptr;
  EXPECT_EQ(small.GetPixel32(1, 1), kBlue);
}

TEST_F(RenderTest, AReadBackBetweenFramesChangesNothing) {
  // Drawing the same scene with and without a read-back in between gives the same pixels,
  // which stale shadowed state (framebuffer, scissor) would break.
  auto* canvas = MakeCanvas();
  auto* q = Quad(canvas, {2, 2, 20, 10}, kRed, 0);
  q->EnableRectClipping({4, 0, 18, 32});
  Quad(canvas, {10, 6, 30, 30}, Color32{0, 0, 255, 128}, 1, Tex(1, 1, {kWhite}));
  Frame();
  auto first = rs->ReadFrame();
  Texture2D t(4, 4);
  rs->ReadPixels(t, {0, 0, 4, 4}, 0, 0);
  Frame();
  EXPECT_EQ(rs->ReadFrame(), first);
}

TEST_F(RenderTest, FramePngIsWrittenWholeOrNotAtAll) {
  auto* canvas = MakeCanvas();
  Quad(canvas, {0, 0, 16, 32}, kRed, 0);
  Frame();
  TempDir dir;
  std::string path = (dir.path() / "shot.png").string();
  rs->SaveFramePng(path);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  DecodedImage img = DecodePng(bytes);
  ASSERT_EQ(img.width, kW);
  ASSERT_EQ(img.height, kH);
  // Rows come back bottom-up like the frame: pixel (0, 0) is the lower-left one, red.
  EXPECT_EQ(img.rgba[0], 255);
  EXPECT_EQ(img.rgba[(16) * 4], 0);

  std::string missing = (dir.path() / "no-such-folder" / "shot.png").string();
  EXPECT_THROW(rs->SaveFramePng(missing), RenderError);
  std::filesystem::create_directories(dir.path() / "locked");
  ::chmod((dir.path() / "locked").c_str(), 0500);
  std::string locked = (dir.path() / "locked" / "shot.png").string();
  if (::access((dir.path() / "locked").c_str(), W_OK) != 0) {  // root can write anyway
    try {
      rs->SaveFramePng(locked);
      ADD_FAILURE() << "writing into a read-only folder succeeded";
    } catch (const RenderError& e) {
      EXPECT_NE(std::string(e.what()).find(locked), std::string::npos);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "locked"));
  ::chmod((dir.path() / "locked").c_str(), 0700);
}

TEST(ImageCompare, ToleranceCountsChannelsAndShareOfPixels) {
  std::vector<uint8_t> a(4 * 4, 100), b(4 * 4, 100);
  b[0] = 104;   // pixel 0: off by 4 in red
  b[13] = 120;  // pixel 3: off by 20 in green
  struct Case {
    ImageTolerance tol;
    bool matches;
    int64_t differing;
  } cases[] = {
      {{0, 0.0}, false, 2}, {{4, 0.0}, false, 1}, {{4, 0.25}, true, 1}, {{20, 0.0}, true, 0}, {{3, 0.49}, false, 2},
  };
  for (const Case& c : cases) {
    auto r = CompareImages(a, 2, 2, b, 2, 2, c.tol);
    EXPECT_EQ(r.matches, c.matches) << c.tol.channel << " " << c.tol.share;
    EXPECT_EQ(r.differing, c.differing);
    EXPECT_EQ(r.worstChannel, 20);
  }
  EXPECT_FALSE(CompareImages(a, 2, 2, b, 4, 1, {255, 1}).matches);  // same bytes, other shape
  auto r = CompareImages(a, 2, 2, b, 2, 2, {4, 0});
  EXPECT_EQ(r.diff[12], 128);  // the pixel that differs is marked red in the diff picture
  EXPECT_EQ(r.diff[13], 0);
}

}  // namespace
