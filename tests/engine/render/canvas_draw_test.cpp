// Canvases on real GLES: pixel positions, draw order, batching counts, clipping, sampling modes
// and the two UI shaders.
#include "render_fixture.h"

namespace {

using namespace rendertest;

TEST_F(RenderTest, AQuadCoversExactlyItsPixelRectangle) {
  auto* canvas = MakeCanvas();
  Quad(canvas, {4, 8, 12, 20}, kRed, 0);
  Draw();
  // Pixel centres inside the rectangle are covered; the ones just outside are not.
  EXPECT_EQ(At(4, 8), kRed);
  EXPECT_EQ(At(11, 19), kRed);
  EXPECT_EQ(At(3, 8), kBlack);
  EXPECT_EQ(At(12, 8), kBlack);
  EXPECT_EQ(At(4, 7), kBlack);
  EXPECT_EQ(At(4, 20), kBlack);
  EXPECT_EQ(rs->frameStats().drawCalls, 1);
  EXPECT_EQ(rs->frameStats().triangles, 2);
}

TEST_F(RenderTest, DrawOrderFollowsDepthAndCanvasSortingOrder) {
  // The back canvas comes first in the scene but has the higher order, so it draws in front.
  auto* front = MakeCanvas(5);
  auto* back = MakeCanvas(0);
  Quad(back, {0, 0, 16, 16}, kBlue, 0);
  // Inside one canvas absoluteDepth decides, not the order of the children.
  Quad(back, {8, 8, 24, 24}, kGreen, 2);
  Quad(back, {4, 4, 20, 20}, kRed, 1);
  Quad(front, {14, 14, 18, 18}, kWhite, 0);
  Draw();
  EXPECT_EQ(At(2, 2), kBlue);
  EXPECT_EQ(At(6, 6), kRed);
  EXPECT_EQ(At(12, 12), kGreen);  // green (depth 2) over red (depth 1)
  EXPECT_EQ(At(15, 15), kWhite);  // the canvas with order 5 over everything
}

TEST_F(RenderTest, ADisabledCanvasHidesWhatItHoldsAndARendererOnTheCanvasObjectDraws) {
  auto* root = MakeCanvas();
  // A renderer beside the canvas on the root object itself, after it in the component list; its
  // mesh is local to the root's pivot, the frame's centre.
  auto* own = root->AddComponent<CanvasRenderer>();
  std::vector<UIVertex> v(4);
  const float x = -kW / 2.0f, y = -kH / 2.0f;
  v[0].position = {x, y, 0}, v[1].position = {x + 4, y, 0}, v[2].position = {x + 4, y + 4, 0}, v[3].position = {x, y + 4, 0};
  for (auto& x : v) x.color = kGreen;
  own->SetMesh(v, {0, 1, 2, 0, 2, 3});
  own->absoluteDepth = 0;
  Quad(root, {8, 0, 12, 4}, kRed, 1);
  auto nested = SceneObject::Create("Nested", true);
  nested->SetParent(root, false);
  auto* nrt = nested->rectTransform();
  nrt->anchorMin = nrt->pivot = {0, 0};
  nrt->anchorMax = {1, 1};
  nrt->sizeDelta = {0, 0};
  auto* inner = nested->AddComponent<Canvas>();
  Quad(nested.get(), {16, 0, 20, 4}, kBlue, 2);
  Draw();
  EXPECT_EQ(At(1, 1), kGreen);
  EXPECT_EQ(At(9, 1), kRed);
  EXPECT_EQ(At(17, 1), kBlue);

  inner->SetEnabled(false);
  Draw();
  EXPECT_EQ(At(17, 1), kBlack) << "the nested canvas is off";
  EXPECT_EQ(At(9, 1), kRed) << "its parent still draws";

  inner->SetEnabled(true);
  root->GetComponent<Canvas>()->SetEnabled(false);
  Draw();
  EXPECT_EQ(At(1, 1), kBlack) << "the root canvas is off: nothing under it draws";
  EXPECT_EQ(At(9, 1), kBlack);
  EXPECT_EQ(At(17, 1), kBlack);
}

TEST_F(RenderTest, NeighboursWithTheSameStateShareADrawCall) {
  auto texA = Tex(1, 1, {kRed});
  auto texB = Tex(1, 1, {kBlue});
  auto gray = Mat("Custom/UI-Gray");
  auto gray2 = Mat("Custom/UI-Gray");
  struct Item {
    std::shared_ptr<Texture2D> tex;
    std::shared_ptr<Material> mat;
    bool clip;
  };
  struct Case {
    const char* what;
    std::vector<Item> items;
    int drawCalls;
  } cases[] = {
      {"same texture", {{texA, nullptr, false}, {texA, nullptr, false}, {texA, nullptr, false}}, 1},
      {"untextured quads stay in one batch", {{nullptr, nullptr, false}, {nullptr, nullptr, false}}, 1},
      {"a change in between is not reordered away", {{texA, nullptr, false}, {texB, nullptr, false}, {texA, nullptr, false}}, 3},
      {"two runs", {{texA, nullptr, false}, {texA, nullptr, false}, {texB, nullptr, false}, {texB, nullptr, false}}, 2},
      {"material change breaks", {{texA, nullptr, false}, {texA, gray, false}, {texA, gray, false}}, 2},
      {"another material instance breaks", {{texA, gray, false}, {texA, gray2, false}}, 2},
      {"clip change breaks", {{texA, nullptr, false}, {texA, nullptr, true}, {texA, nullptr, true}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* canvas = MakeCanvas();
    int depth = 0;
    for (const Item& it : c.items) {
      auto* q = Quad(canvas, {float(depth), 0, float(depth) + 2, 2}, kWhite, depth, it.tex, it.mat);
      q->tint = {1, 1, 1, depth % 2 ? 0.5f : 1.0f};  // tints are baked into vertices: no break
      if (it.clip) q->EnableRectClipping({0, 0, 30, 30});
      ++depth;
    }
    Frame();
    EXPECT_EQ(rs->frameStats().drawCalls, c.drawCalls);
    canvas->SetActive(false);
  }
}

TEST_F(RenderTest, RectClippingCutsAtTheClipRectangle) {
  auto* canvas = MakeCanvas();
  auto* q = Quad(canvas, {0, 0, 32, 32}, kRed, 0);
  q->EnableRectClipping({8, 4, 16, 28});
  auto* hidden = Quad(canvas, {0, 0, 4, 4}, kGreen, 1);
  hidden->cull = true;
  Draw();
  EXPECT_EQ(At(8, 4), kRed);
  EXPECT_EQ(At(15, 27), kRed);
  EXPECT_EQ(At(7, 10), kBlack);
  EXPECT_EQ(At(16, 10), kBlack);
  EXPECT_EQ(At(10, 28), kBlack);
  EXPECT_EQ(At(1, 1), kBlack);  // culled renderers draw nothing
}

TEST_F(RenderTest, FilterAndWrapModesChangeSampling) {
  auto canvas = MakeCanvas();
  // Two texels, red then blue, stretched over 16 pixels, and repeated twice over 16 more.
  auto point = Tex(2, 1, {kRed, kBlue});
  point->filterMode = FilterMode::Point;
  auto linear = Tex(2, 1, {kRed, kBlue});
  auto repeat = Tex(2, 1, {kRed, kBlue});
  repeat->filterMode = FilterMode::Point;
  repeat->wrapMode = TextureWrapMode::Repeat;
  auto clamp = Tex(2, 1, {kRed, kBlue});
  clamp->filterMode = FilterMode::Point;
  Quad(canvas, {0, 0, 16, 4}, kWhite, 0, point);
  Quad(canvas, {0, 4, 16, 8}, kWhite, 1, linear);
  Quad(canvas, {0, 8, 16, 12}, kWhite, 2, repeat, nullptr, {0, 0, 2, 1});
  Quad(canvas, {0, 12, 16, 16}, kWhite, 3, clamp, nullptr, {0, 0, 2, 1});
  Draw();
  EXPECT_EQ(At(7, 1), kRed);
  EXPECT_EQ(At(8, 1), kBlue);
  Color32 mid = At(8, 5);  // bilinear blends the two texels near the middle
  EXPECT_GT(mid.r, 60);
  EXPECT_GT(mid.b, 60);
  EXPECT_EQ(At(1, 9), kRed);
  EXPECT_EQ(At(5, 9), kBlue);
  EXPECT_EQ(At(9, 9), kRed);  // repeated
  EXPECT_EQ(At(13, 9), kBlue);
  EXPECT_EQ(At(9, 13), kBlue);  // clamped to the edge texel
  EXPECT_EQ(At(13, 13), kBlue);
}

TEST_F(RenderTest, CullRectAndGrayShadersDrawWhatTheirNamesSay) {
  auto* canvas = MakeCanvas();
  // A 20 x 10 graphic whose cull rectangle keeps x 5..15 of its own size and its whole height.
  auto cull = Mat("UI/CullRect");
  cull->SetFloat("_OriWigth", 20);
  cull->SetFloat("_OriHigh", 10);
  cull->SetVector("_CullRect", {5, 15, 0, 10});
  Quad(canvas, {0, 0, 20, 10}, kRed, 0, nullptr, cull);
  Quad(canvas, {0, 16, 8, 24}, Color32{255, 0, 0, 255}, 1, nullptr, Mat("Custom/UI-Gray"));
  Quad(canvas, {8, 16, 16, 24}, Color32{0, 0, 255, 128}, 2, nullptr, Mat("Custom/UI-Gray"));
  Draw();
  EXPECT_EQ(At(4, 5), kBlack);
  EXPECT_EQ(At(5, 5), kRed);
  EXPECT_EQ(At(14, 5), kRed);
  EXPECT_EQ(At(15, 5), kBlack);
  // Luma of pure red; alpha is kept, so half-transparent blue greys at half strength.
  EXPECT_EQ(At(2, 20), (Color32{76, 76, 76, 255}));
  Color32 b = At(10, 20);
  EXPECT_EQ(b.r, b.g);
  EXPECT_EQ(b.g, b.b);
  EXPECT_NEAR(b.r, 15, 1);
}

TEST_F(RenderTest, TheFlowlightBandSitsWhereItsTimeAndSpeedPutIt) {
  auto* canvas = MakeCanvas();
  auto flow = Mat("UI/Flowlight");
  flow->SetColor("_FlowlightColor", {1, 1, 0, 1});
  flow->SetFloat("_Power", 0.55f);
  flow->SetFloat("_MoveSpeed", 5);
  flow->SetFloat("_LargeWidth", 0.003f);
  flow->SetFloat("_LittleWidth", 0.0003f);
  flow->SetFloat("_SkewRadio", 0);
  flow->SetFloat("_Lengthlitandlar", 0.1f);
  flow->SetFloat("_WidthRate", 1);
  flow->SetFloat("_HeightRate", 1);
  // centre = (time × speed × 0.2) mod (1 + skew + 2 × length) − length: 0.5 at time 0.6.
  flow->SetFloat("_MoveTime", 0.6f);
  Quad(canvas, {0, 0, 32, 8}, Color32{100, 100, 100, 255}, 0, nullptr, flow);
  Draw();
  Color32 mid = At(16, 4), edge = At(1, 4);
  EXPECT_GT(mid.r, 200);
  EXPECT_EQ(mid.r, mid.g);
  EXPECT_EQ(mid.b, 100);
  EXPECT_EQ(edge, (Color32{100, 100, 100, 255}));
  flow->SetFloat("_MoveTime", 0.0f);  // the band starts left of the sprite
  Draw();
  EXPECT_EQ(At(16, 4), (Color32{100, 100, 100, 255}));
}

TEST_F(RenderTest, BadInputDrawsTheRestAndWarnsOnce) {
  auto* canvas = MakeCanvas();
  auto unknown = Mat("Nope/NotAShader");
  Quad(canvas, {0, 0, 4, 4}, kRed, 0, nullptr, unknown);
  Quad(canvas, {4, 0, 8, 4}, kGreen, 1, std::make_shared<Texture2D>(0, 0));
  auto* nan = Quad(canvas, {8, 0, 12, 4}, kBlue, 2);
  nan->transform()->localScale.x = std::nanf("");
  auto* broken = Quad(canvas, {12, 0, 16, 4}, kBlue, 3);
  std::vector<UIVertex> v(3);
  broken->SetMesh(v, {0, 1, 7});
  Draw();
  Draw();
  EXPECT_EQ(At(1, 1), kRed);    // unknown shader: the UI default
  EXPECT_EQ(At(5, 1), kGreen);  // 0 x 0 texture: white
  EXPECT_EQ(At(9, 1), kBlack);
  EXPECT_EQ(At(13, 1), kBlack);
  EXPECT_EQ(CountMessages("Nope/NotAShader"), 1);
  EXPECT_EQ(CountMessages("0x0"), 1);
  EXPECT_EQ(CountMessages("not finite"), 1);
  EXPECT_EQ(CountMessages("indices outside"), 1);
}

TEST_F(RenderTest, TexturesAboveTheGpuLimitAreDrawnDownscaled) {
  // llvmpipe takes 16384 texels a side, as much as a texture may hold: a lower limit stands in
  // for a phone's GPU.
  rs->textureSizeLimit = 4;
  auto* canvas = MakeCanvas();
  std::vector<Color32> px;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x) px.push_back(x < 8 ? kGreen : kBlue);
  auto t = Tex(16, 2, px);
  t->filterMode = FilterMode::Point;
  Quad(canvas, {0, 0, 16, 8}, kWhite, 0, t);
  Draw();
  Draw();
  EXPECT_EQ(At(2, 4), kGreen);
  EXPECT_EQ(At(13, 4), kBlue);
  EXPECT_EQ(CountMessages("above the limit of 4; drawing it downscaled to 4x1"), 1);
}

TEST_F(RenderTest, GpuCopiesOfDestroyedTexturesGoAtTheEndOfTheFrame) {
  auto* canvas = MakeCanvas();
  auto t = Tex(2, 2, {kRed, kRed, kRed, kRed});
  auto* q = Quad(canvas, {0, 0, 4, 4}, kWhite, 0, t);
  auto rt = std::make_shared<RenderTexture>(4, 4);
  Frame();
  rs->ReadPixels(*t, {0, 0, 1, 1}, 0, 0);  // any use keeps nothing extra alive
  RenderTexture::active = rt;
  rs->ReadPixels(*t, {0, 0, 1, 1}, 0, 0);
  RenderTexture::active = nullptr;
  Frame();
  int before = rs->gl().liveTextureCount();
  q->texture = nullptr;
  t->DestroyNow();  // destroyed while a handle is still held
  rt.reset();       // released
  Frame();
  EXPECT_EQ(rs->gl().liveTextureCount(), before - 2);
}

TEST_F(RenderTest, KeptMeshesFollowTheirTransformTintAndNewMeshes) {
  auto* canvas = MakeCanvas();
  // The UI places rectangle transforms from their anchored positions.
  auto group = SceneObject::Create("Group", true);
  group->SetParent(canvas, false);
  group->rectTransform()->anchorMin = group->rectTransform()->anchorMax = group->rectTransform()->pivot = {0, 0};
  objects.push_back(group);
  auto* q = Quad(group.get(), {0, 0, 4, 4}, kWhite, 0);
  Draw();
  EXPECT_EQ(At(1, 1), kWhite);
  q->sceneObject()->rectTransform()->anchoredPosition = {10, 0};
  Draw();
  EXPECT_EQ(At(1, 1), kBlack);
  EXPECT_EQ(At(11, 1), kWhite);
  q->tint = {1, 0, 0, 1};
  Draw();
  EXPECT_EQ(At(11, 1), kRed);
  group->rectTransform()->anchoredPosition = {0, 10};  // a parent moving moves it too
  Draw();
  EXPECT_EQ(At(11, 11), kRed);
  std::vector<UIVertex> v(q->vertices().begin(), q->vertices().end());
  for (auto& x : v) x.color = kGreen;
  q->SetMesh(v, {0, 1, 2, 0, 2, 3});
  q->tint = {1, 1, 1, 1};
  Draw();
  EXPECT_EQ(At(11, 11), kGreen);
  q->SetMesh(v, {0, 1, 9});  // a broken rebuild stops drawing, and a good one draws again
  Draw();
  EXPECT_EQ(At(11, 11), kBlack);
  q->SetMesh(v, {0, 1, 2, 0, 2, 3});
  Draw();
  EXPECT_EQ(At(11, 11), kGreen);
}

TEST_F(RenderTest, TexturesReuploadOnlyWhenApplied) {
  auto* canvas = MakeCanvas();
  auto t = Tex(1, 1, {kRed});
  Quad(canvas, {0, 0, 4, 4}, kWhite, 0, t);
  Draw();
  EXPECT_EQ(At(1, 1), kRed);
  t->SetPixel(0, 0, kBlue);
  Draw();
  EXPECT_EQ(At(1, 1), kRed);  // not applied yet
  t->Apply();
  Draw();
  EXPECT_EQ(At(1, 1), kBlue);
}

}  // namespace
