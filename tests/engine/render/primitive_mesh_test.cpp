// Built-in shapes and renderers described as data: the shapes' geometry, their drawing and light
// on real GLES, and descriptions that name meshes and materials (and the errors for bad names).
#include "engine/assets/primitive_mesh.h"

#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/scene_json.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/graphic.h"
#include "render_fixture.h"

namespace {

using namespace engine;
using namespace rendertest;
using nlohmann::json;

// The first two tests call GetPrimitiveMesh directly, measuring each shape's geometry against a
// table and checking that one object is shared until it is destroyed. The other tests describe
// objects as JSON, build them with InstantiateTree and then read frame pixels, copy the tree with
// Instantiate or inspect the error thrown. Mesh and material names in that JSON that are neither
// built-in shapes nor shaders go through the asset loader that the fixture's SetUp installs, so it
// has to be in place before a tree is built.
struct Shape {
  const char* name;
  // Opposite corners of the expected bounding box in the mesh's own units, so the plane is 10 by
  // 10 and the capsule 2 high.
  Vector3 min, max;
  bool closed;  // every triangle faces away from the centre
};

TEST(PrimitiveMesh, ShapesHaveTheirSizeAndTrianglesFacingTheirNormals) {
  const Shape shapes[] = {
      {"Cube", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
      {"Sphere", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
      {"Capsule", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}, true},
      {"Cylinder", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}, true},
      {"Plane", {-5, 0, -5}, {5, 0, 5}, false},
      {"Quad", {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, false},
  };
  // A shape added to the built-in list fails here until it gets a row in the table.
  ASSERT_EQ(PrimitiveMeshNames().size(), std::size(shapes));
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    auto m = GetPrimitiveMesh(s.name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Name(), s.name);
    Bounds b = MeshBounds(*m);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(b.min[k], s.min[k], 1e-5);
      EXPECT_NEAR(b.max[k], s.max[k], 1e-5);
    }
    // Normals and texture coordinates run parallel to the vertices. The loop below uses vertex
    // indices on the normals, so a shorter array has to stop the test here.
    ASSERT_EQ(m->normals().size(), m->vertices().size());
    ASSERT_EQ(m->uv(0).size(), m->vertices().size());
    for (const auto& n : m->normals()) EXPECT_NEAR(glm::length(n), 1, 1e-4);
    ASSERT_EQ(m->subMeshCount(), 1);
    auto tris = m->GetTriangles(0);
    ASSERT_FALSE(tris.empty());
    ASSERT_EQ(tris.size() % 3, 0u);
    const auto& p = m->vertices();
    const auto& n = m->normals();
    int wrong = 0, flat = 0;
    for (size_t t = 0; t < tris.size(); t += 3) {
      Vector3 a = p[tris[t]], bb = p[tris[t + 1]], c = p[tris[t + 2]];
      // The cross product's direction shows the winding and its length is twice the area. Corners
      // (-0.5, -0.5, 0), (-0.5, 0.5, 0), (0.5, 0.5, 0) give (0, 0, -1), a triangle facing -z.
      Vector3 face = glm::cross(bb - a, c - a);
      if (glm::length(face) < 1e-7f) ++flat;
      // The sum is not normalized because the test below needs just the sign of the dot product.
      Vector3 normal = n[tris[t]] + n[tris[t + 1]] + n[tris[t + 2]];
      if (glm::dot(face, normal) <= 0) ++wrong;
      // These shapes are centred on the origin, so a triangle's centroid also serves as its
      // outward direction. Plane and Quad contain the origin, which would make this product zero,
      // hence the closed flag. One triangle can count twice in wrong.
      if (s.closed && glm::dot(face, (a + bb + c) / 3.0f) <= 0) ++wrong;
    }
    EXPECT_EQ(flat, 0) << "no zero-area triangles (poles get one triangle per quad)";
    EXPECT_EQ(wrong, 0) << "triangles wind towards their normals and outwards";
  }
  EXPECT_EQ(GetPrimitiveMesh("Quad")->normals()[0], Vector3(0, 0, -1)) << "a quad faces a camera looking down +z";
  EXPECT_EQ(GetPrimitiveMesh("Plane")->normals()[0], Vector3(0, 1, 0));
}

TEST(PrimitiveMesh, OneSharedInstanceUntilItIsDestroyed) {
  auto a = GetPrimitiveMesh("Sphere");
  EXPECT_EQ(GetPrimitiveMesh("Sphere"), a);
  EXPECT_EQ(GetPrimitiveMesh("sphere"), nullptr) << "names are exact";
  EXPECT_EQ(GetPrimitiveMesh("Teapot"), nullptr);
  // The local pointer keeps the destroyed mesh's memory in use, so the new sphere cannot land on
  // the same address and the inequality below is meaningful.
  DestroyImmediate(a.get());
  auto b = GetPrimitiveMesh("Sphere");
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  EXPECT_FALSE(b->IsDestroyed());
  EXPECT_GT(b->vertexCount(), 0);
}

