// The loose-asset loader: its own queue budgets, stops and scene loading.
#include "resource/editor/EditorResourceLoader.h"

#include <nlohmann/json.hpp>

#include "resource_fixture.h"
#include "engine/assets/text_asset.h"
#include "shell/AppConst.h"
#include "support/temp_dir.h"

namespace restest {
namespace {

using com::corvel::plugin::res::loader::editor::EditorResourceLoader;
using com::corvel::plugin::res::loader::editor::LooseAssetFolder;

// Drives EditorResourceLoader against real files in a temporary folder and checks what comes back
// through its callbacks. A request goes through LoadResourceAsync, InstantiateGameObjectAsync or
// LoadSceneAsync and makes progress when the loader is ticked, and the fixture's lambdas record
// the outcome in delivered, arrays and scenes. Queue tests call Tick themselves, while tests that
// build a scene hook it into the engine's Update phase, because the engine has to step as well.
// Synchronous loads and LooseAssetFolder are checked directly, without ticks.
class EditorLoaderTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    testing_support::WriteFile(dir / "Assets/UI/Panel.prefab", kPrefab);
    for (int i = 0; i < 30; ++i) testing_support::WriteFile(dir / ("Assets/T/" + std::to_string(i) + ".txt"), "t" + std::to_string(i));
    nlohmann::json roots = nlohmann::json::array();
    // Root names run from R0 to R39, so finding R39 later shows that the last root in the file was
    // built too.
    for (int i = 0; i < 40; ++i) roots.push_back({{"name", "R" + std::to_string(i)}});
    testing_support::WriteFile(dir / "Assets/Scenes/Big.scene", nlohmann::json{{"roots", roots}}.dump());
    testing_support::WriteFile(dir / "outside.txt", "secret");
    folder = std::make_shared<LooseAssetFolder>(dir / "");
    loader = std::make_unique<EditorResourceLoader>(folder);
    loader->ResourceCallBack = [this](int i, const engine::ObjectPtr& o) { delivered.emplace_back(i, o); };
    loader->ResourceArrayCallBack = [this](int i, const ObjectArray& a) { arrays.emplace_back(i, a); };
    loader->SceneLoadedCallBack = [this](const std::string& n, LoadSceneState s, float p, int code) {
      scenes.push_back({n, s, p, code});
    };
    loader->Init();
  }
  // Sets the path alone and leaves LoadType at its default. Tests that need a particular type fill
  // in an EditorResConfig by hand.
  static ResConfigPtr E(const std::string& path) {
    auto c = std::make_shared<EditorResConfig>();
    c->AssetPath = path;
    return c;
  }
  static ResConfigPtr T(int i) { return E("Assets/T/" + std::to_string(i) + ".txt"); }
  void Tick() { loader->Tick(16); }

  struct SceneReport {
    std::string name;
    LoadSceneState state;
    float progress;
    int code;
  };
  testing_support::TempDir dir;
  std::shared_ptr<LooseAssetFolder> folder;
  std::unique_ptr<EditorResourceLoader> loader;
  // These entries hold strong references, so a delivered asset stays alive until the vector is
  // cleared or the fixture goes away.
  std::vector<std::pair<int, engine::ObjectPtr>> delivered;
  std::vector<std::pair<int, ObjectArray>> arrays;
  std::vector<SceneReport> scenes;
};

TEST_F(EditorLoaderTest, LooseAssetsLoadByPathByTypeAndNeverFromOutsideTheFolder) {
  auto text = loader->LoadResource(T(3));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Name(), "3");
  EXPECT_EQ(loader->LoadResource(T(3)), text);  // the same object while it is held
  auto asPrefab = std::make_shared<EditorResConfig>();
  asPrefab->AssetPath = "Assets/T/3.txt";
  // The file exists but holds text, so asking for a prefab must give null rather than an object of
  // the wrong type.
  asPrefab->LoadType = &engine::Prefab::StaticType();
  EXPECT_EQ(loader->LoadResource(asPrefab), nullptr);
  for (const char* bad : {"../outside.txt", "Assets/../../outside.txt", "/etc/passwd", "", "Assets/T/none.txt"})
    EXPECT_EQ(loader->LoadResource(E(bad)), nullptr) << bad;
  // The folder's root is the temporary directory itself, not Assets, so a file beside Assets loads
  // by its bare name.
  EXPECT_EQ(loader->LoadResource(E("outside.txt"))->Name(), "outside");

  auto clone = loader->InstantiateGameObject(E("Assets/UI/Panel.prefab"), false);
  ASSERT_TRUE(clone);
  EXPECT_FALSE(clone->activeSelf());
  EXPECT_EQ(clone->GetComponent<engine::Text>()->text(), "hi");
  // A text asset cannot be cloned into the scene, so the result is null even though the file
  // itself loads.
  EXPECT_EQ(loader->InstantiateGameObject(T(1), true), nullptr);
  loader->DestoryGameObject(clone);
  loader->DestroyResource(text);  // assets are left alone
  // Destruction is deferred until this flush. Had DestroyResource queued the text asset as well,
  // it would be destroyed here and the last check would fail.
  engine.FlushDestroyed();
  EXPECT_TRUE(clone->IsDestroyed());
  EXPECT_FALSE(text->IsDestroyed());
}

