/*
 * Builds scenes and object trees from JSON text and checks the resulting objects, their fields and
 * the references between them. A small Linker component, registered under the names the JSON uses,
 * holds a reference and a number to be filled in. Whole scenes go through LoadSceneText, while
 * InstantiateTree builds a single tree that Instantiate can then copy. Bad input must raise an
 * error that says where it is and leave the engine's scenes as they were.
 */
#include "engine/core/scene_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/component_fields.h"
#include "engine/core/engine.h"

namespace {

using namespace engine;

class Linker : public Behaviour {
 public:
  Ref<SceneObject> target;
  int count = 0;
  bool targetSeenInAwake = false;
  // Keeps what Awake saw, since a look after loading could not tell whether the reference came
  // before or after it.
  void Awake() override { targetSeenInAwake = static_cast<bool>(target); }
};

class SceneJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test, so the same name is registered repeatedly. The strings are the keys
    // looked up under "fields".
    RegisterComponent<Linker>("Linker").Field("target", &Linker::target).Field("count", &Linker::count);
  }
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Engine engine{clock};
};

TEST_F(SceneJsonTest, BuildsTreeWithReferencesSetBeforeAwake) {
  // Application refers to an object that comes later in the text, so the reference can be resolved
  // only once that object exists. Its target is also inactive, which must not prevent the link.
  Scene* scene = LoadSceneText(engine, R"({"name": "boot", "objects": [
      {"name": "Application", "components": [{"type": "Linker", "fields": {"target": {"ref": "UIRoot/NormalRoot"}, "count": 2}}]},
      {"name": "UIRoot", "tag": "UIRoot", "children": [{"name": "NormalRoot", "layer": 5, "active": false}]}
    ]})", "boot.scene.json");
  EXPECT_EQ(scene->name(), "boot");
  EXPECT_EQ(engine.activeScene(), scene);
  SceneObject* app = SceneObject::Find("Application");
  ASSERT_NE(app, nullptr);
  auto* l = app->GetComponent<Linker>();
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->targetSeenInAwake);
  EXPECT_EQ(l->target->Name(), "NormalRoot");
  EXPECT_EQ(l->target->layer(), 5);
  EXPECT_FALSE(l->target->activeSelf());
  EXPECT_EQ(SceneObject::FindWithTag("UIRoot")->Name(), "UIRoot");
}

TEST_F(SceneJsonTest, ErrorsNameTheFileAndLineOrObject) {
  struct Case {
    const char* text;
    const char* expect;
  };
  const Case cases[] = {
      {"{\"objects\": [\n  {\"name\": \"A\",,}\n]}", "s.json:2:"},
      {"{\"objects\": [{\"name\": \"A\", \"components\": [{\"type\": \"Nope\"}]}]}", "object 'A': unknown component type 'Nope'"},
      {"{\"objects\": [{\"name\": \"A\", \"children\": [{\"name\": \"B\", \"components\": [{\"type\": \"Linker\", \"fields\": {\"target\": {\"ref\": \"Z\"}}}]}]}]}",
       "object 'A/B' Linker: reference to a missing object 'Z'"},
      {"{\"objects\": [{\"name\": \"A\", \"components\": [{\"type\": \"Linker\", \"fields\": {\"count\": \"x\"}}]}]}", "field 'count'"},
      {"{\"things\": []}", "needs an 'objects' array"},
  };
  for (const auto& c : cases) {
    size_t before = engine.loadedScenes().size();
    try {
      LoadSceneText(engine, c.text, "s.json");
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const SceneFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
    EXPECT_EQ(engine.loadedScenes().size(), before) << "a failed load leaves no half scene";
    // Catches an object left behind even when the scene count is right.
    EXPECT_EQ(SceneObject::Find("A"), nullptr);
  }
}

TEST_F(SceneJsonTest, TransformAsAComponentEntry) {
  auto tree = nlohmann::json::parse(R"({"name": "Panel", "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [100, 40]}}],
      "children": [{"name": "Dot", "components": [{"type": "Transform", "fields": {"position": [1, 2, 3], "scale": [2, 2, 2]}}]}]})");
  auto panel = InstantiateTree(tree);
  ASSERT_NE(panel->rectTransform(), nullptr);
  EXPECT_EQ(panel->rectTransform()->sizeDelta, Vector2(100, 40));
  EXPECT_EQ(panel->rectTransform()->anchorMax, Vector2(1, 1));
  auto* dot = panel->transform()->Find("Dot");
  // The keys "position" and "scale" fill the local values, relative to the parent.
  EXPECT_EQ(dot->localPosition, Vector3(1, 2, 3));
  EXPECT_EQ(dot->localScale, Vector3(2, 2, 2));
  // The entry filled in the transform that the object already had.
  EXPECT_EQ(dot->sceneObject()->components().size(), 1u) << "no second transform";
}

TEST_F(SceneJsonTest, InstantiateRemapsReferencesInsideTheCopy) {
  // The path "Label" starts below the root of this tree, without naming Card.
  auto tree = nlohmann::json::parse(R"({"name": "Card", "components": [{"type": "Linker", "fields": {"target": {"ref": "Label"}}}],
                                        "children": [{"name": "Label"}]})");
  auto a = InstantiateTree(tree);
  auto b = Instantiate(*a);
  auto* la = a->GetComponent<Linker>();
  auto* lb = b->GetComponent<Linker>();
  ASSERT_TRUE(la->target && lb->target);
  // Both targets are called "Label", so only the parent tells the original's child from the
  // copy's.
  EXPECT_EQ(la->target->parent(), a.get());
  EXPECT_EQ(lb->target->parent(), b.get()) << "the copy points at its own child";
}

}  // namespace
