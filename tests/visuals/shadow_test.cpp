// Planar shadows: the projection matrix for directional and point lights, and a shadow drawn on
// a floor on the headless renderer.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/state.h"
#include "engine/render/render_fixture.h"
#include "engine/render/renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "visuals/motion/MotionComponents.h"
#include "visuals/motion/ShadowRenderer.h"

namespace {

using namespace engine;

Vector3 Project(const Matrix4x4& m, Vector3 p) {
  glm::vec4 h = m * glm::vec4(p, 1);
  return Vector3(h) / h.w;
}

TEST(ShadowMatrix, DirectionalLightOnTheGroundMovesEveryPointToYZeroAlongTheLight) {
  const Vector3 L = glm::normalize(Vector3(1, -2, 0.5f));
  Matrix4x4 m = ShadowRenderer::UpdateShadowMatrix({0, 1, 0}, 0, L, 0);
  for (Vector3 p : {Vector3(0, 0, 0), Vector3(1, 2, 3), Vector3(-4, 0.5f, 2), Vector3(0, 10, 0), Vector3(3, -1, -2)}) {
    SCOPED_TRACE(p.x + p.y * 10 + p.z * 100);
    Vector3 s = Project(m, p);
    EXPECT_NEAR(s.y, 0, 1e-5f);
    // The way from the point to its shadow runs along L.
    Vector3 along = p - s;
    if (glm::length(along) > 1e-6f) {
      EXPECT_NEAR(glm::length(glm::cross(glm::normalize(along), L)), 0, 1e-5f);
    }
  }
  // Rows as listed: the bottom row is (0, 0, 0, n·L) for a directional light.
  EXPECT_FLOAT_EQ(m[0][3], 0);
  EXPECT_FLOAT_EQ(m[3][3], glm::dot(Vector3(0, 1, 0), L));
  EXPECT_FLOAT_EQ(m[0][0], L.y - 0);           // c − nₓLₓ with n = (0, 1, 0)
  EXPECT_FLOAT_EQ(m[1][0], -L.x);              // −n_y Lₓ
}

TEST(ShadowMatrix, PointLightProjectsThroughTheLightOntoAnyPlane) {
  // A lamp at (0, 5, 0) over the plane y = 1 (n·x + D = 0 with n = (0, 1, 0), D = −1).
  const Vector3 lamp(0, 5, 0);
  Matrix4x4 m = ShadowRenderer::UpdateShadowMatrix({0, 1, 0}, -1, lamp, 1);
  struct Case {
    Vector3 point, shadow;
  } cases[] = {
      {{1, 3, 0}, {2, 1, 0}},       // half way down: twice as far out
      {{0, 4, 2}, {0, 1, 8}},
      {{-1, 1, 1}, {-1, 1, 1}},     // on the plane already
  };
  for (const auto& c : cases) {
    Vector3 s = Project(m, c.point);
    EXPECT_NEAR(s.x, c.shadow.x, 1e-4f);
    EXPECT_NEAR(s.y, c.shadow.y, 1e-4f);
    EXPECT_NEAR(s.z, c.shadow.z, 1e-4f);
  }
  // A tilted plane: x + y = 2, the light overhead and off to the side.
  Vector3 n = glm::normalize(Vector3(1, 1, 0));
  float D = -2 / std::sqrt(2.0f);
  Matrix4x4 t = ShadowRenderer::UpdateShadowMatrix(n, D, Vector3(-3, 8, 1), 1);
  Vector3 s = Project(t, {0.5f, 3, 0});
  EXPECT_NEAR(glm::dot(n, s) + D, 0, 1e-4f);
}

TEST(ShadowMatrix, TheClassWideLightDirectionFeedsTheShortForm) {
  Vector3 saved = ShadowRenderer::LightDir;
  ShadowRenderer::LightDir = {0.5f, -1, 0};
  Matrix4x4 a = ShadowRenderer::UpdateShadowMatrix({0, 1, 0}, 0, 0);
  Matrix4x4 b = ShadowRenderer::UpdateShadowMatrix({0, 1, 0}, 0, {0.5f, -1, 0}, 0);
  ShadowRenderer::LightDir = saved;
  EXPECT_EQ(a, b);
  Vector3 s = Project(a, {0, 2, 0});
  EXPECT_NEAR(s.x, 1, 1e-5f);
}

TEST(ShadowMatrix, ScriptsSetTheLightAndReadTheMatrixRowByRow) {
  RegisterMotionComponents();
  Vector3 saved = ShadowRenderer::LightDir;
  lua::LinkEngineBindings();
  lua::State L;
  L.InstallBindings();
  L.DoString(R"(
    ShadowRenderer.LightDir = Vector3.New(1, -1, 0)
    local m = ShadowRenderer.UpdateShadowMatrix(Vector3.New(0, 1, 0), 0, 0)
    local p = { 3, 2, 0, 1 }
    local out = {}
    for row = 0, 3 do
      local s = 0
      for col = 0, 3 do s = s + m[row * 4 + col + 1] * p[col + 1] end
      out[row + 1] = s
    end
    shadowX, shadowY = out[1] / out[4], out[2] / out[4]
    lightY = ShadowRenderer.LightDir.y
    explicitLen = #ShadowRenderer.UpdateShadowMatrix(Vector3.New(0, 1, 0), 0, Vector3.New(0, -1, 0), 1)
  )");
  ShadowRenderer::LightDir = saved;
  auto number = [&](const char* name) {
    lua_getglobal(L.L(), name);
    double v = lua_tonumber(L.L(), -1);
    lua_pop(L.L(), 1);
    return v;
  };
  EXPECT_NEAR(number("shadowX"), 5, 1e-5);
  EXPECT_NEAR(number("shadowY"), 0, 1e-5);
  EXPECT_EQ(number("lightY"), -1);
  EXPECT_EQ(number("explicitLen"), 16);
}

using namespace rendertest;

// Looking straight down at a grey floor (2 pixels a unit, world x to the right); a red cube of
// side 2 floats 1..3 above it with a planar shadow.
class ShadowDrawTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    RegisterMotionComponents();
    saved_ = ShadowRenderer::LightDir;
    auto camObj = SceneObject::Create("Camera");
    camObj->transform()->localPosition = {0, 10, 0};
    camObj->transform()->localRotation = glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0));
    auto* cam = camObj->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 8;
    cam->backgroundColor = {0, 0, 1, 1};
    objects.push_back(camObj);
    floor = Object("Floor", Square(), {0.5f, 0.5f, 0.5f, 1});
    floor->transform()->localScale = {14, 1, 14};
    cube = Object("Cube", Cube(), {1, 0, 0, 1});
    cube->transform()->localPosition = {0, 2, 0};
  }
  void TearDown() override {
    ShadowRenderer::LightDir = saved_;
    RenderTest::TearDown();
  }
  SceneObject* Object(const std::string& name, std::shared_ptr<Mesh> mesh, Color c) {
    auto o = SceneObject::Create(name);
    o->AddComponent<MeshFilter>()->sharedMesh = mesh;
    auto mat = Mat("Unlit/Color");
    mat->SetColor(c);
    o->AddComponent<MeshRenderer>()->SetSharedMaterial(mat);
    objects.push_back(o);
    meshes.push_back(mesh);
    return o.get();
  }
  // A unit square in the xz plane.
  static std::shared_ptr<Mesh> Square() {
    auto m = std::make_shared<Mesh>("floor");
    m->SetVertices({{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}});
    m->SetTriangles(0, {0, 1, 2, 0, 2, 3});
    return m;
  }
  static std::shared_ptr<Mesh> Cube() {
    auto m = std::make_shared<Mesh>("cube");
    std::vector<Vector3> v;
    for (int i = 0; i < 8; ++i) v.push_back({i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f});
    m->SetVertices(v);
    m->SetTriangles(0, {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5});
    return m;
  }
  static bool Dark(Color32 c) { return c.r == 51 && c.g == 51 && c.b == 51; }
  static bool FloorGrey(Color32 c) { return c.r == 128 && c.g == 128 && c.b == 128; }

  SceneObject* floor = nullptr;
  SceneObject* cube = nullptr;
  std::vector<std::shared_ptr<Mesh>> meshes;
  Vector3 saved_{};
};

