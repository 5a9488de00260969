// The shader registry's errors, and small scenes compared with reviewed golden images.
#include "engine/render/renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "render_fixture.h"

namespace {

using namespace rendertest;

TEST_F(RenderTest, ACompileErrorNamesTheShaderAndLineAndFallsBack) {
  rs->shaders().Register("Test/Broken", "\nvoid main() {\n  o_color = vec4(1.0) * undefinedThing;\n}\n");
  auto* canvas = MakeCanvas();
  Quad(canvas, {0, 0, 4, 4}, kGreen, 0, nullptr, Mat("Test/Broken"));
  Draw();
  Draw();
  EXPECT_EQ(At(1, 1), kGreen);  // drawn with the UI default instead
  ASSERT_EQ(CountMessages("Test/Broken"), 1);
  // The fragment stage starts with a shared header of 7 lines: the error sits on line 10.
  EXPECT_EQ(CountMessages("fragment stage) line 10"), 1) << messages.front();
}

// Goldens: 64 x 64, straight from llvmpipe; scripts/update-goldens remakes them.
class GoldenTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    rs->SetFrameSize(64, 64);
  }
  // Channel slack 2 for rounding differences between Mesa versions; no pixel may exceed it.
  static constexpr ImageTolerance kTol{2, 0.0};
};

TEST_F(GoldenTest, ImagesSlicedAndMaskedAndShaded) {
  rs->emptyColor = {0.1f, 0.1f, 0.15f, 1};
  auto* canvas = MakeCanvas();
  // A 4 x 4 checker image, point-sampled.
  std::vector<Color32> checker;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) checker.push_back((x + y) % 2 ? Color32{250, 200, 40, 255} : Color32{40, 120, 220, 255});
  auto tex = Tex(4, 4, checker);
  tex->filterMode = FilterMode::Point;
  Quad(canvas, {4, 40, 28, 60}, kWhite, 0, tex);
  // A nine-sliced frame: corners keep their texels, edges and centre stretch.
  auto frame = Tex(3, 3, {kRed, kGreen, kRed, kGreen, kWhite, kGreen, kRed, kGreen, kRed});
  frame->filterMode = FilterMode::Point;
  float xs[4] = {36, 40, 56, 60}, ys[4] = {36, 40, 56, 60};
  float us[4] = {0, 1 / 3.f, 2 / 3.f, 1};
  int depth = 1;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      Quad(canvas, {xs[i], ys[j], xs[i + 1], ys[j + 1]}, kWhite, depth++, frame, nullptr, {us[i], us[j], us[i + 1], us[j + 1]});
  // A masked list: five rows, clipped to a window that cuts the first and last.
  for (int r = 0; r < 5; ++r) {
    auto* row = Quad(canvas, {4, 2.0f + r * 7, 28, 7.0f + r * 7}, Color32{uint8_t(60 * r), 200, uint8_t(255 - 50 * r), 255}, 20 + r);
    row->EnableRectClipping({4, 6, 28, 30});
  }
  // The two UI shaders and a half-transparent tint.
  auto gray = Mat("Custom/UI-Gray");
  Quad(canvas, {36, 4, 48, 30}, kWhite, 30, tex, gray);
  auto cull = Mat("UI/CullRect");
  cull->SetFloat("_OriWigth", 12);
  cull->SetFloat("_OriHigh", 26);
  cull->SetVector("_CullRect", {2, 10, 4, 22});
  Quad(canvas, {48, 4, 60, 30}, kWhite, 31, tex, cull);
  auto* glass = Quad(canvas, {20, 20, 44, 44}, Color32{255, 255, 255, 255}, 40);
  glass->tint = {1, 0.5f, 0.5f, 0.5f};
  Draw();
  EXPECT_TRUE(MatchesGolden(pixels, 64, 64, "ui_scene", kTol));
}

