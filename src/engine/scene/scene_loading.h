// Live objects from the trees that prefab and scene assets hold, and scene loading by name
// from the open bundles: asynchronous with progress, replacing or additive.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/scene_tree.h"
#include "engine/core/scene_object.h"

namespace engine {

class Engine;

// The engine's scene load modes: replacing the open scenes (0) or additive (1).
enum class LoadSceneMode { Single = 0, Additive = 1 };

// A stored tree in the description format of scene_json.h. Stored trees carry their transform as
// a "Transform" or "RectTransform" component; the live format has it in the object itself.
// Throws SceneFormatError for a transform field it does not know.
void NodeToTreeJson(const SceneNodeData& node, nlohmann::json& out, const std::string& where = {});

// A prefab's tree as live objects under parent (or as a root of the active scene).
SceneObjectPtr InstantiatePrefab(const Prefab& prefab, SceneObject* parent = nullptr);
// Clones what a load handed out: a prefab or a live scene-object tree. Anything else: null.
SceneObjectPtr InstantiateObject(const ObjectPtr& original, SceneObject* parent = nullptr);

// Builds a scene asset's roots into scene.
void BuildSceneFromAsset(Scene& scene, const SceneAsset& asset);

// The scene of that name (its full path in the bundle, or the file name without extension)
// in any open bundle, or null.
std::shared_ptr<SceneAsset> FindSceneInOpenBundles(std::string_view name);

class SceneLoadOperation : public AsyncOperation {
 public:
  bool IsDone() const override { return done_; }
  float Progress() const override { return progress_; }
  // The loaded scene once done (null if building it failed; the reason is in error()).
  Scene* scene() const { return scene_; }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  LoadSceneMode mode() const { return mode_; }

 private:
  friend std::shared_ptr<SceneLoadOperation> LoadSceneAsync(Engine&, std::shared_ptr<SceneAsset>, LoadSceneMode);
  void Step(Engine& engine);

  std::string name_;
  LoadSceneMode mode_ = LoadSceneMode::Single;
  std::shared_ptr<SceneAsset> asset_;
  std::shared_ptr<nlohmann::json> objects_;
  size_t converted_ = 0;
  Scene* scene_ = nullptr;
  std::string error_;
  float progress_ = 0;
  bool done_ = false;
  int hook_ = 0;
};

// Roots converted per frame while a scene load runs.
inline constexpr size_t kSceneRootsPerFrame = 8;

// Starts loading the named scene from the open bundles; null when no open bundle holds it.
// Each frame converts a few roots (progress up to 0.9); the frame after the last one builds the
// scene, makes it active, unloads the other scenes in Single mode (the persistent scene stays)
// and raises the engine's scene-loaded event.
std::shared_ptr<SceneLoadOperation> LoadSceneAsync(Engine& engine, std::string_view name, LoadSceneMode mode);
// The same for a scene asset at hand (loose assets); null for a null asset.
std::shared_ptr<SceneLoadOperation> LoadSceneAsync(Engine& engine, std::shared_ptr<SceneAsset> asset, LoadSceneMode mode);
// The same at once; null when the scene is not found or cannot be built.
Scene* LoadScene(Engine& engine, std::string_view name, LoadSceneMode mode);

}  // namespace engine
