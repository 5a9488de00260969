/*
 * Parses JSON text into trees of SceneNodeData and checks the values, the round trip back to text
 * and the refusals. ParseSceneNode reads one node with everything below it. Prefab::FromJson
 * yields one such root, while SceneAsset::FromJson expects an object with a list of them under
 * "roots". Bad input has to surface as SceneTreeError, whose text gives the path to the faulty
 * node.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/assets/scene_tree.h"

namespace engine {
namespace {

// The root has no active or tag, Image no fields and Icon only a name, so the tests can see what
// absent keys become.
constexpr const char* kPanel = R"({
  "name": "Panel", "layer": 5,
  "components": [{"type": "RectTransform", "fields": {"sizeDelta": [100, 40]}}, {"type": "Image"}],
  "children": [
    {"name": "Label", "active": false, "tag": "Title", "components": [{"type": "Text", "fields": {"text": "Hi"}}]},
    {"name": "Icon"}
  ]})";

TEST(SceneTree, ParsesObjectsChildrenAndComponentFields) {
  auto p = Prefab::FromJson("Panel", kPanel);
  const SceneNodeData& root = p->root();
  EXPECT_EQ(root.name, "Panel");
  EXPECT_TRUE(root.active);
  EXPECT_EQ(root.tag, "Untagged");
  EXPECT_EQ(root.layer, 5);
  ASSERT_EQ(root.components.size(), 2u);
  EXPECT_EQ(root.components[0].type, "RectTransform");
  EXPECT_EQ((*root.components[0].fields)["sizeDelta"][1], 40);
  // Image has no "fields" key, yet the pointer must be set and lead to an object, so callers can
  // dereference it unchecked.
  EXPECT_TRUE(root.components[1].fields->is_object());
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_FALSE(root.children[0].active);
  EXPECT_EQ(root.children[0].tag, "Title");
  EXPECT_EQ((*root.children[0].components[0].fields)["text"], "Hi");
  EXPECT_EQ(root.children[1].name, "Icon");
  EXPECT_GT(p->MemorySize(), 0);
}

TEST(SceneTree, SerialisedTreeParsesBackTheSame) {
  SceneNodeData a = ParseSceneNode(kPanel);
  SceneNodeData b = ParseSceneNode(SerializeSceneNode(a));
  // The trees are compared through their text: b was parsed from a's text, so anything lost on the
  // way would be missing from the second text.
  EXPECT_EQ(SerializeSceneNode(a), SerializeSceneNode(b));
  auto scene = SceneAsset::FromJson("Main", SceneAsset::Serialize(std::vector<SceneNodeData>{a, b}));
  ASSERT_EQ(scene->roots().size(), 2u);
  EXPECT_EQ(scene->roots()[1].children[0].name, "Label");
}

TEST(SceneTree, ErrorsSayWhereTheTreeIsWrong) {
  // Each fragment names the path and the key. In the first case the second child has no name,
  // which gives children[1].
  struct Case {
    const char* json;
    const char* where;
  } cases[] = {
      {R"({"name": "a", "children": [{"name": "b"}, {"components": []}]})", "children[1]: 'name'"},
      {R"({"name": "a", "children": [{"name": "b", "components": [{"fields": {}}]}]})", "children[0].components[0]: 'type'"},
      {R"({"name": "a", "components": [{"type": "T", "fields": 3}]})", "components[0]: 'fields' must be"},
      {R"({"name": "a", "components": {"type": "T"}})", "'components' must be an array"},
      {R"({"name": "a", "children": {}})", "'children' must be an array"},
      {R"({"name": "a", "layer": 40})", "'layer' must be an integer 0..31"},
      {R"({"name": "a", "active": 1})", "'active' must be true or false"},
      {R"([1, 2])", "must be a JSON object"},
      {R"({"name": )", "not valid JSON"},
  };
  for (const Case& c : cases) {
    try {
      ParseSceneNode(c.json);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const SceneTreeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(SceneAsset::FromJson("s", R"({"root": []})"), SceneTreeError);
  EXPECT_THROW(SceneAsset::FromJson("s", R"({"roots": [{"name": "x", "children": 1}]})"), SceneTreeError);
}

TEST(SceneTree, RefusesTreesNestedTooDeeply) {
  // nest(n) wraps a leaf in n parents: nest(2) is two nodes named n with the leaf below them. The
  // limit therefore counts the parents above the deepest node.
  auto nest = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += R"({"name": "n", "children": [)";
    s += R"({"name": "leaf"})";
    for (int i = 0; i < levels; ++i) s += "]}";
    return s;
  };
  EXPECT_NO_THROW(ParseSceneNode(nest(kMaxSceneTreeDepth)));
  EXPECT_THROW(ParseSceneNode(nest(kMaxSceneTreeDepth + 1)), SceneTreeError);
  // Unclosed brackets far past the limit must end in the same error, not in an exhausted stack.
  EXPECT_THROW(ParseSceneNode(std::string(100000, '[')), SceneTreeError);
}

}  // namespace
}  // namespace engine