TEST_F(GoldenTest, LitSkinnedMeshThroughAPerspectiveCamera) {
  auto camObj = SceneObject::Create("Camera");
  objects.push_back(camObj);
  camObj->transform()->localPosition = {0, 1, -6};
  auto* cam = camObj->AddComponent<Camera>();
  cam->backgroundColor = {0.2f, 0.2f, 0.25f, 1};
  // A bent strip of four quads: the upper two follow a rotated bone.
  auto root = SceneObject::Create("Root");
  objects.push_back(root);
  auto bone = SceneObject::Create("Upper");
  bone->SetParent(root.get());
  bone->transform()->localPosition = {0, 1, 0};
  bone->transform()->localRotation = glm::angleAxis(glm::radians(35.0f), Vector3(0, 0, 1));
  auto mesh = std::make_shared<Mesh>("strip");
  std::vector<Vector3> v, n;
  std::vector<BoneWeight> w;
  for (int row = 0; row <= 4; ++row)
    for (int col = 0; col < 2; ++col) {
      v.push_back({col ? 0.5f : -0.5f, row * 0.5f, 0});
      n.push_back({0, 0, -1});
      BoneWeight bw;
      bw.boneIndex = {0, 1, 0, 0};
      float up = std::clamp((row - 1) / 2.0f, 0.0f, 1.0f);
      bw.weight = {1 - up, up, 0, 0};
      w.push_back(bw);
    }
  mesh->SetVertices(v);
  mesh->SetNormals(n);
  std::vector<uint32_t> tri;
  for (uint32_t row = 0; row < 4; ++row) {
    uint32_t a = row * 2;
    tri.insert(tri.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
  }
  mesh->SetTriangles(0, tri);
  mesh->SetBoneWeights(w);
  mesh->SetBindposes({Matrix4x4(1.0f), glm::inverse(glm::translate(Matrix4x4(1.0f), Vector3(0, 1, 0)))});
  auto* smr = root->AddComponent<SkinnedMeshRenderer>();
  smr->sharedMesh = mesh;
  smr->bones = {Ref<Transform>(root->transform()), Ref<Transform>(bone->transform())};
  auto mat = Mat("Lit/Simple");
  mat->SetColor({0.9f, 0.6f, 0.3f, 1});
  smr->SetSharedMaterial(mat);
  rs->lightDirection = {0.4f, -0.3f, 1};
  Draw();
  EXPECT_TRUE(MatchesGolden(pixels, 64, 64, "skinned_mesh", kTol));
}

}  // namespace

