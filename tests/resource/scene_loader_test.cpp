// Scene loading from bundles: progress, release timing and failures.
#include "resource/bundle/SceneLoader.h"

#include "resource_fixture.h"

namespace restest {
namespace {

// `done` and `progress` are set independently, so a test can end the operation without the
// engine's scene event.
struct FakeSceneOp : engine::AsyncOperation {
  float progress = 0;
  bool done = false;
  bool IsDone() const override { return done; }
  float Progress() const override { return progress; }
};

class SceneLoaderTest : public LoaderTest {
 protected:
  // Bundle "sceneA" holds "Assets/Scenes/A.scene" with a root named "A", and likewise for B and C.
  // The engine's scene start is replaced by a fake, so a test decides when and how a load ends.
  void SetUp() override {
    LoaderTest::SetUp();
    for (const char* s : {"A", "B", "C"}) AddScene(std::string("scene") + s, std::string("Assets/Scenes/") + s + ".scene", s);
    AddBundle("dep1", {{"Assets/D/1.txt", ""}});
    AddBundle("dep2", {{"Assets/D/2.txt", ""}});
    // Borrowed from the loader, so it is valid only until TearDown destroys that.
    sl = loader->m_SceneLoader.get();
    sl->StartSceneLoad = [this](const std::string& name, LoadSceneMode mode) -> std::shared_ptr<engine::AsyncOperation> {
      // Recorded before the refusal, so `started` lists attempts rather than successful starts.
      started.emplace_back(name, mode);
      if (refuse) return nullptr;
      op = std::make_shared<FakeSceneOp>();
      return op;
    };
  }
  // The scene's own bundle goes first in the array and its dependencies follow, though the
  // dependencies are opened first.
  static std::shared_ptr<BundleResConfig> SceneCfg(const std::string& s, std::vector<std::string> deps = {}) {
    std::vector<std::string> names{"scene" + s};
    names.insert(names.end(), deps.begin(), deps.end());
    return Cfg("Assets/Scenes/" + s + ".scene", names);
  }
  // The engine finishes the load and raises its event.
  void EngineLoaded(bool additive) {
    // The event must follow without a Frame() in between: an operation that is done when the
    // loader ticks, with no event raised, counts as a failed load. The loader handles the event
    // inside RaiseSceneLoaded(), so its report is there on return.
    op->done = true;
    engine.RaiseSceneLoaded(engine.activeScene(), additive);
  }
  // Frames advance the loader from LoadBundles through TickLoadBundlesProgress and LoadScene to
  // TickLoadSceneProgress; the limit of four stops a stuck load from looping forever. A failed
  // ASSERT leaves only this helper, not the calling test.
  void LoadFully(const std::string& s, LoadSceneMode mode, std::vector<std::string> deps = {}) {
    loader->LoadSceneAsync(SceneCfg(s, deps), mode);
    for (int i = 0; i < 4 && sl->m_CurrLoadState != SceneLoader::LoadState::TickLoadSceneProgress; ++i) Frame();
    ASSERT_EQ(sl->m_CurrLoadState, SceneLoader::LoadState::TickLoadSceneProgress);
    EngineLoaded(mode == LoadSceneMode::Additive);
  }
  std::vector<float> Progresses() const {
    std::vector<float> out;
    for (auto& r : scenes)
      if (r.state == LoadSceneState::Progress) out.push_back(r.progress);
    return out;
  }

