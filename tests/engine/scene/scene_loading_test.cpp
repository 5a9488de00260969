/*
 * Prefab and scene JSON is turned into live objects and the result checked, for good input and for
 * bad. The scene tests write a bundle in memory, open it, and then ask for the scene by name or
 * path without passing the bundle. An asynchronous load advances only through engine.Step, so
 * these tests count steps: roots are converted first, and the finished scene is put in place on a
 * later step. Open bundles and the worker count belong to no single test, which is why the fixture
 * resets both.
 */
#include "engine/scene/scene_loading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/assets/bundle_writer.h"
#include "engine/core/engine.h"
#include "engine/core/scene_json.h"
#include "engine/ui/controls.h"

namespace engine {
namespace {

class SceneLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterUiComponents();
    // The worker count is static and outlasts the fixture, so TearDown sets it to 2 again for
    // whatever test runs next.
    AssetSystem::SetWorkerCount(0);
  }
  void TearDown() override {
    // Scenes are looked up by name alone, so a bundle left open here could answer a lookup in a
    // later test.
    AssetBundle::UnloadAllAssetBundles(true);
    AssetSystem::SetWorkerCount(2);
  }
  // The helper returns a value, so it can't use ASSERT_TRUE, which needs a void function. After a
  // failed load the test carries on with a null bundle.
  std::shared_ptr<AssetBundle> OpenBundle(BundleWriter& w) {
    auto bytes = w.Finish();
    auto b = AssetBundle::LoadFromStream(std::make_unique<MemoryStream>(bytes));
    EXPECT_TRUE(b);
    return b;
  }
  // As a member, the engine is built before SetUp and destroyed after TearDown, so it outlives the
  // locals of each test body.
  Engine engine{std::make_shared<VirtualClock>()};
};

// The type of the transform entry decides what the object gets: RectTransform for the panel, a
// plain Transform for its child. The child is also inactive, to show that flag being read.
constexpr const char* kPanel = R"({"name": "Panel", "layer": 5, "tag": "UI",
  "components": [{"type": "RectTransform", "fields": {"anchorMin": [0, 0], "sizeDelta": [100, 40],
                                                      "localPosition": [1, 2, 3]}},
                 {"type": "Text", "fields": {"text": "OK", "enabled": false}}],
  "children": [{"name": "Icon", "active": false,
                "components": [{"type": "Transform", "fields": {"scale": [2, 2, 2], "rotation": [0, 0, 0, 1]}}]}]})";

TEST_F(SceneLoadingTest, PrefabTreeBecomesLiveObjectsWithTransformsAndComponents) {
  auto prefab = Prefab::FromJson("Panel", kPanel);
  auto obj = InstantiatePrefab(*prefab);
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->Name(), "Panel");
  EXPECT_EQ(obj->layer(), 5);
  EXPECT_EQ(obj->tag(), "UI");
  ASSERT_NE(obj->rectTransform(), nullptr);
  EXPECT_EQ(obj->rectTransform()->anchorMin.x, 0);
  EXPECT_EQ(obj->rectTransform()->sizeDelta.y, 40);
  // localPosition was given among the RectTransform fields and is read back through transform().
  EXPECT_EQ(obj->transform()->localPosition.z, 3);
  auto* text = obj->GetComponent<Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "OK");
  EXPECT_FALSE(text->enabled());
  ASSERT_EQ(obj->children().size(), 1u);
  const auto& icon = obj->children()[0];
  EXPECT_FALSE(icon->activeSelf());
  EXPECT_EQ(icon->rectTransform(), nullptr);
  // The JSON key is "scale", the member localScale.
  EXPECT_EQ(icon->transform()->localScale.x, 2);
  // Quaternions are written x, y, z, w, so the last number of [0, 0, 0, 1] is w.
  EXPECT_FLOAT_EQ(icon->transform()->localRotation.w, 1);

  // A clone of the live tree keeps all of it.
  auto copy = InstantiateObject(obj);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->rectTransform()->sizeDelta.x, 100);
  EXPECT_EQ(copy->GetComponent<Text>()->text(), "OK");
}

TEST_F(SceneLoadingTest, BadTreesAndNonTemplatesAreRefused) {
  // sizeDelta is a RectTransform field, so a plain Transform refuses it. FromJson stands outside
  // EXPECT_THROW: the JSON is accepted there, and the error comes with instantiation.
  auto badField = Prefab::FromJson("P", R"({"name": "P", "components": [{"type": "Transform", "fields": {"sizeDelta": [1, 1]}}]})");
  EXPECT_THROW(InstantiatePrefab(*badField), SceneFormatError);
  auto unknown = Prefab::FromJson("P", R"({"name": "P", "components": [{"type": "NoSuchThing"}]})");
  EXPECT_THROW(InstantiatePrefab(*unknown), SceneFormatError);
  EXPECT_EQ(InstantiateObject(nullptr), nullptr);
  BundleWriter w("b");
  w.AddText("Assets/a.txt", "x");
  auto b = OpenBundle(w);
  // A text asset is no template. The answer is null and not an exception, unlike a prefab with bad
  // content.
  EXPECT_EQ(InstantiateObject(b->LoadAsset("Assets/a.txt")), nullptr);
}

