/*
 * Copies vertex positions into texture coordinates, with VertToUV serving skinned renderers and
 * SkinVert plain mesh filters.
 */
#include "visuals/combine/VertexBake.h"

#include <vector>

#include "engine/render/renderer.h"
#include "engine/render/skinned_mesh_renderer.h"

namespace combine {

void BakePositionsToUV(engine::Mesh& mesh) {
  const auto& v = mesh.vertices();
  std::vector<glm::vec2> xy(v.size()), z0(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // A vertex (1, 2, 3) becomes (1, 2) in channel 1 and (3, 0) in channel 2.
    xy[i] = {v[i].x, v[i].y};
    z0[i] = {v[i].z, 0.0f};
  }
  mesh.SetUVs(1, std::move(xy));
  mesh.SetUVs(2, std::move(z0));
}

}  // namespace combine

void VertToUV::Start() {
  auto* r = GetComponent<engine::SkinnedMeshRenderer>();
  // Writes into the shared mesh itself, so other users of that mesh see the new channels too.
  if (r && r->sharedMesh) combine::BakePositionsToUV(*r->sharedMesh);
}

void SkinVert::Start() {
  if (GetComponent<engine::SkinnedMeshRenderer>()) return;
  auto* f = GetComponent<engine::MeshFilter>();
  if (f && f->sharedMesh) combine::BakePositionsToUV(*f->sharedMesh);
}