  SceneLoader* sl = nullptr;
  std::shared_ptr<FakeSceneOp> op;
  bool refuse = false;
  std::vector<std::pair<std::string, LoadSceneMode>> started;
};

// Requesting a resource from each bundle beforehand leaves all three open, so the bundle phase has
// nothing to wait for and its reports are exact.
TEST_F(SceneLoaderTest, OpenBundlesReportTheirShareThenTheEnginesShare) {
  loader->LoadResource(Cfg("Assets/D/1.txt", {"dep1"}));
  loader->LoadResource(Cfg("Assets/D/2.txt", {"dep2"}));
  loader->LoadResource(Cfg("x", {"sceneA"}));  // opens it (the load itself fails)
  loader->LoadSceneAsync(SceneCfg("A", {"dep1", "dep2"}), LoadSceneMode::Single);
  EXPECT_EQ(sl->m_CurrLoadState, SceneLoader::LoadState::LoadBundles);
  EXPECT_TRUE(scenes.empty());
  Frame();
  EXPECT_EQ(sl->m_CurrLoadState, SceneLoader::LoadState::TickLoadBundlesProgress);
  EXPECT_TRUE(scenes.empty());
  Frame();
  EXPECT_EQ(sl->m_CurrLoadState, SceneLoader::LoadState::LoadScene);
  ASSERT_EQ(Progresses().size(), 2u);
  // Bundles share 0.9 of the progress equally. The two dependencies give 2 * 0.9 / 3 = 0.6, then
  // the scene's own bundle brings it to 0.9, both within one frame.
  EXPECT_FLOAT_EQ(Progresses()[0], 2 * 0.9f / 3);
  EXPECT_FLOAT_EQ(Progresses()[1], 0.9f);
  Frame();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, "Assets/Scenes/A.scene");
  EXPECT_EQ(Progresses().size(), 2u);  // starting the engine's load reports nothing
  // The engine's load fills the last tenth: 0.9 + 0.4 * 0.1 = 0.94.
  op->progress = 0.4f;
  Frame();
  EXPECT_FLOAT_EQ(Progresses().back(), 0.94f);
  // Finishing comes from the event rather than from a tick, so the report, the return to Idle and
  // the removal of the listener are checked without another frame.
  EngineLoaded(false);
  ASSERT_EQ(scenes.back().state, LoadSceneState::Finished);
  EXPECT_EQ(scenes.back().name, "Assets/Scenes/A.scene");
  EXPECT_EQ(scenes.back().progress, 1);
  EXPECT_EQ(sl->m_CurrLoadState, SceneLoader::LoadState::Idle);
  EXPECT_EQ(engine.sceneLoaded().ListenerCount(), 0u);
}

TEST_F(SceneLoaderTest, ADependencyStillOpeningReportsItsFraction) {
  opener->holdOpens = true;
  loader->LoadSceneAsync(SceneCfg("A", {"dep1", "dep2"}), LoadSceneMode::Single);
  Frame();
  ASSERT_EQ(opener->held.size(), 3u);
  EXPECT_EQ(Refs("dep1"), 1);  // held from the moment its opens are issued
  opener->held[0]->progress = 0.5f;  // dependencies open first: dep1, dep2, then the scene's bundle
  Frame();
  // Half of one bundle's share: 0.5 * 0.9 / 3 = 0.15.
  EXPECT_FLOAT_EQ(Progresses().back(), 0.15f);
  opener->held[0]->Finish();
  opener->held[1]->progress = 0.25f;
  Frame();
  // One finished dependency plus a quarter of the next: 1.25 * 0.3 = 0.375.
  EXPECT_FLOAT_EQ(Progresses().back(), (1 + 0.25f) * 0.9f / 3);
  // Also calls Finish() again on dep1's request, which keeps the bundle it already has.
  opener->FinishHeld();
  Frame();
  EXPECT_FLOAT_EQ(Progresses().back(), 0.9f);
  EXPECT_EQ(sl->m_CurrLoadState, SceneLoader::LoadState::LoadScene);
}

TEST_F(SceneLoaderTest, ASecondRequestWhileLoadingIsRefused) {
  loader->LoadSceneAsync(SceneCfg("A"), LoadSceneMode::Single);
  loader->LoadSceneAsync(SceneCfg("B"), LoadSceneMode::Single);
  // Log texts are matched to the letter, spelling included, so a changed message in the loader
  // needs the same change here.
  EXPECT_TRUE(Logged("One scene is loading,scene name Assets/Scenes/B.scene"));
  EXPECT_EQ(sl->m_CurrSceneName, "Assets/Scenes/A.scene");
  auto noName = Cfg("", {"sceneA"});
  auto noBundles = Cfg("Assets/Scenes/C.scene", {});
  // A separate idle loader is used because the fixture's own is still busy with scene A and
  // refuses further requests. Missing names and bundles are logged and leave it Idle, whereas a
  // config of the wrong type throws.
  SceneLoader fresh(loader.get());
  fresh.LoadSceneAsync(noName, LoadSceneMode::Single);
  fresh.LoadSceneAsync(noBundles, LoadSceneMode::Single);
  EXPECT_TRUE(Logged("Failed to load sence ,scene name is null "));
  EXPECT_TRUE(Logged("Failed to load sence : Assets/Scenes/C.scene "));
  EXPECT_EQ(fresh.m_CurrLoadState, SceneLoader::LoadState::Idle);
  EXPECT_THROW(fresh.LoadSceneAsync(std::make_shared<EditorResConfig>(), LoadSceneMode::Single), ResConfigTypeError);
}

// Walks the references through three loads. A is current with one reference; the additive load of
// B moves A to the waiting list without releasing it; the replacing load of C then releases A, its
// dependency and B, and holds only C.
TEST_F(SceneLoaderTest, ReplacedScenesAreReleasedAfterTheNextReplacingLoadAndTheCurrentOneStaysHeld) {
  LoadFully("A", LoadSceneMode::Single, {"dep1"});
  EXPECT_EQ(Refs("sceneA"), 1);
  EXPECT_EQ(Refs("dep1"), 1);
  LoadFully("B", LoadSceneMode::Additive);
  EXPECT_EQ(Refs("sceneA"), 1);  // an additive load releases nothing
  EXPECT_EQ(sl->m_NeedDestorySceneBundleDatas.size(), 1u);  // A waits; B is current
  LoadFully("C", LoadSceneMode::Single);
  EXPECT_EQ(Refs("sceneA"), 0);
  EXPECT_EQ(Refs("dep1"), 0);
  EXPECT_EQ(Refs("sceneB"), 0);
  EXPECT_EQ(Refs("sceneC"), 1);
  // Dropping to zero references keeps the record in the pool, which is why Refs() gave 0 and not
  // -100 above. This call is what removes it.
  BundlePool::ClearUnuseAsset();
  EXPECT_FALSE(BundlePool::ContainBundleData("sceneA"));
  EXPECT_FALSE(BundlePool::ContainBundleData("sceneB"));
  ASSERT_TRUE(Rec("sceneC"));
  EXPECT_TRUE(Rec("sceneC")->HasBundle());
}

TEST_F(SceneLoaderTest, AFailedLoadKeepsTheCurrentSceneAndNeverReleasesItTwice) {
  LoadFully("A", LoadSceneMode::Single);
  // No request is started for B's bundle, so the load fails with error 1 before the engine is
  // asked for anything.
  opener->refuseAsync.insert("sceneB");
  // Two failures in a row, because a failure that queued the current scene for release would queue
  // A twice and drop its count below zero on the next replacing load.
  for (int attempt = 0; attempt < 2; ++attempt) {
    loader->LoadSceneAsync(SceneCfg("B"), LoadSceneMode::Single);
    Frame();
    ASSERT_EQ(scenes.back().state, LoadSceneState::Error);
    EXPECT_EQ(scenes.back().error, 1);
    EXPECT_EQ(scenes.back().progress, 1);
  }
  EXPECT_TRUE(Logged("场景资源加载失败2 ！！sceneB "));
  EXPECT_TRUE(Logged("Failed to load scene : sceneName,Assets/Scenes/B.scene, errorCode 1"));
  EXPECT_EQ(Refs("sceneA"), 1);
  EXPECT_TRUE(sl->m_NeedDestorySceneBundleDatas.empty());
  LoadFully("C", LoadSceneMode::Single);
  EXPECT_EQ(Refs("sceneA"), 0);
  // The two messages report a reference count error and a count below zero. Neither may appear
  // after A's single release.
  EXPECT_FALSE(Logged("引用计数出错"));
  EXPECT_FALSE(Logged("资源引用计数小于0"));
}

TEST_F(SceneLoaderTest, AnEngineThatDoesNotStartTheLoadEndsWithErrorThreeAndNoListener) {
  refuse = true;
  loader->LoadSceneAsync(SceneCfg("A"), LoadSceneMode::Single);
  // Three frames take the load through issuing the opens, waiting for them and starting the
  // engine's load, which returns no operation here.
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(scenes.back().state, LoadSceneState::Error);
  EXPECT_EQ(scenes.back().error, 3);
  EXPECT_EQ(engine.sceneLoaded().ListenerCount(), 0u);
  EXPECT_EQ(sl->m_CurrLoadState, SceneLoader::LoadState::Idle);
  // An operation that ends without the event is the same failure.
  refuse = false;
  // The same loader is used again, which also shows that an error leaves it ready for a new
  // request.
  loader->LoadSceneAsync(SceneCfg("B"), LoadSceneMode::Single);
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_TRUE(op);
  op->done = true;
  Frame();
  EXPECT_EQ(scenes.back().error, 3);
  EXPECT_EQ(engine.sceneLoaded().ListenerCount(), 0u);
}

TEST_F(SceneLoaderTest, AScenesOpenLostOnTheWayIsRequestedAgain) {
  opener->holdOpens = true;
  loader->LoadSceneAsync(SceneCfg("A"), LoadSceneMode::Single);
  Frame();
  // The pool's record stays but now has neither a bundle nor a request. Clearing `held` as well
  // means the later FinishHeld() finishes only the repeated open.
  Rec("sceneA")->BundleRequest.reset();  // the open is lost
  opener->held.clear();
  Frame();
  EXPECT_TRUE(Logged("Reload AssetBundle 重新请求资源, 等待资源释放"));
  // One open from the original request and one from the repeat.
  EXPECT_EQ(opener->asyncOpens["sceneA"], 2);
  opener->FinishHeld();
  Frame();
  EXPECT_EQ(sl->m_CurrLoadState, SceneLoader::LoadState::LoadScene);
}

TEST_F(SceneLoaderTest, TheEngineBuildsTheSceneFromTheOpenBundle) {
  // Swaps the fake for the engine's real loading, so the scene has to be found in the bundle the
  // loader opened.
  sl->StartSceneLoad = [](const std::string& name, LoadSceneMode mode) -> std::shared_ptr<engine::AsyncOperation> {
    return engine::LoadSceneAsync(*engine::Engine::Current(), name, mode);
  };
  // Exists before the load, so its destruction proves that Single mode replaced the previous
  // objects.
  auto old = engine::SceneObject::Create("Old");
  loader->LoadSceneAsync(SceneCfg("A"), LoadSceneMode::Single);
  // Runs the loader inside the engine's own update, so one Step() advances both sides and nothing
  // has to raise the scene event by hand.
  engine.AddHook(engine::Phase::Update, [this] { Frame(); });
  for (int i = 0; i < 8 && (scenes.empty() || scenes.back().state != LoadSceneState::Finished); ++i) engine.Step(0.016);
  ASSERT_FALSE(scenes.empty());
  EXPECT_EQ(scenes.back().state, LoadSceneState::Finished);
  ASSERT_NE(engine::SceneObject::Find("A"), nullptr);
  EXPECT_TRUE(old->IsDestroyed());
  // The bundle stays held after the scene is built, since the scene is now the current one.
  EXPECT_EQ(Refs("sceneA"), 1);
}

}  // namespace
}  // namespace restest