namespace {

using namespace rendertest;

TEST_F(GoldenTest, ACameraCanvasOverATexturedMeshInAViewport) {
  rs->emptyColor = {0.05f, 0.05f, 0.05f, 1};
  auto camObj = SceneObject::Create("Camera");
  objects.push_back(camObj);
  camObj->transform()->localPosition = {0, 0, -5};
  auto* cam = camObj->AddComponent<Camera>();
  cam->backgroundColor = {0.3f, 0.5f, 0.3f, 1};
  cam->rect = {0.125f, 0.125f, 0.75f, 0.75f};  // 48 x 48 pixels from (8, 8)
  // A textured square turned 30 degrees, seen in perspective.
  auto sqObj = SceneObject::Create("Square");
  objects.push_back(sqObj);
  sqObj->transform()->localRotation = glm::angleAxis(glm::radians(30.0f), Vector3(0, 1, 0)) *
                                      glm::angleAxis(glm::radians(20.0f), Vector3(0, 0, 1));
  auto mesh = std::make_shared<Mesh>("square");
  mesh->SetVertices({{-1.5f, -1.5f, 0}, {1.5f, -1.5f, 0}, {1.5f, 1.5f, 0}, {-1.5f, 1.5f, 0}});
  mesh->SetUVs(0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  mesh->SetTriangles(0, {0, 1, 2, 0, 2, 3});
  sqObj->AddComponent<MeshFilter>()->sharedMesh = mesh;
  auto tex = Tex(2, 2, {kRed, kWhite, kWhite, kBlue});
  tex->filterMode = FilterMode::Point;
  auto mat = Mat("Unlit/Texture");
  mat->SetTexture("_MainTex", tex);
  sqObj->AddComponent<MeshRenderer>()->SetSharedMaterial(mat);
  // The camera's canvas: a bar along its bottom and a clipped badge in its corner.
  auto* canvasObj = MakeCanvas(0, RenderMode::ScreenSpaceCamera);
  canvasObj->GetComponent<Canvas>()->worldCamera = Ref<Component>(cam);
  // The canvas covers the 64 x 64 screen, fitted into the 48 x 48 viewport.
  Quad(canvasObj, {0, 0, 64, 8}, Color32{20, 20, 60, 220}, 0);
  auto* badge = Quad(canvasObj, {48, 48, 72, 72}, Color32{250, 210, 0, 255}, 1);
  badge->EnableRectClipping({0, 0, 60, 60});
  Draw();
  EXPECT_TRUE(MatchesGolden(pixels, 64, 64, "camera_canvas", kTol));
}

}  // namespace

namespace {

using namespace rendertest;

// An 8 x 8 texture of distinct colours, point-sampled, for the two UI shaders' goldens.
std::vector<Color32> Swatches() {
  std::vector<Color32> px;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) px.push_back({uint8_t(x * 36), uint8_t(y * 36), uint8_t(255 - (x + y) * 18), 255});
  return px;
}

TEST_F(GoldenTest, TheGrayShaderDrawsEachTexelAsItsLuma) {
  auto tex = Tex(8, 8, Swatches());
  tex->filterMode = FilterMode::Point;
  auto* canvas = MakeCanvas();
  Quad(canvas, {0, 0, 64, 64}, kWhite, 0, tex, Mat("Custom/UI-Gray"));
  Draw();
  EXPECT_TRUE(MatchesGolden(pixels, 64, 64, "ui_gray", kTol));
  // Y = 0.299 R + 0.587 G + 0.114 B of every texel, at its 8 x 8 block's centre.
  const auto src = Swatches();
  for (int ty = 0; ty < 8; ++ty)
    for (int tx = 0; tx < 8; ++tx) {
      const Color32 s = src[static_cast<size_t>(ty * 8 + tx)];
      const double y = 0.299 * s.r + 0.587 * s.g + 0.114 * s.b;
      const Color32 p = At(tx * 8 + 4, ty * 8 + 4);
      EXPECT_EQ(p.r, p.g) << tx << "," << ty;
      EXPECT_EQ(p.g, p.b) << tx << "," << ty;
      EXPECT_NEAR(p.r, y, 1.0) << tx << "," << ty;
      EXPECT_EQ(p.a, 255);
    }
}

TEST_F(GoldenTest, TheCullRectShaderDrawsOnlyInsideItsRectangle) {
  rs->emptyColor = {0, 0, 0, 1};
  auto tex = Tex(8, 8, Swatches());
  tex->filterMode = FilterMode::Point;
  auto* canvas = MakeCanvas();
  // A 48 x 40 graphic at (8, 12) that keeps x 6..30 and y 10..34 of its own size: frame pixels
  // x 14..37 and y 22..45.
  auto cull = Mat("UI/CullRect");
  cull->SetFloat("_OriWigth", 48);
  cull->SetFloat("_OriHigh", 40);
  cull->SetVector("_CullRect", {6, 30, 10, 34});
  Quad(canvas, {8, 12, 56, 52}, kWhite, 0, tex, cull);
  Draw();
  EXPECT_TRUE(MatchesGolden(pixels, 64, 64, "ui_cullrect", kTol));
  const auto src = Swatches();
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 14 && x <= 37 && y >= 22 && y <= 45;
      // The texel under the pixel's centre: 6 x 5 frame pixels a texel.
      const Color32 want = inside ? src[static_cast<size_t>((y - 12) / 5 * 8 + (x - 8) / 6)] : kBlack;
      const Color32 got = At(x, y);
      if (got != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
