/*
 * Makes the cubes of the grid scenes and reads or changes their colour, with an installed hook
 * taking over the whole call. Without hooks, Create joins a mesh shared by the cubes with a
 * material made for each. ColorOf and SetColor work on the renderer's shared material, so
 * recolouring stays with one cube only because Create gave it a material of its own.
 */
#include "visuals/astar/GridCubes.h"

#include <array>

#include "engine/core/engine.h"
#include "engine/physics/collider.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_library.h"

namespace {

// One shared unit cube, centred on its origin, four vertices per face for flat normals.
std::shared_ptr<engine::Mesh> CubeMesh() {
  // The weak pointer does not keep the mesh alive: once its last owner is gone, the next call
  // builds it again.
  static std::weak_ptr<engine::Mesh> shared;
  if (auto m = shared.lock()) return m;
  static const std::array<glm::vec3, 6> kNormals = {glm::vec3(1, 0, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 1, 0),
                                                    glm::vec3(0, -1, 0), glm::vec3(0, 0, 1), glm::vec3(0, 0, -1)};
  std::vector<glm::vec3> vertices, normals;
  std::vector<uint32_t> triangles;
  for (const glm::vec3& n : kNormals) {
    // Two axes across the face, ordered so the corners wind counter-clockwise seen from outside.
    const glm::vec3 u = glm::abs(n.x) > 0 ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    // For n = (0, 0, 1), u is (1, 0, 0) and v becomes (0, 1, 0). Swapping the operands would flip
    // v and with it the winding.
    const glm::vec3 v = glm::cross(n, u);
    const auto base = static_cast<uint32_t>(vertices.size());
    for (const glm::vec2 c : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
      // On that face, corner (-1, -1) lands at (-0.5, -0.5, 0.5), so the cube spans -0.5 to 0.5 on
      // each axis.
      vertices.push_back(0.5f * (n + c.x * u + c.y * v));
      normals.push_back(n);
    }
    // Two triangles share the diagonal from base to base + 2; the second face, with base 4, gives
    // 4, 5, 6 and 4, 6, 7.
    triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  auto mesh = std::make_shared<engine::Mesh>("Cube");
  mesh->SetVertices(std::move(vertices));
  mesh->SetNormals(std::move(normals));
  mesh->SetTriangles(0, std::move(triangles));
  shared = mesh;
  return mesh;
}

// When the lookup finds nothing, a shader made from the name alone stands in, so the material is
// not built on null.
std::shared_ptr<engine::Shader> LitShader() {
  auto shader = engine::Shader::Find(engine::kShaderLit);
  return shader ? shader : std::make_shared<engine::Shader>(std::string(engine::kShaderLit));
}

}  // namespace

engine::SceneObjectPtr GridCubes::Create(engine::Vector3 position, engine::Color color, engine::SceneObject* parent) {
  // The hook comes before the engine check, so it also works with no engine running.
  if (create) return create(position, color, parent);
  if (!engine::Engine::Current()) return nullptr;
  auto cube = engine::SceneObject::Create("Cube");
  if (parent) cube->SetParent(parent, false);
  // Set after the parent, so the world position is worked out under the parent the cube ends up
  // with.
  cube->transform()->SetPosition(position);
  cube->AddComponent<engine::MeshFilter>()->sharedMesh = CubeMesh();
  // Each cube has a material of its own: markers change colour one by one.
  auto material = std::make_shared<engine::Material>(LitShader(), "Cube");
  material->SetColor(color);
  cube->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(std::move(material));
  cube->AddComponent<engine::BoxCollider>();
  return cube;
}

engine::Color GridCubes::ColorOf(const engine::SceneObject& cube) {
  if (colorOf) return colorOf(cube);
  const auto* r = cube.GetComponent<engine::MeshRenderer>();
  return r && r->sharedMaterial() ? r->sharedMaterial()->color() : engine::Color{};
}

// Changes the material in place; an object without a renderer or material is left as it is.
void GridCubes::SetColor(engine::SceneObject& cube, engine::Color color) {
  if (setColor) return setColor(cube, color);
  auto* r = cube.GetComponent<engine::MeshRenderer>();
  if (r && r->sharedMaterial()) r->sharedMaterial()->SetColor(color);
}
