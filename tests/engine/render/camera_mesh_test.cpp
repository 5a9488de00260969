// Cameras and mesh renderers on real GLES: clearing, viewports, depth order, layer masks, the
// conversions, visibility callbacks, CPU skinning and blend shapes.
#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_json.h"
#include "render_fixture.h"

namespace {

using namespace rendertest;

class CameraTest : public RenderTest {
 protected:
  Camera* MakeCamera(Color bg, float depth = 0) {
    auto o = SceneObject::Create("Camera");
    o->transform()->localPosition = {0, 0, -10};
    auto* c = o->AddComponent<Camera>();
    c->backgroundColor = bg;
    c->depth = depth;
    objects.push_back(o);
    return c;
  }
  // A unit square (x, y in -0.5..0.5) facing the camera, in one colour.
  MeshRenderer* MakeSquare(Vector3 at, Color color, float size = 1) {
    auto o = SceneObject::Create("Square");
    o->transform()->localPosition = at;
    o->transform()->localScale = {size, size, size};
    auto mesh = std::make_shared<Mesh>("square");
    mesh->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
    mesh->SetTriangles(0, {0, 1, 2, 0, 2, 3});
    o->AddComponent<MeshFilter>()->sharedMesh = mesh;
    auto* r = o->AddComponent<MeshRenderer>();
    auto mat = Mat("Unlit/Color");
    mat->SetColor(color);
    r->SetSharedMaterial(mat);
    objects.push_back(o);
    meshes.push_back(mesh);
    return r;
  }
  std::vector<std::shared_ptr<Mesh>> meshes;
};

TEST_F(CameraTest, ClearFlagsViewportsAndDepthOrder) {
  auto* full = MakeCamera({0, 0, 1, 1}, 0);
  auto* left = MakeCamera({1, 0, 0, 1}, 1);
  left->rect = {0, 0, 0.5f, 1};
  auto* none = MakeCamera({0, 1, 0, 1}, 2);
  none->clearFlags = CameraClearFlags::Nothing;
  Draw();
  EXPECT_EQ(At(5, 5), kRed);     // the later camera's half
  EXPECT_EQ(At(20, 5), kBlue);   // the first camera shows through elsewhere
  EXPECT_EQ(At(31, 31), kBlue);  // "nothing" keeps what was there
  left->depth = -1;              // now the full camera clears over it
  Draw();
  EXPECT_EQ(At(5, 5), kBlue);
  (void)full;
}

TEST_F(CameraTest, MeshesDrawWhereTheConversionsSayAndObeyTheLayerMask) {
  auto* cam = MakeCamera({0, 0, 0, 1});
  cam->orthographic = true;
  cam->orthographicSize = 8;  // 16 world units over 32 pixels
  auto* sq = MakeSquare({2, 3, 0}, {1, 0, 0, 1}, 4);
  Draw();
  Vector3 s = cam->WorldToScreenPoint({2, 3, 0});
  EXPECT_NEAR(s.x, 20, 1e-4);
  EXPECT_NEAR(s.y, 22, 1e-4);
  EXPECT_NEAR(s.z, 10, 1e-4);
  EXPECT_EQ(At(20, 22), kRed);
  EXPECT_EQ(At(16, 18), kRed);  // corner (0, 1) → pixel 16, 18
  EXPECT_EQ(At(15, 18), kBlack);
  EXPECT_EQ(At(24, 26), kBlack);
  sq->sceneObject()->SetLayer(5);
  cam->cullingMask = ~(1 << 5);
  Draw();
  EXPECT_EQ(At(20, 22), kBlack);
}

TEST_F(CameraTest, OverlayCanvasesDrawOverEveryCameraWhateverTheirOrder) {
  auto* a = MakeCamera({0, 0, 1, 1}, 0);
  auto* b = MakeCamera({0, 1, 0, 1}, 5);
  b->rect = {0, 0, 0.5f, 0.5f};
  auto* canvas = MakeCanvas(-100);
  Quad(canvas, {0, 0, 4, 4}, kRed, 0);
  Draw();
  EXPECT_EQ(At(1, 1), kRed);
  EXPECT_EQ(At(8, 8), kGreen);
  EXPECT_EQ(At(20, 20), kBlue);
  (void)a;
}

TEST_F(CameraTest, PerspectiveConversionsRoundTripAndRaysGoThroughThePoint) {
  auto* cam = MakeCamera({0, 0, 0, 1});
  cam->transform()->localRotation = glm::angleAxis(glm::radians(30.0f), Vector3(0, 1, 0));
  cam->rect = {0.25f, 0, 0.5f, 1};
  for (Vector3 p : {Vector3(1, 2, 5), Vector3(-3, 0.5f, 20), Vector3(0, 0, 0.5f)}) {
    Vector3 screen = cam->WorldToScreenPoint(p);
    Vector3 back = cam->ScreenToWorldPoint(screen);
    EXPECT_NEAR(glm::distance(back, p), 0, 1e-3) << p.x << "," << p.y << "," << p.z;
    Ray r = cam->ScreenPointToRay(screen);
    Vector3 toP = glm::normalize(p - r.origin);
    EXPECT_NEAR(glm::dot(toP, r.direction), 1, 1e-4);
  }
  // The viewport's centre looks straight along the camera's forward.
  Ray centre = cam->ViewportPointToRay({0.5f, 0.5f, 0});
  Vector3 forward = cam->transform()->rotation() * Vector3(0, 0, 1);
  EXPECT_NEAR(glm::dot(centre.direction, forward), 1, 1e-5);
  EXPECT_EQ(cam->ViewportToScreenPoint({0, 0, 0}), Vector3(8, 0, 0));
}

TEST_F(CameraTest, MainCameraIsFoundByTag) {
  EXPECT_EQ(Camera::main(), nullptr);
  auto* a = MakeCamera({0, 0, 0, 1});
  auto* b = MakeCamera({0, 0, 0, 1});
  b->sceneObject()->SetTag("MainCamera");
  EXPECT_EQ(Camera::main(), b);
  b->SetEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
  (void)a;
}

TEST_F(CameraTest, VisibilityCallbacksFireOnChangesOnly) {
  auto* cam = MakeCamera({0, 0, 0, 1});
  cam->orthographic = true;
  auto* sq = MakeSquare({0, 0, 0}, {1, 1, 1, 1});
  std::vector<std::string> log;
  sq->becameVisible.AddListener([&] { log.push_back("visible"); });
  sq->becameInvisible.AddListener([&] { log.push_back("invisible"); });
  Frame();
  Frame();
  sq->transform()->localPosition.x = 100;  // out of the view
  Frame();
  Frame();
  sq->transform()->localPosition.x = 0;
  Frame();
  sq->sceneObject()->SetLayer(3);
  cam->cullingMask = 1;
  Frame();
  EXPECT_EQ(log, (std::vector<std::string>{"visible", "invisible", "visible", "invisible"}));
  EXPECT_FALSE(sq->isVisible());
}

TEST_F(CameraTest, CanvasThroughItsCameraDrawsInsideTheCameraViewport) {
  auto* cam = MakeCamera({0, 0, 1, 1});
  cam->rect = {0.5f, 0, 0.5f, 1};  // right half: 16 x 32 pixels
  auto* canvasObj = MakeCanvas(0, RenderMode::ScreenSpaceCamera);
  canvasObj->GetComponent<Canvas>()->worldCamera = Ref<Component>(cam);
  // The canvas covers the screen (32 x 32) and is fitted into the viewport: x halves.
  auto* q = Quad(canvasObj, {0, 0, 8, 4}, kRed, 0);
  q->EnableRectClipping({0, 0, 32, 2});
  Draw();
  EXPECT_EQ(At(16, 0), kRed);
  EXPECT_EQ(At(19, 1), kRed);
  EXPECT_EQ(At(20, 0), kBlue);
  EXPECT_EQ(At(16, 2), kBlue);   // clipped: root units fitted into the viewport too
  EXPECT_EQ(At(15, 0), kBlack);  // nothing reaches the left half
}

TEST_F(CameraTest, SkinnedMeshFollowsItsBoneAndBlendShape) {
  auto* cam = MakeCamera({0, 0, 0, 1});
  cam->orthographic = true;
  cam->orthographicSize = 8;
  auto root = SceneObject::Create("Root");
  auto bone = SceneObject::Create("Bone");
  bone->SetParent(root.get());
  objects.push_back(root);
  auto mesh = std::make_shared<Mesh>("skin");
  mesh->SetVertices({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
  mesh->SetTriangles(0, {0, 1, 2, 0, 2, 3});
  BoneWeight w;
  w.weight = {1, 0, 0, 0};
  mesh->SetBoneWeights({w, w, w, w});
  mesh->SetBindposes({Matrix4x4(1.0f)});
  // The shape moves the top edge up by 2.
  mesh->AddBlendShapeFrame("tall", 100, {{0, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 2, 0}}, {}, {});
  auto* smr = root->AddComponent<SkinnedMeshRenderer>();
  smr->sharedMesh = mesh;
  smr->bones = {Ref<Transform>(bone->transform())};
  auto mat = Mat("Unlit/Color");
  mat->SetColor({0, 1, 0, 1});
  smr->SetSharedMaterial(mat);

  bone->transform()->localPosition = {4, 0, 0};
  Draw();
  EXPECT_EQ(At(24, 16), kGreen);  // world (4, 0) → pixel (24, 16)
  EXPECT_EQ(At(16, 16), kBlack);

  smr->SetBlendShapeWeight(0, 50);  // top edge at y = 2 → pixel 20
  std::vector<Vector3> pos, nrm;
  SkinVertices(*smr, pos, nrm);
  EXPECT_NEAR(pos[2].x, 5, 1e-5);
  EXPECT_NEAR(pos[2].y, 2, 1e-5);
  Draw();
  EXPECT_EQ(At(24, 19), kGreen);
  EXPECT_EQ(At(24, 20), kBlack);
}

TEST_F(CameraTest, NoCameraShowsTheClearColourWithAWarning) {
  rs->emptyColor = {0, 0, 1, 1};
  Draw();
  Draw();
  EXPECT_EQ(At(3, 3), kBlue);
  EXPECT_EQ(CountMessages("No camera"), 1);
}

}  // namespace

namespace {

using namespace rendertest;

class MeshDrawTest : public CameraTest {};

TEST_F(MeshDrawTest, EveryBuiltInShaderCompilesAndDraws) {
  auto* cam = MakeCamera({0, 0, 0, 1});
  cam->orthographic = true;
  auto* sq = MakeSquare({0, 0, 0}, {1, 1, 1, 1}, 4);
  for (const char* name : {"UI/Default", "UI/CullRect", "Custom/UI-Gray", "Unlit/Texture", "Unlit/Color", "Lit/Simple",
                           "UI/Flowlight", "Custom/PlanarShadow"}) {
    SCOPED_TRACE(name);
    auto mat = Mat(name);
    mat->SetColor({1, 1, 1, 1});
    mat->SetColor("_ShadowColor", {1, 1, 1, 1});
    mat->SetFloat("_OriWigth", 1);
    mat->SetFloat("_OriHigh", 1);
    mat->SetVector("_CullRect", {0, 1, 0, 1});
    mat->SetFloat("_WidthRate", 1);
    mat->SetFloat("_HeightRate", 1);
    mat->SetColor("_FlowlightColor", {0, 0, 0, 1});
    sq->SetSharedMaterial(mat);
    messages.clear();
    Draw();
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_NE(At(16, 16), kBlack);
  }
}

TEST_F(MeshDrawTest, PlanarShadowFlattensOntoTheGroundAlongTheLight) {
  // Looking down at the ground from above; a square stands 2 units up at x = 0. The shadow
  // matrix for the plane y = 0 and a light going down and along +x by 1 a unit of drop: every
  // point moves by its height along +x.
  auto* cam = MakeCamera({0, 0, 0, 1});
  cam->orthographic = true;
  cam->orthographicSize = 8;
  cam->transform()->localPosition = {0, 10, 0};
  cam->transform()->localRotation = glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0));
  auto* caster = MakeSquare({0, 2, 0}, {1, 1, 1, 1}, 2);
  caster->transform()->localRotation = glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0));  // flat
  Vector3 n(0, 1, 0), L(1, -1, 0);
  float d = glm::dot(n, L);
  Matrix4x4 shadow(0.0f);  // the plane projection d·I − L ⊗ n (column-major)
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      float lrow = row < 3 ? L[row] : 0, ncol = col < 3 ? n[col] : 0;
      shadow[col][row] = (row == col ? d : 0) - lrow * ncol;
    }
  auto mat = Mat("Custom/PlanarShadow");
  mat->SetMatrix("_ShadowMatrix", shadow);
  mat->SetColor("_ShadowColor", {0, 0, 1, 1});
  caster->SetSharedMaterial(mat);
  Draw();
  // The square spans x -1..1 at height 2, so its shadow spans x 1..3 (pixels 18..22).
  EXPECT_EQ(At(20, 16), kBlue);
  EXPECT_EQ(At(16, 16), kBlack);
}

