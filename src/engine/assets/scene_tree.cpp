/*
 * Converts trees of scene objects between JSON text and SceneNodeData, and wraps them as assets.
 * Text first passes ParseText, which limits nesting and rewraps parser errors, then ParseNode,
 * which checks one object and recurses into its children, carrying a path for error messages.
 * ToJson walks the same structure the other way. A Prefab holds one root and a SceneAsset a list
 * of them; both estimate their memory once, on construction.
 */
#include "engine/assets/scene_tree.h"

#include <nlohmann/json.hpp>

namespace engine {

using nlohmann::json;

namespace {
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw SceneTreeError("scene tree" + (where.empty() ? std::string() : " at " + where) + ": " + what);
}

// Leaves out the dot at the root, giving paths such as "children[0].components[2]".
std::string Join(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }

// Only 'name' is required. Other absent keys keep the defaults of SceneNodeData, and unknown keys
// are ignored. A key that is present with null fails its type check.
SceneNodeData ParseNode(const json& j, const std::string& where, int depth) {
  // The root has depth 0. Testing on entry stops the recursion before it goes further down.
  if (depth > kMaxSceneTreeDepth) Fail(where, "nested deeper than " + std::to_string(kMaxSceneTreeDepth));
  if (!j.is_object()) Fail(where, "a scene object must be a JSON object");
  SceneNodeData n;
  auto it = j.find("name");
  if (it == j.end() || !it->is_string()) Fail(where, "'name' (a string) is missing");
  n.name = it->get<std::string>();
  if ((it = j.find("active")) != j.end()) {
    if (!it->is_boolean()) Fail(where, "'active' must be true or false");
    n.active = it->get<bool>();
  }
  if ((it = j.find("tag")) != j.end()) {
    if (!it->is_string()) Fail(where, "'tag' must be a string");
    n.tag = it->get<std::string>();
  }
  if ((it = j.find("layer")) != j.end()) {
    // The type test comes first because reading a non-number would throw the JSON library's own
    // error. 3.0 is refused, being a float.
    if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 31)
      Fail(where, "'layer' must be an integer 0..31");
    n.layer = it->get<int>();
  }
  if ((it = j.find("components")) != j.end()) {
    if (!it->is_array()) Fail(where, "'components' must be an array");
    for (size_t i = 0; i < it->size(); ++i) {
      const json& c = (*it)[i];
      std::string at = Join(where, "components[" + std::to_string(i) + "]");
      if (!c.is_object()) Fail(at, "a component must be a JSON object");
      auto t = c.find("type");
      if (t == c.end() || !t->is_string() || t->get_ref<const std::string&>().empty())
        Fail(at, "'type' (a type name) is missing");
      ComponentData d;
      d.type = t->get<std::string>();
      auto f = c.find("fields");
      if (f != c.end() && !f->is_object()) Fail(at, "'fields' must be a JSON object");
      // The fields are kept as JSON without looking inside. Absent fields become an empty object,
      // so a parsed component has a non-null pointer, and copies of the node share it.
      d.fields = std::make_shared<const json>(f == c.end() ? json::object() : *f);
      n.components.push_back(std::move(d));
    }
  }
  if ((it = j.find("children")) != j.end()) {
    if (!it->is_array()) Fail(where, "'children' must be an array");
    for (size_t i = 0; i < it->size(); ++i)
      n.children.push_back(ParseNode((*it)[i], Join(where, "children[" + std::to_string(i) + "]"), depth + 1));
  }
  return n;
}

// Writes each key even at its default value, in the form ParseNode reads. Components built in code
// may have null fields, which go out as an empty object.
json ToJson(const SceneNodeData& n) {
  json j = {{"name", n.name}, {"active", n.active}, {"tag", n.tag}, {"layer", n.layer}};
  json comps = json::array();
  for (const ComponentData& c : n.components)
    comps.push_back({{"type", c.type}, {"fields", c.fields ? *c.fields : json::object()}});
  j["components"] = std::move(comps);
  json kids = json::array();
  for (const SceneNodeData& c : n.children) kids.push_back(ToJson(c));
  j["children"] = std::move(kids);
  return j;
}

json ParseText(std::string_view text) {
  // Bounded while parsing, so a deep bracket bomb fails before it is built.
  json::parser_callback_t cb = [](int d, json::parse_event_t, json&) {
    // Each child level costs two JSON levels, its array and its object. Four per level plus 8
    // therefore leaves room for components and nested field values, while ParseNode enforces the
    // exact tree depth.
    if (d > 4 * kMaxSceneTreeDepth + 8) throw SceneTreeError("scene tree: JSON nested too deeply");
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), cb);
  } catch (const json::exception& e) {
    throw SceneTreeError(std::string("scene tree: not valid JSON: ") + e.what());
  }
}

// A rough estimate: 64 bytes per top-level field, whatever it contains, so a component with two
// fields adds 128 on top of its struct and type name.
size_t NodeBytes(const SceneNodeData& n) {
  size_t b = sizeof(SceneNodeData) + n.name.size() + n.tag.size();
  for (const auto& c : n.components) b += sizeof(ComponentData) + c.type.size() + (c.fields ? c.fields->size() * 64 : 0);
  for (const auto& k : n.children) b += NodeBytes(k);
  return b;
}
}  // namespace

SceneNodeData ParseSceneNode(std::string_view text) { return ParseNode(ParseText(text), "", 0); }

std::string SerializeSceneNode(const SceneNodeData& node) { return ToJson(node).dump(); }

const AssetType& Prefab::StaticType() {
  static const AssetType t{"Prefab", &AssetType::Object()};
  return t;
}

Prefab::Prefab(std::string name, SceneNodeData root) : Asset(std::move(name)), root_(std::move(root)) {
  // Measures the member, because the parameter has already been moved from.
  SetMemorySize(static_cast<int64_t>(NodeBytes(root_)));
}

std::shared_ptr<Prefab> Prefab::FromJson(std::string name, std::string_view text) {
  return std::make_shared<Prefab>(std::move(name), ParseSceneNode(text));
}

const AssetType& SceneAsset::StaticType() {
  static const AssetType t{"Scene", &AssetType::Object()};
  return t;
}

SceneAsset::SceneAsset(std::string name, std::vector<SceneNodeData> roots) : Asset(std::move(name)), roots_(std::move(roots)) {
  size_t b = 0;
  for (const auto& r : roots_) b += NodeBytes(r);
  SetMemorySize(static_cast<int64_t>(b));
}

std::shared_ptr<SceneAsset> SceneAsset::FromJson(std::string name, std::string_view text) {
  json j = ParseText(text);
  if (!j.is_object()) Fail("", "a scene must be a JSON object");
  auto it = j.find("roots");
  if (it == j.end() || !it->is_array()) Fail("", "'roots' (an array of scene objects) is missing");
  std::vector<SceneNodeData> roots;
  // Each root starts again at depth 0, so it gets the same depth limit as a prefab's root.
  for (size_t i = 0; i < it->size(); ++i) roots.push_back(ParseNode((*it)[i], "roots[" + std::to_string(i) + "]", 0));
  return std::make_shared<SceneAsset>(std::move(name), std::move(roots));
}

// Produces the object with a "roots" array that FromJson expects; an empty span gives an empty
// array, which FromJson accepts.
std::string SceneAsset::Serialize(std::span<const SceneNodeData> roots) {
  json arr = json::array();
  for (const auto& r : roots) arr.push_back(ToJson(r));
  return json{{"roots", std::move(arr)}}.dump();
}

}  // namespace engine
