// Cameras, skinned renderers, and the mesh asset as far as scripts look at it.
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/mesh.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "engine/render/camera.h"
#include "engine/render/skinned_mesh_renderer.h"

namespace engine::lua::bind {

// Registers the render components, then describes meshes, cameras and skinned renderers to Lua.
// Mesh offers counts without setters, while a camera's settings are bound straight to its members
// and its projections to its methods. The skinned renderer needs more care: it stores Ref handles
// to transforms, so its accessors turn these into plain pointers on the way out and back into
// handles on the way in.
void BindRender(Registry& r) {
  RegisterRenderComponents();

  r.Class<Mesh>("Mesh")
      .Base<Asset>()
      .Property("vertexCount", &Mesh::vertexCount)
      .Property("subMeshCount", &Mesh::subMeshCount)
      .Property("blendShapeCount", &Mesh::blendShapeCount);

  r.Enum<CameraClearFlags>("CameraClearFlags")
      .Value("SolidColor", CameraClearFlags::SolidColor)
      .Value("Depth", CameraClearFlags::Depth)
      .Value("Nothing", CameraClearFlags::Nothing);
  // The main and allCameras lambdas query Camera on every read, so a script gets the present
  // answer. Aspect, pixelWidth and pixelHeight have no setter; the two pixel sizes are taken from
  // pixelRect() at each read.
  r.Class<Camera>("Camera")
      .Base<Behaviour>()
      .StaticProperty("main", [] { return Camera::main(); })
      .StaticProperty("allCameras", [] { return Camera::allCameras(); })
      .Field("clearFlags", &Camera::clearFlags)
      .Field("backgroundColor", &Camera::backgroundColor)
      .Field("cullingMask", &Camera::cullingMask)
      .Field("depth", &Camera::depth)
      .Field("orthographic", &Camera::orthographic)
      .Field("orthographicSize", &Camera::orthographicSize)
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Property("aspect", &Camera::aspect)
      .Property("pixelWidth", [](const Camera& c) { return c.pixelRect().width; })
      .Property("pixelHeight", [](const Camera& c) { return c.pixelRect().height; })
      .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint, {"position"})
      .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint, {"position"})
      .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint, {"position"})
      .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint, {"position"})
      .Method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint, {"position"})
      .Method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint, {"position"})
      .Method("ScreenPointToRay", &Camera::ScreenPointToRay, {"position"})
      .Method("ViewportPointToRay", &Camera::ViewportPointToRay, {"position"});

  // The mesh travels as a shared_ptr in both directions: the getter hands out another owner, and
  // the setter replaces the renderer's own share.
  r.Class<SkinnedMeshRenderer>("SkinnedMeshRenderer")
      .Base<Behaviour>()
      .Property("sharedMesh", [](const SkinnedMeshRenderer& s) { return s.sharedMesh; },
                [](SkinnedMeshRenderer& s, std::shared_ptr<Mesh> m) { s.sharedMesh = std::move(m); })
      .Property("bones", [](const SkinnedMeshRenderer& s) {
        // Reading bones builds a new vector, so changing that result leaves the renderer as it
        // was. A script has to assign the list back to alter the skeleton.
        std::vector<Transform*> out;
        for (auto& b : s.bones) out.push_back(b.get());
        return out;
      }, [](SkinnedMeshRenderer& s, const std::vector<Transform*>& bones) {
        // Assignment replaces the whole list. Without the clear, setting three bones on a renderer
        // that has three would leave six.
        s.bones.clear();
        // A null entry is stored as an empty Ref and not skipped, so later bones keep their index:
        // {a, null, c} gives three slots with c still at index 2.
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