TEST_F(EditorLoaderTest, WithWatchOnAChangedFileIsReadAgainOnItsNextLoad) {
  for (bool watch : {false, true}) {
    LuaFramework::RunSettings::Set("watch", watch ? "true" : "false");
    testing_support::WriteFile(dir / "Assets/T/w.txt", "first");
    // Each pass builds its own source after the setting is changed, so nothing cached under the
    // other watch value carries over.
    LooseAssetFolder source(dir / "");
    // Keeping this reference across the second load matters: without watch, the loader is expected
    // to hand back this very object, old text included.
    auto before = std::dynamic_pointer_cast<engine::TextAsset>(source.Load("Assets/T/w.txt", engine::TextAsset::StaticType()));
    ASSERT_TRUE(before);
    testing_support::WriteFile(dir / "Assets/T/w.txt", "second, longer");
    auto after = std::dynamic_pointer_cast<engine::TextAsset>(source.Load("Assets/T/w.txt", engine::TextAsset::StaticType()));
    ASSERT_TRUE(after);
    if (watch) {
      EXPECT_NE(after, before);
      EXPECT_EQ(after->text(), "second, longer");
    } else {
      EXPECT_EQ(after, before) << "without watch the held object comes back";
    }
  }
  // The settings are static and outlive the fixture, so they are cleared to keep watch from
  // leaking into later tests.
  LuaFramework::RunSettings::Clear();
}

TEST_F(EditorLoaderTest, PrioritiesMapToPipesAndAPipeThatDoesNotExistIsAnError) {
  loader->LoadResourceAsync(T(0), -1);
  loader->LoadResourceAsync(T(1), 1);
  // No tick has run yet, so both requests are still waiting: priority -1 landed in pipe 0 and
  // priority 1 in pipe 1.
  EXPECT_EQ(loader->m_MultiPipeLoadResourceDic[0].size(), 1u);
  EXPECT_EQ(loader->m_MultiPipeLoadResourceDic[1].size(), 1u);
  try {
    loader->LoadResourceAsync(T(2), 3);
    FAIL();
  } catch (const std::out_of_range& e) {
    // The message begins with the rejected priority, here 3.
    EXPECT_EQ(std::string(e.what()), "3资源加载优先级错误！！！");
  }
  EXPECT_THROW(loader->LoadingQueueReplace(2, 1, 2), std::out_of_range);
  EXPECT_TRUE(loader->LoadingQueueReplace(-1, 1, 50));  // -1 means pipe 0
}

TEST_F(EditorLoaderTest, MoreThanTwentyWaitingAreDrainedAtOnceOtherwiseTwoPerTick) {
  struct Case {
    int queued;
    // With 21 waiting the limit of twenty is exceeded and one tick delivers all 21. With exactly
    // 20 the normal budget applies and the first tick delivers 2. A single request simply
    // completes.
    size_t afterFirstTick;
  } cases[] = {{21, 21}, {20, 2}, {1, 1}};
  for (const auto& c : cases) {
    delivered.clear();
    for (int i = 0; i < c.queued; ++i) loader->LoadResourceAsync(T(i), 0);
    Tick();
    EXPECT_EQ(delivered.size(), c.afterFirstTick) << c.queued << " queued";
    // Enough ticks for the slowest case: 20 queued leaves 18 after the first tick, which takes 9
    // more at two per tick. The spare ticks would expose a request delivered twice.
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_EQ(delivered.size(), static_cast<size_t>(c.queued));
  }
  // Newest first within one tick.
  delivered.clear();
  int a = loader->LoadResourceAsync(T(0), 0);
  int b = loader->LoadResourceAsync(T(1), 0);
  Tick();
  ASSERT_EQ(delivered.size(), 2u);
  // Both requests fit in one tick's budget of two, so only the order is tested: b was queued last
  // and arrives first.
  EXPECT_EQ(delivered[0].first, b);
  EXPECT_EQ(delivered[1].first, a);
}

