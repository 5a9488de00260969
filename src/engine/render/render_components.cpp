// Registration of the renderers and cameras. Descriptions name meshes and materials (built-in
// shapes, bundle entries, shader names); copies share them with the original. Bones are object
// references, so a copied tree binds to its own copies of the bones.
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "engine/assets/primitive_mesh.h"
#include "engine/core/component_fields.h"
#include "engine/render/camera.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/graphic.h"

namespace engine {

namespace {

// Assets written out by a copy as {"live": id}, found again when the copy is built: meshes and
// materials made in code have no name content could resolve (main thread only, like all tree
// building).
std::unordered_map<int, std::weak_ptr<Asset>>& LiveAssets() {
  static std::unordered_map<int, std::weak_ptr<Asset>> assets;
  return assets;
}

// A null or destroyed asset is written as null; any other is entered in the table and written by
// its instance ID, so ID 42 gives {"live": 42}. The table holds it weakly, so something else must
// keep the asset alive until ReadLive looks it up.
void WriteLive(nlohmann::json& j, const std::shared_ptr<Asset>& a) {
  if (!a || a->IsDestroyed()) {
    j = nullptr;
    return;
  }
  auto& live = LiveAssets();
  // Expired entries are swept on every write, which keeps the table from growing with each asset
  // ever copied.
  std::erase_if(live, [](const auto& e) { return e.second.expired(); });
  live[a->GetInstanceID()] = a;
  j = {{"live", a->GetInstanceID()}};
}

// Call it only after IsLive has accepted the value, because j["live"] is read unchecked. An
// unknown ID, an expired or destroyed asset and an asset of another type than T all end in the
// same exception; it never returns null.
template <class T>
std::shared_ptr<T> ReadLive(const nlohmann::json& j, const char* what) {
  auto it = LiveAssets().find(j["live"].get<int>());
  std::shared_ptr<T> a = it == LiveAssets().end() ? nullptr : std::dynamic_pointer_cast<T>(it->second.lock());
  if (!a || a->IsDestroyed()) throw std::runtime_error(std::string(what) + ": the " + what + " no longer exists");
  return a;
}

// The integer test matters as much as the key: ReadLive takes the value with get<int>().
bool IsLive(const nlohmann::json& j) { return j.is_object() && j.contains("live") && j["live"].is_number_integer(); }

std::string PrimitiveList() {
  std::string out;
  for (auto n : PrimitiveMeshNames()) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

// A mesh by name: a built-in shape, else a mesh entry of a loaded bundle.
std::shared_ptr<Mesh> ReadMesh(const nlohmann::json& j) {
  // Null is a valid value and clears the mesh. A built-in shape is tried before the bundles, so it
  // wins when both have the name.
  if (j.is_null()) return nullptr;
  if (IsLive(j)) return ReadLive<Mesh>(j, "mesh");
  if (!j.is_string()) throw std::runtime_error("sharedMesh is a mesh name (" + PrimitiveList() + ", or a bundle's mesh entry)");
  const auto& name = j.get_ref<const std::string&>();
  if (auto m = GetPrimitiveMesh(name)) return m;
  if (auto m = std::dynamic_pointer_cast<Mesh>(LoadUiAsset(name, "Mesh"))) return m;
  throw std::runtime_error("sharedMesh '" + name + "' is neither a built-in mesh (" + PrimitiveList() +
                           ") nor a mesh entry of a loaded bundle");
}

void WriteMesh(nlohmann::json& j, const std::shared_ptr<Mesh>& m) {
  // Pointers are compared, not just names: a mesh made in code that happens to bear a built-in
  // shape's name would otherwise come back as that shape. Everything but the built-in itself,
  // bundle meshes included, goes through the live table.
  if (m && !m->IsDestroyed() && GetPrimitiveMesh(m->Name()) == m) j = m->Name();
  else WriteLive(j, m);
}

// A material by name: a material entry of a loaded bundle (a path ending in ".mat"), else a
// shader name that gets a material of its own with default properties.
std::shared_ptr<Material> ReadMaterial(const nlohmann::json& j) {
  if (j.is_null()) return nullptr;
  if (IsLive(j)) return ReadLive<Material>(j, "material");
  if (!j.is_string()) throw std::runtime_error("materials are material entries (\"Assets/....mat\") or shader names");
  const auto& name = j.get_ref<const std::string&>();
  // Bundles are asked first for every string. A name ending in ".mat" stops with an error if none
  // has it, so a mistyped path is not taken for a shader name.
  if (auto m = std::dynamic_pointer_cast<Material>(LoadUiAsset(name, "Material"))) return m;
  if (name.ends_with(".mat")) throw std::runtime_error("material '" + name + "' is not in any loaded bundle");
  auto shader = Shader::Find(name);
  // Each read makes a new Material, so the same shader name in two slots gives two independent
  // materials. If Shader::Find knows no such shader, a Shader object is made from the name alone.
  return std::make_shared<Material>(shader ? shader : std::make_shared<Shader>(name), name);
}

// The reference written is to the bone's scene object, not to its Transform; ReadBone goes back
// from the object to its transform.
void WriteBone(nlohmann::json& j, const Ref<Transform>& bone) {
  if (!bone) {
    j = nullptr;
    return;
  }
  fields::Write(j, Ref<SceneObject>(bone->sceneObject()));
}

// An object reference that resolves to nothing gives an empty Ref, not an error.
Ref<Transform> ReadBone(const nlohmann::json& j) {
  Ref<SceneObject> o;
  fields::Read(j, o);
  return o ? Ref<Transform>(o->transform()) : Ref<Transform>();
}

// Wraps accessors typed for SkinnedMeshRenderer in the Component signatures of FieldInfo. The
// casts are unchecked, so the result may only be added to the fields of the SkinnedMeshRenderer
// type; MeshFilter and MeshRenderer below build their FieldInfo by hand for this reason.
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

// Runs its body once per process; later calls return at once, so the types are not added twice.
void RegisterRenderComponents() {
  static bool done = false;
  if (done) return;
  done = true;

  // The base every drawn renderer shares: scripts and descriptions find them by "Renderer".
  ComponentTypeInfo base;
  // Unlike SkinnedMeshRenderer below, this entry is given no factory here: it carries the name and
  // the sortingOrder field.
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
  // Each element takes one slot, even when it resolves to no bone, so in [a, null, b] the bone b
  // stays at index 2.
  info.fields.push_back(Custom("bones", "Transform[]",
      [](SkinnedMeshRenderer& r, const nlohmann::json& j) {
        if (!j.is_array()) throw std::runtime_error("bones must be an array of object references");
        r.bones.clear();
        for (const auto& b : j) r.bones.push_back(ReadBone(b));
      },
      [](const SkinnedMeshRenderer& r, nlohmann::json& j) {
        j = nlohmann::json::array();
        // emplace_back() appends a null and returns a reference to it, which WriteBone then fills.
        for (const auto& b : r.bones) WriteBone(j.emplace_back(), b);
      }));
  info.fields.push_back(Custom("rootBone", "Transform",
      [](SkinnedMeshRenderer& r, const nlohmann::json& j) { r.rootBone = ReadBone(j); },
      [](const SkinnedMeshRenderer& r, nlohmann::json& j) { WriteBone(j, r.rootBone); }));
  info.fields.push_back(Custom("sharedMesh", "Mesh",
      [](SkinnedMeshRenderer& r, const nlohmann::json& j) { r.sharedMesh = ReadMesh(j); },
      [](const SkinnedMeshRenderer& r, nlohmann::json& j) { WriteMesh(j, r.sharedMesh); }));

  // Weights pass through the setter and getter, not a public member, which is why this is a custom
  // field and not a plain .Field entry.
  info.fields.push_back(Custom("blendShapeWeights", "float[]",
      [](SkinnedMeshRenderer& r, const nlohmann::json& j) { r.SetBlendShapeWeights(j.get<std::vector<float>>()); },
      [](const SkinnedMeshRenderer& r, nlohmann::json& j) { j = r.blendShapeWeights(); }));

  // The custom fields must be in info before this line, since it is moved into the registry here.
  // The builder then adds the plain members to the registered entry.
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
  auto& filter = AddComponentType<MeshFilter>("MeshFilter");
  FieldInfo mesh;
  mesh.name = "sharedMesh";
  mesh.typeName = "Mesh";
  mesh.set = [](Component& c, const nlohmann::json& j) { static_cast<MeshFilter&>(c).sharedMesh = ReadMesh(j); };
  mesh.get = [](const Component& c, nlohmann::json& j) { WriteMesh(j, static_cast<const MeshFilter&>(c).sharedMesh); };
  // filter is a reference to the type's entry, so the field is added after the type itself has
  // been registered.
  filter.fields.push_back(std::move(mesh));

  auto& meshRenderer = AddComponentType<MeshRenderer>("MeshRenderer", "Renderer");
  FieldInfo materials;
  materials.name = "materials";
  materials.typeName = "Material[]";
  materials.set = [](Component& c, const nlohmann::json& j) {
    if (!j.is_array()) throw std::runtime_error("materials must be an array, one material per sub-mesh");
    auto& r = static_cast<MeshRenderer&>(c);
    r.sharedMaterials.clear();
    // A null element still adds an empty slot, which keeps later materials on their own sub-mesh.
    for (const auto& m : j) r.sharedMaterials.push_back(ReadMaterial(m));
  };
  materials.get = [](const Component& c, nlohmann::json& j) {
    j = nlohmann::json::array();
    // Materials are written as live references even if they were read by name. Writing a shader
    // name would make ReadMaterial build a separate default material, and the copy would no longer
    // share the original's.
    for (const auto& m : static_cast<const MeshRenderer&>(c).sharedMaterials) WriteLive(j.emplace_back(), m);
  };
  meshRenderer.fields.push_back(std::move(materials));
}

}  // namespace engine