TEST_F(ShadowDrawTest, TheCubeCastsADarkFlattenedShapeOnTheFloorThatFollowsTheLight) {
  Draw();
  EXPECT_TRUE(FloorGrey(At(22, 16))) << "no shadow before the component";

  ShadowRenderer::LightDir = {1, -1, 0};  // each unit of height moves the shadow one unit along +x
  cube->AddComponent<PlanarShadow>();
  Draw();
  // The cube spans x −1..1, z −1..1 and y 1..3: its shadow covers x 0..4 (pixels 16..24), z −1..1.
  EXPECT_EQ(At(16 - 1, 16), kRed) << "the cube itself, seen from above";
  EXPECT_TRUE(Dark(At(20, 16)));
  EXPECT_TRUE(Dark(At(23, 15)));
  EXPECT_TRUE(FloorGrey(At(26, 16))) << "past the shadow's far edge";
  EXPECT_TRUE(FloorGrey(At(20, 20))) << "beside it: the shadow is as deep as the cube";
  EXPECT_TRUE(FloorGrey(At(10, 16))) << "nothing on the side away from the light";

  // The matrix follows the class-wide light each frame; moving the cube moves the shadow too.
  ShadowRenderer::LightDir = {-1, -1, 0};
  cube->transform()->localPosition = {0, 2, 2};
  Draw();
  EXPECT_TRUE(Dark(At(10, 20)));
  EXPECT_TRUE(FloorGrey(At(20, 16)));

  // A hidden caster casts nothing.
  cube->GetComponent<MeshRenderer>()->SetEnabled(false);
  Draw();
  EXPECT_TRUE(FloorGrey(At(10, 20)));
  cube->GetComponent<MeshRenderer>()->SetEnabled(true);
  Draw();
  EXPECT_TRUE(Dark(At(10, 20)));

  // Switched off, the shadow goes; the caster's copies do not copy it.
  cube->GetComponent<PlanarShadow>()->SetEnabled(false);
  Draw();
  EXPECT_TRUE(FloorGrey(At(10, 20)));
  EXPECT_EQ(cube->transform()->childCount(), 0);
}

