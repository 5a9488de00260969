// The light sweep: where the sprite lies in its texture, the values pushed into the material,
// when the material is on the image, and the band the shader draws from those values.
#include <gtest/gtest.h>

#include "engine/assets/sprite.h"
#include "engine/render/render_fixture.h"
#include "engine/ui/graphic.h"
#include "visuals/motion/Flowlight.h"
#include "visuals/motion/MotionComponents.h"

namespace {

using namespace rendertest;

// A 64 × 32 texture: its left half black, its right half grey; the sprite is the right half,
// shown over the whole 32 × 32 frame.
class FlowlightTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    RegisterMotionComponents();
    canvas = MakeCanvas();
    std::vector<Color32> px(64 * 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) px[y * 64 + x] = x < 32 ? Color32{0, 0, 0, 255} : Color32{100, 100, 100, 255};
    texture = Tex(64, 32, px);
    sprite = std::make_shared<Sprite>(texture, Rect{32, 0, 32, 32});
    image = MakeImage(sprite);
  }
  Image* MakeImage(std::shared_ptr<Sprite> s) {
    auto o = SceneObject::Create("Shine", true);
    o->SetParent(canvas, false);
    auto* rt = o->rectTransform();
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->sizeDelta = {kW, kH};
    auto* img = o->AddComponent<Image>();
    img->SetSprite(std::move(s));
    objects.push_back(o);
    return img;
  }
  // The column the band's centre falls on, from what the component pushed (skew 0).
  float BandColumn(const Flowlight& f) const {
    float centre = f.moveTime * f.speed * 0.2f - f.length;
    return centre * kW;
  }
  SceneObject* canvas = nullptr;
  std::shared_ptr<Texture2D> texture;
  std::shared_ptr<Sprite> sprite;
  Image* image = nullptr;
};

TEST_F(FlowlightTest, OnWakeItFindsTheSpriteInItsTextureAndLeavesTheImageAlone) {
  auto atlas = std::make_shared<Texture2D>(256, 128);
  auto* img = MakeImage(std::make_shared<Sprite>(atlas, Rect{64, 32, 128, 16}));
  auto* f = img->sceneObject()->AddComponent<Flowlight>();
  EXPECT_FLOAT_EQ(f->widthRate, 0.5f);
  EXPECT_FLOAT_EQ(f->heightRate, 0.125f);
  EXPECT_FLOAT_EQ(f->xOffsetRate, 0.25f);
  EXPECT_FLOAT_EQ(f->yOffsetRate, 0.25f);
  ASSERT_NE(f->material(), nullptr);
  EXPECT_EQ(f->material()->shader()->Name(), "UI/Flowlight");
  EXPECT_EQ(img->material, nullptr);

  // Not an image: no material, no rates, and a sweep does nothing harmful.
  auto raw = SceneObject::Create("Raw", true);
  raw->SetParent(canvas, false);
  raw->AddComponent<RawImage>();
  auto* g = raw->AddComponent<Flowlight>();
  EXPECT_EQ(g->material(), nullptr);
  EXPECT_EQ(g->widthRate, 1);
  g->OnWaitAnim(0.1f);
  Frame();
  objects.push_back(raw);
}

