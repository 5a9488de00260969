// Registration of the skinned renderer. Bones are object references, so a copied tree binds to
// its own copies of the bones; the mesh is shared with the original.
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "engine/core/component_fields.h"
#include "engine/render/camera.h"
#include "engine/render/skinned_mesh_renderer.h"

namespace engine {

namespace {

// Meshes written out by a copy, found again when the copy is built. Meshes have no names that
// content can resolve yet, so only live ones travel (main thread only, like all tree building).
std::unordered_map<int, std::weak_ptr<Mesh>>& LiveMeshes() {
  static std::unordered_map<int, std::weak_ptr<Mesh>> meshes;
  return meshes;
}

void WriteBone(nlohmann::json& j, const Ref<Transform>& bone) {
  if (!bone) {
    j = nullptr;
    return;
  }
  fields::Write(j, Ref<SceneObject>(bone->sceneObject()));
}

Ref<Transform> ReadBone(const nlohmann::json& j) {
  Ref<SceneObject> o;
  fields::Read(j, o);
  return o ? Ref<Transform>(o->transform()) : Ref<Transform>();
}

FieldInfo Custom(std::string name, std::string type, std::function<void(SkinnedMeshRenderer&, const nlohmann::json&)> set,
                 std::function<void(const SkinnedMeshRenderer&, nlohmann::json&)> get) {
  FieldInfo f;
  f.name = std::move(name);
  f.typeName = std::move(type);
  f.set = [set = std::move(set)](Component& c, const nlohmann::json& j) { set(static_cast<SkinnedMeshRenderer&>(c), j); };
  f.get = [get = std::move(get)](const Component& c, nlohmann::json& j) { get(static_cast<const SkinnedMeshRenderer&>(c), j); };
  return f;
}

}  // namespace

void RegisterRenderComponents() {
  static bool done = false;
  if (done) return;
  done = true;

  // The base every drawn renderer shares: scripts and descriptions find them by "Renderer".
  ComponentTypeInfo base;
  base.name = "Renderer";
  base.base = "Behaviour";
  base.type = typeid(Renderer);
  ComponentTypeBuilder<Renderer>(ComponentRegistry::Instance().Add(std::move(base)))
      .Field("sortingOrder", &Renderer::sortingOrder);

  ComponentTypeInfo info;
  info.name = "SkinnedMeshRenderer";
  info.base = "Renderer";
  info.type = typeid(SkinnedMeshRenderer);
  info.factory = [] { return std::make_shared<SkinnedMeshRenderer>(); };
  info.fields.push_back(Custom("bones", "Transform[]",
      [](SkinnedMeshRenderer& r, const nlohmann::json& j) {
        if (!j.is_array()) throw std::runtime_error("bones must be an array of object references");
        r.bones.clear();
        for (const auto& b : j) r.bones.push_back(ReadBone(b));
      },
      [](const SkinnedMeshRenderer& r, nlohmann::json& j) {
        j = nlohmann::json::array();
        for (const auto& b : r.bones) WriteBone(j.emplace_back(), b);
      }));
  info.fields.push_back(Custom("rootBone", "Transform",
      [](SkinnedMeshRenderer& r, const nlohmann::json& j) { r.rootBone = ReadBone(j); },
      [](const SkinnedMeshRenderer& r, nlohmann::json& j) { WriteBone(j, r.rootBone); }));
  info.fields.push_back(Custom("sharedMesh", "Mesh",
      [](SkinnedMeshRenderer& r, const nlohmann::json& j) {
        if (j.is_null()) {
          r.sharedMesh = nullptr;
          return;
        }
        if (!j.is_object() || !j.contains("live"))
          throw std::runtime_error("sharedMesh cannot be named in a description yet; give the renderer its mesh from code");
        auto it = LiveMeshes().find(j["live"].get<int>());
        r.sharedMesh = it == LiveMeshes().end() ? nullptr : it->second.lock();
        if (!r.sharedMesh || r.sharedMesh->IsDestroyed()) throw std::runtime_error("sharedMesh: the mesh no longer exists");
      },
      [](const SkinnedMeshRenderer& r, nlohmann::json& j) {
        if (!r.sharedMesh || r.sharedMesh->IsDestroyed()) {
          j = nullptr;
          return;
        }
        auto& live = LiveMeshes();
        std::erase_if(live, [](const auto& e) { return e.second.expired(); });
        live[r.sharedMesh->GetInstanceID()] = r.sharedMesh;
        j = {{"live", r.sharedMesh->GetInstanceID()}};
      }));

  info.fields.push_back(Custom("blendShapeWeights", "float[]",
      [](SkinnedMeshRenderer& r, const nlohmann::json& j) { r.SetBlendShapeWeights(j.get<std::vector<float>>()); },
      [](const SkinnedMeshRenderer& r, nlohmann::json& j) { j = r.blendShapeWeights(); }));

  ComponentTypeBuilder<SkinnedMeshRenderer>(ComponentRegistry::Instance().Add(std::move(info)))
      .Field("materials", &SkinnedMeshRenderer::materials)
      .Field("castShadows", &SkinnedMeshRenderer::castShadows)
      .Field("receiveShadows", &SkinnedMeshRenderer::receiveShadows);

  RegisterComponent<Camera>("Camera", "Behaviour")
      .Field("clearFlags", &Camera::clearFlags)
      .Field("backgroundColor", &Camera::backgroundColor)
      .Field("cullingMask", &Camera::cullingMask)
      .Field("depth", &Camera::depth)
      .Field("orthographic", &Camera::orthographic)
      .Field("orthographicSize", &Camera::orthographicSize)
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane);
  RegisterComponent<MeshFilter>("MeshFilter");
  RegisterComponent<MeshRenderer>("MeshRenderer", "Renderer");
}

}  // namespace engine
