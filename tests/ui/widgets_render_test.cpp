// The cropper and greying drawn by the real renderer on the headless display: the pixels show
// what the materials they set make of an image.
#include "engine/assets/sprite.h"
#include "engine/render/render_fixture.h"
#include "engine/ui/graphic.h"
#include "ui/widgets/GrayWidgets.h"
#include "ui/widgets/UGUICutRect.h"
#include "ui/widgets/UiWidgetsComponents.h"

namespace {

using namespace rendertest;

class WidgetDrawTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    RegisterUiWidgetsComponents();
    rs->emptyColor = {0, 0, 0, 1};
  }
  // A centred node of that size under the canvas.
  SceneObject* Node(SceneObject* canvas, const char* name, Vector2 size) {
    auto o = SceneObject::Create(name, true);
    o->SetParent(canvas, false);
    o->rectTransform()->sizeDelta = size;
    return o.get();
  }
};

TEST_F(WidgetDrawTest, ACroppedImageShowsOnlyTheMiddleThatCoversItsFrame) {
  auto* canvas = MakeCanvas();
  // 10 x 5 texels, red on the left half and blue on the right, scaled to cover a 20 x 20 frame:
  // 40 x 20 around the centre (16, 16), of which x 6..26 is drawn.
  std::vector<Color32> px;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) px.push_back(x < 5 ? kRed : kBlue);
  auto tex = Tex(10, 5, px);
  tex->filterMode = FilterMode::Point;
  auto* raw = Node(canvas, "Photo", {10, 10})->AddComponent<RawImage>();
  raw->SetTexture(tex);
  auto* frame = Node(canvas, "Frame", {20, 20});
  auto* cut = Node(canvas, "Cutter", {0, 0})->AddComponent<UGUICutRect>();
  cut->to = Ref<SceneObject>(frame);
  cut->froms.emplace_back(raw->sceneObject());
  Draw();
  ASSERT_FLOAT_EQ(raw->rectTransform()->rect().width, 40);
  struct Case {
    int x, y;
    Color32 want;
  } cases[] = {
      {5, 16, kBlack}, {6, 16, kRed}, {15, 16, kRed}, {16, 16, kBlue}, {25, 16, kBlue}, {26, 16, kBlack},
      {16, 5, kBlack}, {16, 6, kBlue}, {16, 25, kBlue}, {16, 26, kBlack}, {0, 16, kBlack}, {31, 16, kBlack},
  };
  for (const auto& c : cases) EXPECT_EQ(At(c.x, c.y), c.want) << "at " << c.x << ", " << c.y;
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(WidgetDrawTest, AGreyGroupDrawsItsImagesInLumaAndBackInColour) {
  auto* canvas = MakeCanvas();
  auto* panel = Node(canvas, "Panel", {32, 32});
  auto* img = Node(panel, "Swatch", {32, 32})->AddComponent<Image>();
  img->color = {0.2f, 0.8f, 0.4f, 1};
  GrayGroup::SetGray(panel, true);
  Draw();
  // 0.299 × 0.2 + 0.587 × 0.8 + 0.114 × 0.4 = 0.5750 → 146.6 of 255.
  Color32 g = At(16, 16);
  EXPECT_EQ(g.r, g.g);
  EXPECT_EQ(g.g, g.b);
  EXPECT_NEAR(g.r, 147, 1);
  GrayGroup::SetGray(panel, false);
  Draw();
  Color32 c = At(16, 16);
  EXPECT_NEAR(c.r, 51, 1);
  EXPECT_NEAR(c.g, 204, 1);
  EXPECT_NEAR(c.b, 102, 1);
}

}  // namespace

namespace {

using namespace rendertest;

TEST_F(WidgetDrawTest, ASpriteFromAnAtlasIsCroppedAcrossItsOwnRectangle) {
  auto* canvas = MakeCanvas();
  // The sprite is the right half of a 20 x 5 atlas, itself red left and blue right: the cut
  // keeps its middle, as for a texture of its own, not a window into the whole atlas.
  std::vector<Color32> px;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x) px.push_back(x < 10 ? kGreen : (x < 15 ? kRed : kBlue));
  auto atlas = Tex(20, 5, px);
  atlas->filterMode = FilterMode::Point;
  auto* img = Node(canvas, "Icon", {10, 10})->AddComponent<Image>();
  img->SetSprite(std::make_shared<Sprite>(atlas, Rect{10, 0, 10, 5}));
  auto* frame = Node(canvas, "Frame", {20, 20});
  auto* cut = Node(canvas, "Cutter", {0, 0})->AddComponent<UGUICutRect>();
  cut->to = Ref<SceneObject>(frame);
  cut->froms.emplace_back(img->sceneObject());
  Draw();
  EXPECT_EQ(img->material->GetVector("_UvRect"), Vector4(0.5f, 0, 0.5f, 1));
  struct Case {
    int x;
    Color32 want;
  } cases[] = {{5, kBlack}, {6, kRed}, {15, kRed}, {16, kBlue}, {25, kBlue}, {26, kBlack}};
  for (const auto& c : cases) EXPECT_EQ(At(c.x, 16), c.want) << "at x " << c.x;
}

}  // namespace
