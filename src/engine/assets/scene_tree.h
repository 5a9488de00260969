// Prefabs and scenes as stored in bundles: serialised trees of scene objects whose components
// carry their fields as JSON. Building live objects from them belongs to the scene code (through
// the component registry); these assets only hold the parsed tree.
#pragma once

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/assets/asset.h"

namespace engine {

struct ComponentData {
  std::string type;                              // the registry's type name ("RectTransform", "Image", ...)
  std::shared_ptr<const nlohmann::json> fields;  // a JSON object; never null after parsing
};

struct SceneNodeData {
  std::string name;
  bool active = true;
  std::string tag = "Untagged";
  int layer = 0;
  std::vector<ComponentData> components;
  std::vector<SceneNodeData> children;
};

class SceneTreeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Nesting deeper than this is refused (a corrupt or hostile file would otherwise exhaust the stack).
inline constexpr int kMaxSceneTreeDepth = 256;

// Parse one node, a JSON object, from text; errors name the place ("children[1].components[0]").
SceneNodeData ParseSceneNode(std::string_view jsonText);
std::string SerializeSceneNode(const SceneNodeData& node);

class Prefab final : public Asset {
 public:
  Prefab(std::string name, SceneNodeData root);
  static std::shared_ptr<Prefab> FromJson(std::string name, std::string_view jsonText);

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  const SceneNodeData& root() const { return root_; }

 protected:
  void ReleasePayload() override { root_ = {}; }

 private:
  SceneNodeData root_;
};

class SceneAsset final : public Asset {
 public:
  SceneAsset(std::string name, std::vector<SceneNodeData> roots);
  // {"roots": [node, ...]}
  static std::shared_ptr<SceneAsset> FromJson(std::string name, std::string_view jsonText);
  static std::string Serialize(std::span<const SceneNodeData> roots);

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  const std::vector<SceneNodeData>& roots() const { return roots_; }

 protected:
  void ReleasePayload() override { roots_.clear(); }

 private:
  std::vector<SceneNodeData> roots_;
};

}  // namespace engine
