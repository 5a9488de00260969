// Scene descriptions and object trees as JSON: the first scene, prefabs, and Instantiate.
//
// An object: {"name": "Loading_01_UI", "active": true, "tag": "UIRoot", "layer": 5,
//             "rect": {"anchorMin": [0,0], "anchorMax": [1,1], "sizeDelta": [0,0], ...},
//             "position": [x,y,z], "rotation": [x,y,z,w], "scale": [x,y,z],
//             "components": [{"type": "Slider", "enabled": true, "fields": {"value": 0.5}}],
//             "children": [ ... ]}
// The transform may instead be a component entry {"type": "RectTransform", "fields": {"anchorMin":
// [0,0], "sizeDelta": [100,40], ...}} (or "Transform" with "position", "rotation", "scale"), the
// form bundles store.
// A scene: {"name": "boot", "objects": [ ...root objects... ]} ("roots" is accepted for "objects").
// Fields that reference objects hold {"ref": "path/from/the/document/root"}.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/scene_object.h"

namespace engine {

class Engine;

// A malformed description; the message names the source and the line or the object.
class SceneFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses text, reporting syntax errors as "source:line:column: message".
nlohmann::json ParseJsonText(std::string_view text, const std::string& sourceName);

// Builds the root objects of a scene description into scene; objects wake once all exist.
void BuildScene(Scene& scene, const nlohmann::json& description, const std::string& sourceName);
// Reads a scene file into a new scene, makes it the active one and returns it.
Scene* LoadSceneFile(Engine& engine, const std::string& path);
Scene* LoadSceneText(Engine& engine, std::string_view text, const std::string& sourceName);

// Creates an object tree from its description under parent (or as a root of the active scene).
SceneObjectPtr InstantiateTree(const nlohmann::json& tree, SceneObject* parent = nullptr,
                               const std::string& sourceName = "prefab");
// Clones a live object tree with its components (through their registered fields).
SceneObjectPtr Instantiate(const SceneObject& original, SceneObject* parent = nullptr);
// The description of a live tree.
void SerializeTree(const SceneObject& root, nlohmann::json& out);

}  // namespace engine