TEST_F(EditorLoaderTest, InstantiatesAreClonedAndActivatedAndArraysArriveTogether) {
  int one = loader->InstantiateGameObjectAsync(E("Assets/UI/Panel.prefab"), true, 1);
  // The array overload returns one index for the whole group and reports through
  // ResourceArrayCallBack, so delivered holds just the single clone.
  int arr = loader->InstantiateGameObjectAsync(ResConfigArray{E("Assets/UI/Panel.prefab"), E("Assets/UI/Panel.prefab")}, false, 0);
  Tick();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, one);
  EXPECT_TRUE(dynamic_cast<engine::SceneObject*>(delivered[0].second.get())->activeSelf());
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].first, arr);
  ASSERT_EQ(arrays[0].second.size(), 2u);
  // The same prefab is requested twice in one array, and each slot must get its own clone rather
  // than a shared object.
  EXPECT_NE(arrays[0].second[0], arrays[0].second[1]);
  // Once both requests are delivered, no entry for them may remain in the loader.
  EXPECT_TRUE(loader->m_ResouceDic.empty());
}

TEST_F(EditorLoaderTest, StoppedAndFailedRequestsAreNeverDelivered) {
  int stopped = loader->LoadResourceAsync(T(0), 0);
  int failed = loader->LoadResourceAsync(E("Assets/T/none.txt"), 0);
  int fine = loader->LoadResourceAsync(T(1), 0);
  // The request is stopped while still queued, before any tick. The next call uses an index that
  // was never issued, which must be ignored without a "Not Find" log.
  loader->StopLoading(stopped);
  loader->StopLoading(777777);
  for (int i = 0; i < 3; ++i) Tick();
  // Only the good request arrives. The missing file is logged and gets no callback, so a caller
  // waiting on that index hears nothing.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, fine);
  EXPECT_TRUE(Logged("Load Resource Failed!! resPath = Assets/T/none.txt"));
  EXPECT_FALSE(Logged("Not Find"));
  (void)failed;
  loader->StopLoading(fine);  // already recycled: the index is gone
  Tick();
  EXPECT_FALSE(Logged("Not Find"));
}

TEST_F(EditorLoaderTest, WithoutASourceEveryRequestFails) {
  // Built without a folder, unlike the fixture's loader. Requests are still accepted and fail
  // during the tick, one log line each, with neither callback invoked.
  EditorResourceLoader bare;
  int calls = 0;
  bare.ResourceCallBack = [&](int, const engine::ObjectPtr&) { ++calls; };
  bare.ResourceArrayCallBack = [&](int, const ObjectArray&) { ++calls; };
  bare.Init();
  bare.LoadResourceAsync(T(0), 0);
  bare.InstantiateGameObjectAsync(E("Assets/UI/Panel.prefab"), true, 1);
  bare.Tick(16);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Count("Load Resource Failed!! resPath = "), 2);
}

TEST_F(EditorLoaderTest, SceneProgressRisesByAtMostAStepPerTickAndFinishesWithTheScenesName) {
  loader->LoadSceneAsync(E("Assets/Scenes/Big.scene"), LoadSceneMode::Single);
  // A second request while the first is running is refused with a log line and does not replace or
  // queue behind it.
  loader->LoadSceneAsync(E("Assets/Scenes/Big.scene"), LoadSceneMode::Single);
  EXPECT_TRUE(Logged("One scene is loading,scene name Assets/Scenes/Big.scene"));
  engine.AddHook(engine::Phase::Update, [this] { Tick(); });
  // Stops at the Finished report, or after 20 steps so that a stuck load fails the test instead of
  // hanging it.
  for (int i = 0; i < 20 && (scenes.empty() || scenes.back().state != LoadSceneState::Finished); ++i) engine.Step(0.016);
  ASSERT_FALSE(scenes.empty());
  EXPECT_EQ(scenes.back().state, LoadSceneState::Finished);
  EXPECT_EQ(scenes.back().name, "Big");
  float last = 0;
  for (auto& r : scenes) {
    if (r.state != LoadSceneState::Progress) continue;
    // Each report may exceed the previous one by 0.05 at most, with a small allowance for float
    // rounding, and must be strictly higher, so repeated values fail too. From 0, the first report
    // can be no more than 0.05.
    EXPECT_LE(r.progress - last, 0.05f + 1e-6f);
    EXPECT_GT(r.progress, last);
    last = r.progress;
  }
  EXPECT_GT(last, 0);
  EXPECT_NE(engine::SceneObject::Find("R39"), nullptr);
}