// Adds a red material and a one-triangle mesh that descriptions can name by path, plus helpers for
// a camera and for building trees.
class DescribedMeshTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    RegisterRenderComponents();
    red = Mat("Unlit/Color");
    bowl = std::make_shared<Mesh>("Bowl");
    bowl->SetVertices({{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    bowl->SetTriangles(0, {0, 1, 2});
    red->SetColor({1, 0, 0, 1});
    // Path and type must both match. Anything else yields null, which is how the unknown Blue.mat
    // becomes an error in the bad-names test.
    SetUiAssetLoader([this](const std::string& path, std::string_view type) -> std::shared_ptr<Object> {
      if (path == "Assets/Room/Red.mat" && type == "Material") return red;
      if (path == "Assets/Room/Bowl.mesh" && type == "Mesh") return bowl;
      return nullptr;
    });
  }
  void TearDown() override {
    // The loader captured this fixture, so it is removed before the fixture goes away.
    SetUiAssetLoader(nullptr);
    RenderTest::TearDown();
  }
  // An orthographic camera 10 units behind the origin, 2 world units over the frame's 32 pixels.
  Camera* MakeCamera() {
    auto o = SceneObject::Create("Camera");
    o->transform()->localPosition = {0, 0, -10};
    auto* c = o->AddComponent<Camera>();
    c->backgroundColor = {0, 0, 0, 1};
    c->orthographic = true;
    // This is half the view's height, which makes 16 pixels a unit. A cube scaled to 0.5 is 8
    // pixels wide around the centre at 16, hence 12 to 19.
    c->orthographicSize = 1;
    objects.push_back(o);
    return c;
  }
  // The objects list owns the tree; the returned pointer stays valid as the list grows because it
  // points at the object, not at the list's element.
  SceneObject* Build(const json& tree) {
    objects.push_back(InstantiateTree(tree));
    return objects.back().get();
  }
  // The loader hands out these same instances, so tests can compare pointers to see that nothing
  // was duplicated.
  std::shared_ptr<Material> red;
  std::shared_ptr<Mesh> bowl;
};

TEST_F(DescribedMeshTest, ANamedShapeAndABundleMaterialDraw) {
  MakeCamera();
  auto* box = Build(json::parse(R"({"name": "Box", "scale": [0.5, 0.5, 0.5], "components": [
      {"type": "MeshFilter", "fields": {"sharedMesh": "Cube"}},
      {"type": "MeshRenderer", "fields": {"materials": ["Assets/Room/Red.mat"]}}]})"));
  EXPECT_EQ(box->GetComponent<MeshFilter>()->sharedMesh, GetPrimitiveMesh("Cube"));
  EXPECT_EQ(box->GetComponent<MeshRenderer>()->sharedMaterial(), red);
  Draw();
  EXPECT_EQ(At(16, 16), kRed);
  EXPECT_EQ(At(13, 13), kRed);  // the half-unit cube covers pixels 12..19
  // Pixels 11 and 20 are the first ones outside the cube on either side, so a size error of one
  // pixel shows.
  EXPECT_EQ(At(11, 16), kBlack);
  EXPECT_EQ(At(20, 16), kBlack);
}

TEST_F(DescribedMeshTest, ABundleMeshIsFoundByItsEntryAndCopiedAsItIs) {
  auto* o = Build(json::parse(R"({"name": "Bowl", "components": [
      {"type": "MeshFilter", "fields": {"sharedMesh": "Assets/Room/Bowl.mesh"}}]})"));
  EXPECT_EQ(o->GetComponent<MeshFilter>()->sharedMesh, bowl);
  auto copy = Instantiate(*o);
  objects.push_back(copy);
  EXPECT_EQ(copy->GetComponent<MeshFilter>()->sharedMesh, bowl);
  // The fixture still holds the mesh, so it is marked destroyed but not freed. The copy made next
  // has to notice that mark, since the source's pointer is not null by itself.
  DestroyImmediate(bowl.get());
  auto orphan = Instantiate(*o);
  objects.push_back(orphan);
  EXPECT_EQ(orphan->GetComponent<MeshFilter>()->sharedMesh, nullptr) << "a destroyed mesh is not carried over";
}

