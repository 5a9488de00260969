/*
 * Turns stored scene and prefab trees into the live JSON format and hands them to the scene
 * builder. Convert walks a node and its children, and prefab, whole-scene and stepwise loads all
 * go through it. A load by name looks for its asset in the open bundles, builds into a new scene,
 * activates that scene and raises the loaded event last. A build that throws unloads the new scene
 * before any other scene is touched.
 */
#include "engine/scene/scene_loading.h"

#include <nlohmann/json.hpp>

#include "engine/core/component_registry.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/scene_json.h"

namespace engine {

using nlohmann::json;

namespace {

// Live-format keys of the transform and the names a stored transform component may use for them.
struct TransformKey {
  const char* stored;
  const char* alias;
  const char* live;
  bool rect;  // only on a RectTransform, inside "rect"
};
constexpr TransformKey kTransformKeys[] = {
    {"localPosition", "position", "position", false}, {"localRotation", "rotation", "rotation", false},
    {"localScale", "scale", "scale", false},          {"anchorMin", nullptr, "anchorMin", true},
    {"anchorMax", nullptr, "anchorMax", true},        {"pivot", nullptr, "pivot", true},
    {"anchoredPosition", nullptr, "anchoredPosition", true}, {"sizeDelta", nullptr, "sizeDelta", true},
};

void ConvertTransform(const ComponentData& c, json& out, const std::string& where) {
  bool rect = c.type == "RectTransform";
  // Written even when there are no fields, so the tree still shows that the node had a
  // RectTransform.
  if (rect && !out.contains("rect")) out["rect"] = json::object();
  if (!c.fields) return;
  for (auto it = c.fields->begin(); it != c.fields->end(); ++it) {
    const TransformKey* key = nullptr;
    for (const auto& k : kTransformKeys)
      if (it.key() == k.stored || (k.alias && it.key() == k.alias)) key = &k;
    // An unknown key, or a rect key on a plain Transform, stops the conversion with an error
    // instead of being dropped in silence.
    if (!key || (key->rect && !rect))
      throw SceneFormatError(where + ": " + c.type + " has no field '" + it.key() + "'");
    if (key->rect) out["rect"][key->live] = *it;
    else out[key->live] = *it;
  }
}

// Transform components become keys of the object itself, while the others become entries of
// "components" in stored order. The path in where grows with each level, as in "root/child", so
// that an error names the object it came from.
void Convert(const SceneNodeData& node, json& out, const std::string& where) {
  out = json::object();
  out["name"] = node.name;
  out["active"] = node.active;
  out["tag"] = node.tag;
  out["layer"] = node.layer;
  std::string here = where.empty() ? node.name : where + "/" + node.name;
  json comps = json::array();
  for (const ComponentData& c : node.components) {
    if (c.type == "Transform" || c.type == "RectTransform") {
      ConvertTransform(c, out, "object '" + here + "'");
      continue;
    }
    json cj = {{"type", c.type}};
    if (c.fields && !c.fields->empty()) {
      json fields = *c.fields;
      // Stored trees have no place for a behaviour's switch; an "enabled" field that the type does
      // not register itself is taken as that switch.
      auto en = fields.find("enabled");
      // For {"enabled": false, "size": 2} on a type that registers no such field, the switch moves
      // out and fields keeps only size. A value that is not a boolean stays a field.
      if (en != fields.end() && en->is_boolean()) {
        const ComponentTypeInfo* info = ComponentRegistry::Instance().Find(c.type);
        if (!info || !ComponentRegistry::Instance().FindField(*info, "enabled")) {
          cj["enabled"] = en->get<bool>();
          fields.erase(en);
        }
      }
      if (!fields.empty()) cj["fields"] = std::move(fields);
    }
    comps.push_back(std::move(cj));
  }
  if (!comps.empty()) out["components"] = std::move(comps);
  if (!node.children.empty()) {
    json kids = json::array();
    for (const SceneNodeData& child : node.children) {
      json k;
      Convert(child, k, here);
      kids.push_back(std::move(k));
    }
    out["children"] = std::move(kids);
  }
}

std::string Stem(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  size_t dot = path.find_last_of('.');
  // "maps/town.scene" gives "town", while a name whose only dot comes first, such as ".town", is
  // kept whole.
  if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return std::string(path);
}

}  // namespace

void NodeToTreeJson(const SceneNodeData& node, json& out, const std::string& where) { Convert(node, out, where); }

SceneObjectPtr InstantiatePrefab(const Prefab& prefab, SceneObject* parent) {
  json tree;
  Convert(prefab.root(), tree, {});
  return InstantiateTree(tree, parent, "prefab " + prefab.Name());
}

// Prefabs are converted from their stored tree, while live objects are copied directly. A null,
// destroyed or other kind of original gives nullptr rather than an exception.
SceneObjectPtr InstantiateObject(const ObjectPtr& original, SceneObject* parent) {
  if (!original || original->IsDestroyed()) return nullptr;
  if (auto* prefab = dynamic_cast<const Prefab*>(original.get())) return InstantiatePrefab(*prefab, parent);
  if (auto* obj = dynamic_cast<const SceneObject*>(original.get())) return Instantiate(*obj, parent);
  return nullptr;
}

void BuildSceneFromAsset(Scene& scene, const SceneAsset& asset) {
  json desc = {{"name", asset.Name()}, {"objects", json::array()}};
  for (const SceneNodeData& root : asset.roots()) {
    json j;
    Convert(root, j, {});
    desc["objects"].push_back(std::move(j));
  }
  BuildScene(scene, desc, "scene " + asset.Name());
}

// AssetBundle::FindScene gets the first try. After that, scene paths are compared by file name
// without folder or extension, and the first match in bundle order ends the search.
std::shared_ptr<SceneAsset> FindSceneInOpenBundles(std::string_view name) {
  if (name.empty()) return nullptr;
  if (auto exact = AssetBundle::FindScene(name)) return exact;
  for (const auto& bundle : AssetBundle::GetAllLoadedAssetBundles()) {
    if (!bundle->IsOpen()) continue;
    for (const std::string& path : bundle->GetAllScenePaths())
      if (Stem(path) == name) return bundle->LoadAsset<SceneAsset>(path);
  }
  return nullptr;
}

namespace {

// Makes the built scene current; in Single mode every other scene but the persistent one ends.
void Activate(Engine& engine, Scene* scene, LoadSceneMode mode) {
  if (mode == LoadSceneMode::Single) {
    // The new scene becomes active before the others unload, so the active scene is not one being
    // torn down. Additive mode leaves the active scene as it is.
    engine.SetActiveScene(scene);
    for (Scene* other : engine.loadedScenes())
      if (other != scene && other != engine.persistentScene()) engine.UnloadScene(other);
  }
}

}  // namespace

// Each call either converts one batch of roots or builds the whole scene, so the build's full cost
// falls on a single update. An asset without roots goes straight to the build, which also keeps
// the progress division away from zero.
void SceneLoadOperation::Step(Engine& engine) {
  if (done_) return;
  size_t total = asset_->roots().size();
  if (converted_ < total) {
    size_t end = std::min(total, converted_ + kSceneRootsPerFrame);
    try {
      for (; converted_ < end; ++converted_) {
        json j;
        Convert(asset_->roots()[converted_], j, {});
        objects_->push_back(std::move(j));
      }
    } catch (const std::exception& e) {
      error_ = e.what();
      done_ = true;
      progress_ = 1;
      Console::Error("Scene " + name_ + " could not be loaded: " + error_);
      return;
    }
    // With 4 of 10 roots converted this gives 0.36. Conversion ends at 0.9, and the build waits
    // for the next call.
    progress_ = 0.9f * static_cast<float>(converted_) / static_cast<float>(total);
    return;
  }
  Scene* scene = engine.CreateScene(asset_->Name());
  try {
    BuildScene(*scene, json{{"objects", std::move(*objects_)}}, "scene " + name_);
  } catch (const std::exception& e) {
    engine.UnloadScene(scene);
    error_ = e.what();
    done_ = true;
    progress_ = 1;
    Console::Error("Scene " + name_ + " could not be loaded: " + error_);
    return;
  }
  Activate(engine, scene, mode_);
  scene_ = scene;
  progress_ = 1;
  done_ = true;
  // Raised last, so listeners that look at the operation find it done with its scene set.
  engine.RaiseSceneLoaded(scene, mode_ == LoadSceneMode::Additive);
}

std::shared_ptr<SceneLoadOperation> LoadSceneAsync(Engine& engine, std::string_view name, LoadSceneMode mode) {
  return LoadSceneAsync(engine, FindSceneInOpenBundles(name), mode);
}

std::shared_ptr<SceneLoadOperation> LoadSceneAsync(Engine& engine, std::shared_ptr<SceneAsset> asset, LoadSceneMode mode) {
  if (!asset) return nullptr;
  auto op = std::make_shared<SceneLoadOperation>();
  op->name_ = asset->Name();
  op->mode_ = mode;
  op->asset_ = std::move(asset);
  op->objects_ = std::make_shared<json>(json::array());
  Engine* e = &engine;
  // The hook's own reference keeps the operation alive if the caller drops the handle. hook_ is
  // read through op because AddHook returns it only after the lambda has been made.
  op->hook_ = engine.AddHook(Phase::Update, [op, e] {
    op->Step(*e);
    if (op->done_) e->RemoveHook(op->hook_);
  });
  return op;
}

// Does all the work before returning. nullptr means either that no scene was found, which logs
// nothing here, or that the build failed, which logs the reason.
Scene* LoadScene(Engine& engine, std::string_view name, LoadSceneMode mode) {
  auto asset = FindSceneInOpenBundles(name);
  if (!asset) return nullptr;
  Scene* scene = engine.CreateScene(asset->Name());
  try {
    BuildSceneFromAsset(*scene, *asset);
  } catch (const std::exception& e) {
    engine.UnloadScene(scene);
    Console::Error("Scene " + std::string(name) + " could not be loaded: " + e.what());
    return nullptr;
  }
  Activate(engine, scene, mode);
  engine.RaiseSceneLoaded(scene, mode == LoadSceneMode::Additive);
  return scene;
}

}  // namespace engine