TEST_F(MeshDrawTest, MeshesAboveSixteenBitIndicesDrawWhole) {
  auto* cam = MakeCamera({0, 0, 0, 1});
  cam->orthographic = true;
  cam->orthographicSize = 8;
  auto* r = MakeSquare({0, 0, 0}, {1, 0, 0, 1});
  // 70 000 vertices; the only triangles use the last four.
  std::vector<Vector3> v(70000, Vector3(0, 0, 0));
  v[69996] = {-4, -4, 0};
  v[69997] = {4, -4, 0};
  v[69998] = {4, 4, 0};
  v[69999] = {-4, 4, 0};
  auto& mesh = meshes.back();
  mesh->SetVertices(v);
  mesh->indexFormat = IndexFormat::UInt32;
  mesh->SetTriangles(0, {69996, 69997, 69998, 69996, 69998, 69999});
  Draw();
  EXPECT_EQ(At(16, 16), kRed);
  EXPECT_EQ(At(13, 13), kRed);
  // Shrinking the positions afterwards leaves stale indices: not drawn, one warning.
  mesh->SetVertices({{0, 0, 0}});
  Draw();
  EXPECT_EQ(At(16, 16), kBlack);
  EXPECT_EQ(CountMessages("indices past its vertices"), 1);
  (void)r;
}

}  // namespace