TEST_F(SceneLoadingTest, AsyncLoadReportsProgressThenReplacesScenesAndKeepsSurvivors) {
  BundleWriter w("scenes");
  nlohmann::json roots = nlohmann::json::array();
  // Ten roots are more than one step converts (8), so the load has a progress value between start
  // and end to look at.
  for (int i = 0; i < 10; ++i) roots.push_back({{"name", "R" + std::to_string(i)}});
  w.AddJson("Assets/Scenes/Big.scene", bundle::AssetKind::Scene, nlohmann::json{{"roots", roots}}.dump());
  auto b = OpenBundle(w);

  auto old = SceneObject::Create("OldThing");
  auto keep = SceneObject::Create("Keeper");
  keep->DontDestroyOnLoad();
  // Kept for comparing addresses only. After a Single load this scene is gone, so the pointer must
  // not be followed.
  Scene* before = engine.activeScene();

  std::vector<std::pair<std::string, bool>> events;
  // The name is copied out while the scene is at hand. The lambda refers to the local list, so no
  // scene may load after this body returns.
  engine.sceneLoaded().AddListener([&](Scene* s, bool additive) { events.emplace_back(s->name(), additive); });

  // An unknown name is reported at once by a null operation, before any step.
  EXPECT_EQ(LoadSceneAsync(engine, "Nope", LoadSceneMode::Single), nullptr);
  auto op = LoadSceneAsync(engine, "Big", LoadSceneMode::Single);  // by file name
  ASSERT_TRUE(op);
  EXPECT_FALSE(op->IsDone());
  EXPECT_EQ(op->Progress(), 0);
  engine.Step(0.016);  // 8 of 10 roots converted
  // Converting the roots makes up the first 0.9 of the progress: 8 / 10 * 0.9 = 0.72.
  EXPECT_FLOAT_EQ(op->Progress(), 0.72f);
  EXPECT_TRUE(events.empty());
  engine.Step(0.016);
  // All ten roots are converted, but the switch waits for the next step, so the old scene's
  // objects are still there.
  EXPECT_FLOAT_EQ(op->Progress(), 0.9f);
  EXPECT_TRUE(old->scene() != nullptr);
  engine.Step(0.016);
  ASSERT_TRUE(op->IsDone());
  EXPECT_EQ(op->Progress(), 1);
  ASSERT_EQ(events.size(), 1u);
  // The flag is false for a Single load.
  EXPECT_EQ(events[0], std::make_pair(std::string("Big"), false));
  EXPECT_EQ(engine.activeScene(), op->scene());
  EXPECT_EQ(op->scene()->roots().size(), 10u);
  EXPECT_TRUE(old->IsDestroyed());
  EXPECT_FALSE(keep->IsDestroyed());
  for (Scene* s : engine.loadedScenes()) EXPECT_NE(s, before);
}

TEST_F(SceneLoadingTest, AdditiveLoadKeepsTheOpenScenesAndTheActiveOne) {
  BundleWriter w("scenes");
  w.AddJson("Assets/Scenes/Extra.scene", bundle::AssetKind::Scene, R"({"roots": [{"name": "E"}]})");
  auto b = OpenBundle(w);
  auto old = SceneObject::Create("OldThing");
  Scene* before = engine.activeScene();
  bool additive = false;
  engine.sceneLoaded().AddListener([&](Scene*, bool a) { additive = a; });
  auto op = LoadSceneAsync(engine, "Assets/Scenes/Extra.scene", LoadSceneMode::Additive);
  ASSERT_TRUE(op);
  // One root fits into the first step, and the second step finishes the load.
  engine.Step(0.016);
  engine.Step(0.016);
  ASSERT_TRUE(op->IsDone());
  EXPECT_TRUE(additive);
  EXPECT_FALSE(old->IsDestroyed());
  EXPECT_EQ(engine.activeScene(), before);
  EXPECT_NE(engine.FindScene("Extra"), nullptr);
}

// The scene is found, so an operation is returned, and the failure shows only while stepping. A
// failed load also ends with IsDone() true, so callers must look at scene() or error() to tell it
// from success.
TEST_F(SceneLoadingTest, SceneThatCannotBeBuiltEndsWithAnErrorAndNoEvent) {
  BundleWriter w("scenes");
  w.AddJson("Assets/Scenes/Bad.scene", bundle::AssetKind::Scene, R"({"roots": [{"name": "X", "components": [{"type": "Nope"}]}]})");
  auto b = OpenBundle(w);
  Scene* before = engine.activeScene();
  int events = 0;
  engine.sceneLoaded().AddListener([&](Scene*, bool) { ++events; });
  auto op = LoadSceneAsync(engine, "Bad", LoadSceneMode::Single);
  ASSERT_TRUE(op);
  for (int i = 0; i < 3; ++i) engine.Step(0.016);
  EXPECT_TRUE(op->IsDone());
  EXPECT_EQ(op->scene(), nullptr);
  EXPECT_NE(op->error().find("Nope"), std::string::npos);
  EXPECT_EQ(events, 0);
  // A Single load that fails must leave the open scene in place.
  EXPECT_EQ(engine.activeScene(), before);
  // The synchronous call reports the same bad scene with null and lets no exception out.
  EXPECT_EQ(LoadScene(engine, "Bad", LoadSceneMode::Single), nullptr);
}

}  // namespace
}  // namespace engine