TEST_F(DescribedMeshTest, ASphereLitFromAboveIsBrighterOnTop) {
  MakeCamera();
  // The vector is the way the light travels, so pointing down it strikes the top.
  rs->lightDirection = {0, -1, 0};
  rs->lightColor = {1, 1, 1, 1};
  rs->ambientLight = {0.2f, 0.2f, 0.2f, 1};
  Build(json::parse(R"({"name": "Ball", "scale": [1.6, 1.6, 1.6], "components": [
      {"type": "MeshFilter", "fields": {"sharedMesh": "Sphere"}},
      {"type": "MeshRenderer", "fields": {"materials": ["Lit/Simple"]}}]})"));
  Draw();
  // The ball's radius is 0.8 units or 12.8 pixels, covering rows 3.2 to 28.8 in the middle column.
  // Rows 27 and 5 are therefore just inside its edges.
  Color32 top = At(16, 27), middle = At(16, 16), bottom = At(16, 5);
  EXPECT_GT(top.r, 200) << "the light falls straight on the top";
  EXPECT_GT(top.r, middle.r + 60) << "the side facing the camera gets no direct light";
  // Ambient 0.2 of 255 is 51; the slack of 6 covers shading and rounding.
  EXPECT_NEAR(bottom.r, 51, 6) << "the underside gets only the ambient light";
  EXPECT_EQ(At(1, 1), kBlack);
}

TEST_F(DescribedMeshTest, CopiesShareNamedAndCodeMadeMeshesAndMaterials) {
  auto* named = Build(json::parse(R"({"name": "Ball", "components": [
      {"type": "MeshFilter", "fields": {"sharedMesh": "Sphere"}},
      {"type": "MeshRenderer", "fields": {"materials": ["Assets/Room/Red.mat", "Lit/Simple", null]}}]})"));
  auto copy = Instantiate(*named);
  objects.push_back(copy);
  EXPECT_EQ(copy->GetComponent<MeshFilter>()->sharedMesh, GetPrimitiveMesh("Sphere"));
  const auto& mats = copy->GetComponent<MeshRenderer>()->sharedMaterials;
  const auto& orig = named->GetComponent<MeshRenderer>()->sharedMaterials;
  // The null entry must keep its slot, so the count is checked before the entries are indexed.
  ASSERT_EQ(mats.size(), 3u);
  EXPECT_EQ(mats[0], red);
  EXPECT_EQ(mats[1], orig[1]) << "a shader's material is shared by the copy";
  ASSERT_NE(mats[1], nullptr);
  EXPECT_EQ(mats[1]->shader()->Name(), "Lit/Simple");
  EXPECT_EQ(mats[2], nullptr);

  // A mesh and material made in code travel with a copy too (a coin template, say).
  auto made = SceneObject::Create("Made");
  objects.push_back(made);
  auto mesh = std::make_shared<Mesh>("coin");
  mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  mesh->SetTriangles(0, {0, 1, 2});
  made->AddComponent<MeshFilter>()->sharedMesh = mesh;
  made->AddComponent<MeshRenderer>()->SetSharedMaterial(red);
  auto* skinned = made->AddComponent<SkinnedMeshRenderer>();
  skinned->sharedMesh = GetPrimitiveMesh("Capsule");
  auto madeCopy = Instantiate(*made);
  objects.push_back(madeCopy);
  EXPECT_EQ(madeCopy->GetComponent<MeshFilter>()->sharedMesh, mesh);
  EXPECT_EQ(madeCopy->GetComponent<MeshRenderer>()->sharedMaterial(), red);
  EXPECT_EQ(madeCopy->GetComponent<SkinnedMeshRenderer>()->sharedMesh, GetPrimitiveMesh("Capsule"));

  json dump;
  SerializeTree(*named, dump);
  // Without an indent argument dump writes no spaces, so the searched text has none after the
  // colon.
  EXPECT_NE(dump.dump().find(R"("sharedMesh":"Sphere")"), std::string::npos) << "a built-in shape is written by name";
}

TEST_F(DescribedMeshTest, BadNamesAreErrorsThatSayWhatIsAccepted) {
  // Holds the fields as JSON text, the component type that receives them, and a part of the
  // message that must appear.
  struct Case {
    const char* fields;
    const char* component;
    const char* says;
  };
  const Case cases[] = {
      {R"({"sharedMesh": "Teapot"})", "MeshFilter", "'Teapot' is neither a built-in mesh (Cube, Sphere"},
      {R"({"sharedMesh": 3})", "MeshFilter", "sharedMesh is a mesh name"},
      {R"({"sharedMesh": "Teapot"})", "SkinnedMeshRenderer", "'Teapot' is neither a built-in mesh"},
      {R"({"materials": ["Assets/Room/Blue.mat"]})", "MeshRenderer", "'Assets/Room/Blue.mat' is not in any loaded bundle"},
      {R"({"materials": "Lit/Simple"})", "MeshRenderer", "materials must be an array"},
      {R"({"materials": [7]})", "MeshRenderer", "material entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // In nlohmann's list form, braces holding just key-value pairs become an object and others an
    // array. The extra pair here makes components an array with one object.
    json tree = {{"name", "Bad"}, {"components", {{{"type", c.component}, {"fields", json::parse(c.fields)}}}}};
    try {
      InstantiateTree(tree);
      // Reached when nothing was thrown, so a description that is wrongly accepted fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