TEST_F(ShadowDrawTest, ASkinnedPetFollowsItsBonesAndAPointLightMagnifies) {
  // The cube again, now a skinned mesh around its one bone.
  Destroy(cube);
  auto pet = SceneObject::Create("Pet");
  objects.push_back(pet);
  auto bone = SceneObject::Create("Bone");
  bone->SetParent(pet.get(), false);
  bone->transform()->localPosition = {0, 2, 0};
  auto mesh = Cube();
  mesh->SetBoneWeights(std::vector<BoneWeight>(8, BoneWeight{{0, 0, 0, 0}, {1, 0, 0, 0}}));
  mesh->SetBindposes({Matrix4x4(1.0f)});
  meshes.push_back(mesh);
  auto* skin = pet->AddComponent<SkinnedMeshRenderer>();
  skin->sharedMesh = mesh;
  skin->bones = {Ref<Transform>(bone->transform())};
  auto mat = Mat("Unlit/Color");
  mat->SetColor({1, 0, 0, 1});
  skin->SetSharedMaterial(mat);
  auto* shadow = pet->AddComponent<PlanarShadow>();

  ShadowRenderer::LightDir = {1, -1, 0};
  Draw();
  EXPECT_EQ(At(15, 16), kRed);
  EXPECT_TRUE(Dark(At(20, 16)));
  EXPECT_TRUE(FloorGrey(At(26, 16)));
  bone->transform()->localPosition = {0, 2, -4};  // the pose moves, the pet object does not
  Draw();
  EXPECT_TRUE(FloorGrey(At(20, 16)));
  EXPECT_EQ(CountMessages("Shadow"), 0);

  // A lamp straight above at y = 6: the cube (y 1..3, x −1..1) throws a shadow twice its width.
  bone->transform()->localPosition = {0, 2, 0};
  ShadowRenderer::LightDir = {0, 6, 0};
  shadow->pointLight = true;
  Draw();
  EXPECT_EQ(At(16, 16), kRed);
  EXPECT_TRUE(Dark(At(13, 16)));
  EXPECT_TRUE(Dark(At(19, 16)));
  EXPECT_TRUE(FloorGrey(At(10, 16)));
  EXPECT_TRUE(FloorGrey(At(22, 16)));
}

}  // namespace
