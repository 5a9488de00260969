// Skinned renderers, and the mesh asset as far as scripts look at it.
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/mesh.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "engine/render/skinned_mesh_renderer.h"

namespace engine::lua::bind {

void BindRender(Registry& r) {
  RegisterRenderComponents();

  r.Class<Mesh>("Mesh")
      .Base<Asset>()
      .Property("vertexCount", &Mesh::vertexCount)
      .Property("subMeshCount", &Mesh::subMeshCount)
      .Property("blendShapeCount", &Mesh::blendShapeCount);

  r.Class<SkinnedMeshRenderer>("SkinnedMeshRenderer")
      .Base<Behaviour>()
      .Property("sharedMesh", [](const SkinnedMeshRenderer& s) { return s.sharedMesh; },
                [](SkinnedMeshRenderer& s, std::shared_ptr<Mesh> m) { s.sharedMesh = std::move(m); })
      .Property("bones", [](const SkinnedMeshRenderer& s) {
        std::vector<Transform*> out;
        for (auto& b : s.bones) out.push_back(b.get());
        return out;
      }, [](SkinnedMeshRenderer& s, const std::vector<Transform*>& bones) {
        s.bones.clear();
        for (Transform* b : bones) s.bones.push_back(b ? Ref<Transform>(b) : Ref<Transform>());
      })
      .Property("rootBone", [](const SkinnedMeshRenderer& s) { return s.rootBone.get(); },
                [](SkinnedMeshRenderer& s, Transform* t) { s.rootBone = t ? Ref<Transform>(t) : Ref<Transform>(); })
      .Field("materialNames", &SkinnedMeshRenderer::materials)
      .Field("castShadows", &SkinnedMeshRenderer::castShadows)
      .Field("receiveShadows", &SkinnedMeshRenderer::receiveShadows)
      .Method("GetBlendShapeWeight", &SkinnedMeshRenderer::GetBlendShapeWeight, {"index"})
      .Method("SetBlendShapeWeight", &SkinnedMeshRenderer::SetBlendShapeWeight, {"index", "value"});
}

}  // namespace engine::lua::bind