namespace {

using namespace rendertest;

TEST_F(MeshDrawTest, ACameraWithTheDepthFlagHandsItsDepthToLaterDraws) {
  auto* cam = MakeCamera({0, 0, 0, 1});
  cam->orthographic = true;
  cam->orthographicSize = 8;
  cam->depthTextureMode = DepthTextureMode::Depth;
  MakeSquare({0, 0, 0}, {1, 1, 1, 1}, 8);  // covers pixels 8..24
  rs->shaders().Register("Test/ShowDepth", R"(
uniform sampler2D _CameraDepthTexture;
void main() { o_color = vec4(texture(_CameraDepthTexture, v_uv0).r, 0.0, 0.0, 1.0); }
)");
  auto* canvas = MakeCanvas();
  Quad(canvas, {0, 0, 32, 32}, kWhite, 0, nullptr, Mat("Test/ShowDepth"));
  Draw();
  // Orthographic depth is linear: the square at 10 of 0.3..1000 is near 0; the cleared rest is 1.
  EXPECT_LT(At(16, 16).r, 10);
  EXPECT_EQ(At(2, 2).r, 255);
  // Without the flag there is no depth to hand on: the sampler reads white.
  cam->depthTextureMode = DepthTextureMode::None;
  Draw();
  EXPECT_EQ(At(16, 16).r, 255);
}

}  // namespace

namespace {

using namespace rendertest;

TEST(RenderComponents, RenderersShareTheirBaseByNameAndCopyItsFields) {
  RegisterRenderComponents();
  Engine eng(std::make_shared<VirtualClock>());
  auto o = SceneObject::Create("Pet");
  auto* mr = static_cast<MeshRenderer*>(o->AddComponentByName("MeshRenderer"));
  ASSERT_NE(mr, nullptr);
  mr->sortingOrder = 7;
  auto& reg = ComponentRegistry::Instance();
  EXPECT_TRUE(reg.IsA(*mr, "Renderer"));
  EXPECT_TRUE(reg.IsA(*o->AddComponentByName("SkinnedMeshRenderer"), "Renderer"));
  EXPECT_EQ(reg.Create("Renderer"), nullptr);  // only its kinds are made
  auto copy = Instantiate(*o);
  EXPECT_EQ(copy->GetComponent<MeshRenderer>()->sortingOrder, 7);
}

}  // namespace