TEST_F(FlowlightTest, PushingParametersClampsSkewAndLength) {
  auto* f = image->sceneObject()->AddComponent<Flowlight>();
  struct Case {
    float skew, length, wantSkew, wantLength;
  } cases[] = {{-0.5f, -1, 0, 0}, {0.3f, 0.25f, 0.3f, 0.25f}, {1.5f, 0.7f, 1, 0.5f}, {1, 0.5f, 1, 0.5f}};
  for (const auto& c : cases) {
    f->skewRadio = c.skew;
    f->length = c.length;
    f->SetShader();
    EXPECT_EQ(f->skewRadio, c.wantSkew);
    EXPECT_EQ(f->length, c.wantLength);
    EXPECT_EQ(f->material()->GetFloat("_SkewRadio"), c.wantSkew);
    EXPECT_EQ(f->material()->GetFloat("_Lengthlitandlar"), c.wantLength);
  }
  const Material& m = *f->material();
  EXPECT_EQ(m.GetColor("_FlowlightColor"), (Color{1, 0.92f, 0.016f, 1}));
  EXPECT_FLOAT_EQ(m.GetFloat("_Power"), 0.55f);
  EXPECT_FLOAT_EQ(m.GetFloat("_MoveSpeed"), 5);
  EXPECT_FLOAT_EQ(m.GetFloat("_LargeWidth"), 0.003f);
  EXPECT_FLOAT_EQ(m.GetFloat("_LittleWidth"), 0.0003f);
  EXPECT_FLOAT_EQ(m.GetFloat("_WidthRate"), 0.5f);
  EXPECT_FLOAT_EQ(m.GetFloat("_HeightRate"), 1);
  EXPECT_FLOAT_EQ(m.GetFloat("_XOffset"), 0.5f);
  EXPECT_FLOAT_EQ(m.GetFloat("_YOffset"), 0);
}

TEST_F(FlowlightTest, ASweepWearsTheMaterialOnlyWhileItRuns) {
  auto* f = image->sceneObject()->AddComponent<Flowlight>();
  Frame();
  // Zero seconds: on and off again inside the call.
  int version = image->dirtyVersion;
  f->OnWaitAnim(0);
  EXPECT_EQ(image->material, nullptr);
  EXPECT_EQ(image->dirtyVersion, version + 2) << "put on and taken off";
  EXPECT_EQ(f->moveTime, 0);
  EXPECT_FALSE(f->sweeping());

  f->OnWaitAnim(0.5f);
  EXPECT_EQ(image->material, f->material());
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_NEAR(f->moveTime, 11 / 60.0f, 1e-4);  // the first frame's time is added at the start
  EXPECT_FLOAT_EQ(f->material()->GetFloat("_MoveTime"), f->moveTime);
  // Asking again restarts the sweep from 0.
  f->OnWaitAnim(0.5f);
  EXPECT_NEAR(f->moveTime, 1 / 60.0f, 1e-4);
  for (int i = 0; i < 28; ++i) Frame();
  EXPECT_EQ(image->material, f->material());
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(image->material, nullptr);
  EXPECT_GE(f->moveTime, 0.5f);

  // Disabling takes it off at once and stops the sweep.
  f->OnWaitAnim(2);
  f->SetEnabled(false);
  EXPECT_EQ(image->material, nullptr);
  EXPECT_FALSE(f->sweeping());
}

TEST_F(FlowlightTest, TheShaderDrawsTheBandWhereThePushedValuesPutItInsideTheSprite) {
  auto* f = image->sceneObject()->AddComponent<Flowlight>();
  f->skewRadio = 0;  // an upright band: one column for all rows
  Draw();
  EXPECT_EQ(At(16, 16), (Color32{100, 100, 100, 255})) << "the sprite's own half of the texture";

  f->OnWaitAnim(3);
  std::vector<float> columns;
  for (int i = 0; i < 90 && columns.size() < 2; ++i) {
    Draw();
    float c = BandColumn(*f);
    if ((columns.empty() && c >= 10) || (!columns.empty() && c >= 22)) {
      columns.push_back(c);
      int x = static_cast<int>(c);
      SCOPED_TRACE(x);
      Color32 lit = At(x, 8), far = At(x < 16 ? 30 : 2, 8);
      EXPECT_GT(lit.r, 200);  // grey plus the yellow band
      EXPECT_GT(lit.g, 190);
      EXPECT_LT(lit.b, 130);
      EXPECT_EQ(far, (Color32{100, 100, 100, 255})) << "far from the band";
      EXPECT_EQ(At(x, 24), lit) << "upright";
    }
  }
  ASSERT_EQ(columns.size(), 2u);
  for (int i = 0; i < 200 && f->sweeping(); ++i) Frame();
  Draw();
  EXPECT_EQ(At(16, 16), (Color32{100, 100, 100, 255})) << "the material is off after the sweep";
}

}  // namespace