TEST_F(EditorLoaderTest, ASceneThatCannotBeFoundIsAnError) {
  loader->LoadSceneAsync(E("Assets/Scenes/Nope.scene"), LoadSceneMode::Single);
  // One direct tick is enough, since no scene load ever starts in the engine.
  Tick();
  EXPECT_TRUE(Logged("Failed to load sence ,m_CurrSceneAsyncOperation is null "));
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0].state, LoadSceneState::Error);
  EXPECT_EQ(loader->m_CurrLoadState, EditorResourceLoader::LoadState::Idle);
  // The loader must not leave a sceneLoaded listener behind after a failure, or it would still
  // react to scenes loaded later.
  EXPECT_EQ(engine.sceneLoaded().ListenerCount(), 0u);
}

TEST_F(EditorLoaderTest, ASceneThatFailsToBuildEndsWithErrorThreeAndTheNextLoadRuns) {
  // The file is found and parses as JSON, so the load starts and fails only when the unknown
  // component type is built. That is a different path from a missing file.
  testing_support::WriteFile(dir / "Assets/Scenes/Broken.scene",
                             R"({"roots": [{"name": "B", "components": [{"type": "NoSuchComponent"}]}]})");
  engine.AddHook(engine::Phase::Update, [this] { Tick(); });
  loader->LoadSceneAsync(E("Assets/Scenes/Broken.scene"), LoadSceneMode::Single);
  // Progress reports may come before the failure, so the loop runs until the newest report is
  // something other than Progress.
  for (int i = 0; i < 10 && (scenes.empty() || scenes.back().state == LoadSceneState::Progress); ++i) engine.Step(0.016);
  ASSERT_FALSE(scenes.empty());
  EXPECT_EQ(scenes.back().state, LoadSceneState::Error);
  EXPECT_EQ(scenes.back().code, 3);
  EXPECT_TRUE(Logged("Failed to load scene : sceneName,Assets/Scenes/Broken.scene, errorCode 3"));
  EXPECT_EQ(loader->m_CurrLoadState, EditorResourceLoader::LoadState::Idle);
  EXPECT_EQ(engine.sceneLoaded().ListenerCount(), 0u);

  // Accepted only because the failure put the state back to Idle. Otherwise it would be refused as
  // a second concurrent load.
  loader->LoadSceneAsync(E("Assets/Scenes/Big.scene"), LoadSceneMode::Single);
  EXPECT_FALSE(Logged("One scene is loading"));
  // At first the newest entry is still the Error from the broken scene, so the loop waits for
  // Finished and not merely for a change.
  for (int i = 0; i < 30 && scenes.back().state != LoadSceneState::Finished; ++i) engine.Step(0.016);
  EXPECT_EQ(scenes.back().state, LoadSceneState::Finished);
  EXPECT_EQ(scenes.back().name, "Big");
}

TEST_F(EditorLoaderTest, TheFacadeStartsTheLooseLoaderWithItsDefaultSource) {
  EditorResourceLoader::DefaultSource = folder;
  auto& rm = ResourceManager::Singleton();
  rm.GetResConfig = [](const std::string& p) { return E(p); };
  rm.Init(false);
  // The source has been picked up during Init, so clearing the static does not affect the
  // instantiate below, and later tests do not inherit this folder.
  EditorResourceLoader::DefaultSource.reset();
  EXPECT_FALSE(rm.IsUseBundle());
  auto clone = rm.InstantiateGameObject("Assets/UI/Panel.prefab", true);
  EXPECT_TRUE(clone);
}

TEST(LooseAssetKinds, FileNamesMapToAssetKinds) {
  using engine::bundle::AssetKind;
  EXPECT_EQ(LooseAssetFolder::KindOf("a/b.PNG"), AssetKind::Texture);
  EXPECT_EQ(LooseAssetFolder::KindOf("a/b.prefab"), AssetKind::Prefab);
  EXPECT_EQ(LooseAssetFolder::KindOf("a/b.lua"), AssetKind::TextAsset);
  // The dot belongs to the directory name, so the file has no extension and no kind. Unknown
  // extensions also give nullopt, while case is ignored, as b.PNG shows.
  EXPECT_EQ(LooseAssetFolder::KindOf("a.d/noext"), std::nullopt);
  EXPECT_EQ(LooseAssetFolder::KindOf("a/b.exe"), std::nullopt);
}

}  // namespace
}  // namespace restest
