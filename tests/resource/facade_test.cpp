// The facade: providers, dispatch of completions, once-per-frame ticks.
#include "engine/core/console.h"
#include "resource/bundle/SceneLoader.h"
#include "resource_fixture.h"

namespace restest {
namespace {

// Tests ResourceManager, the singleton in front of the loader, with a real bundle loader and a
// small "ui" bundle. Paths and ids pass through provider functions that turn them into configs,
// the loader does the work, and completions return through the Default callbacks to whatever was
// registered for that index. Frame keeps the order a real frame needs: step the engine, poll the
// asset system, then tick the manager, which works once per engine frame. Later cases swap in a
// throwing loader or reset the singleton to test it before Init.
class FacadeTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    AddBundle("ui", {{"Assets/UI/a.txt", ""}, {"Assets/UI/b.txt", ""}, {"Assets/UI/Panel.prefab", kPrefab}});
    auto& rm = ResourceManager::Singleton();
    rm.GetResConfig = [this](const std::string& path) -> ResConfigPtr {
      ++configAsks;
      // Only paths under Assets/UI/ resolve. A null config is how the provider says it does not
      // know a path.
      if (path.rfind("Assets/UI/", 0) != 0) return nullptr;
      return Cfg(path, {"ui"});
    };
    rm.GetResConfigArray = [this](const std::vector<std::string>& paths) -> std::optional<ResConfigArray> {
      ++configAsks;
      ResConfigArray out;
      for (auto& p : paths) {
        // One unknown path rejects the whole array, so a caller never gets a partly resolved list.
        if (p.rfind("Assets/UI/", 0) != 0) return std::nullopt;
        out.push_back(Cfg(p, {"ui"}));
      }
      return out;
    };
    // Every single id resolves to an empty path, while the array provider below gives a.txt for
    // each id. The two id routes can therefore be told apart.
    rm.IdToPath = [](int) { return std::string(); };
    rm.IdToPathArray = [](const std::vector<int>& ids) -> std::optional<std::vector<std::string>> {
      return std::vector<std::string>(ids.size(), "Assets/UI/a.txt");
    };
    rm.Init(true);
  }
  ResourceManager& rm() { return ResourceManager::Singleton(); }
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      engine.Step(0.016);
      engine::AssetSystem::Poll();
      rm().Tick(16);
    }
  }
  // Counts provider calls, so a test can prove that a request was turned down before the provider
  // was asked.
  int configAsks = 0;
};

TEST_F(FacadeTest, ACompletionReachesItsRegisteredCallbackOnce) {
  int index = rm().LoadResourceAsync("Assets/UI/a.txt", 0);
  ASSERT_GE(index, 0);
  std::vector<std::string> got;
  rm().RegisterCallBack(index, [&](int i, const engine::ObjectPtr& o) { got.push_back("plain " + std::to_string(i) + " " + o->Name()); });
  // The index already has a plain callback, so this one is ignored and "second" must not appear.
  // The don't-destroy callback lives in a separate table and is accepted for the same index.
  rm().RegisterCallBack(index, [&](int, const engine::ObjectPtr&) { got.push_back("second"); });
  rm().RegisterDontDestroyCallBack(index, [&](int, const engine::ObjectPtr& o) { got.push_back("keep " + o->Name()); });
  Frame(4);
  EXPECT_EQ(got, (std::vector<std::string>{"plain " + std::to_string(index) + " a", "keep a"}));
  EXPECT_TRUE(rm().m_vResourceCallBackDic.empty());
  EXPECT_TRUE(rm().m_vDontDestroyResourceCallBackDic.empty());
  // Unregistered completions are dropped without a word.
  size_t before = lines.size();
  rm().DefaultResourceCallBack(999, nullptr);
  rm().DefaultResourceArrayCallBack(999, {});
  EXPECT_EQ(lines.size(), before);
}

TEST_F(FacadeTest, ANullSingleCompletionIsReportedAndStillDelivered) {
  std::vector<std::string> console;
  // The message is expected on the engine console, so the test listens there and removes its
  // listener before checking, because the lambda captures locals.
  int id = engine::Console::AddListener([&](std::string_view m, std::string_view, engine::LogType) { console.emplace_back(m); });
  bool called = false;
  rm().RegisterCallBack(5, [&](int, const engine::ObjectPtr& o) { called = (o == nullptr); });
  rm().DefaultResourceCallBack(5, nullptr);
  engine::Console::RemoveListener(id);
  EXPECT_TRUE(called);
  EXPECT_NE(std::find(console.begin(), console.end(), "obj == null"), console.end());
}

TEST_F(FacadeTest, ArrayRegistrationsAndTheirDoubleRegistrationError) {
  int calls = 0;
  rm().RegisterArrayDontDestroyCallBack(3, [&](int, const ObjectArray&) { calls += 1; });
  rm().RegisterArrayDontDestroyCallBack(3, [&](int, const ObjectArray&) { calls += 100; });
  EXPECT_TRUE(Logged("已经注册回调的索引不能再次注册！"));
  rm().RegisterArrayCallBack(3, [&](int, const ObjectArray&) { calls += 10; });
  rm().DefaultResourceArrayCallBack(3, {});
  // The calls add 1, 100 and 10, so the sum tells which ran: 1 + 10 = 11. Had the refused second
  // registration run, 100 would show up in the total.
  EXPECT_EQ(calls, 11);
  rm().DefaultResourceArrayCallBack(3, {});
  EXPECT_EQ(calls, 11);  // one-shot
}

TEST_F(FacadeTest, UnresolvedPathsAndIdsAreRefusedWithoutACall) {
  EXPECT_EQ(rm().LoadResourceAsync("Other/x.txt", 0), -1);
  EXPECT_EQ(rm().LoadResource("Other/x.txt"), nullptr);
  EXPECT_EQ(rm().InstantiateGameObject(7, true), nullptr);  // ids resolve to an empty path
  // The first path is valid, but the second is not, so the whole request returns -1.
  EXPECT_EQ(rm().LoadResourceAsync(std::vector<std::string>{"Assets/UI/a.txt", "Other/y"}, 0), -1);
  int asks = configAsks;
  EXPECT_EQ(rm().LoadResourceAsync(std::vector<int>{}, 0), -1);  // empty id array: the config provider is not asked
  EXPECT_EQ(configAsks, asks);
  // Both ids map to a.txt, so an array that names the same asset twice is accepted.
  EXPECT_GE(rm().LoadResourceAsync(std::vector<int>{1, 2}, 0), 0);
  rm().LoadSceneAsync("Other/s.scene", LoadSceneMode::Single);  // nothing happens
  auto* bl = dynamic_cast<BundleResourceLoader*>(rm().m_ResourceLoader.get());
  ASSERT_NE(bl, nullptr);
  // An empty scene name shows that the unresolved request never reached the scene loader.
  EXPECT_TRUE(bl->m_SceneLoader->m_CurrSceneName.empty());
}

TEST_F(FacadeTest, TypedAndArrayLoadsSetTheirTypeAndArriveTogether) {
  // The path resolves, so an index is returned. The type mismatch, a prefab requested from a text
  // asset, comes to light only while the frames run and is logged.
  EXPECT_EQ(rm().LoadResourceAsync(std::vector<std::string>{"Assets/UI/a.txt"}, &engine::Prefab::StaticType(), 0) >= 0, true);
  int arr = rm().LoadResourceAsync(std::vector<std::string>{"Assets/UI/b.txt", "Assets/UI/a.txt"}, 0);
  ObjectArray got;
  rm().RegisterArrayCallBack(arr, [&](int, const ObjectArray& a) { got = a; });
  Frame(6);
  ASSERT_EQ(got.size(), 2u);
  // Results keep the order of the request, b before a, not the order in which the bundle lists
  // them.
  EXPECT_EQ(got[0]->Name(), "b");
  EXPECT_TRUE(Logged("ui 资源不存在 Assets/UI/a.txt ！！！"));  // the typed one asked for a prefab
  rm().DestroyResourceArray(&got);
  rm().DestroyResourceArray(nullptr);
  // Zero means that the two delivered assets gave back their references and that the failed typed
  // load kept none. A null array is accepted as a no-op.
  EXPECT_EQ(Refs("ui"), 0);
}

TEST_F(FacadeTest, InstantiateThroughTheFacadeAndDestroyTheClones) {
  auto clone = rm().InstantiateGameObject("Assets/UI/Panel.prefab", true);
  ASSERT_TRUE(clone);
  int id = rm().InstantiateGameObjectAsync(std::vector<std::string>{"Assets/UI/Panel.prefab"}, false, 1);
  ObjectArray got;
  rm().RegisterArrayCallBack(id, [&](int, const ObjectArray& a) { got = a; });
  Frame(3);
  ASSERT_EQ(got.size(), 1u);
  // One reference for the synchronous clone and one for the clone in the array. Each destroy call
  // below gives back its share.
  EXPECT_EQ(Refs("ui"), 2);
  rm().DestoryGameObject(clone);
  rm().DestoryGameObjectArray(&got);
  EXPECT_EQ(Refs("ui"), 0);
}

TEST_F(FacadeTest, TicksRunOncePerEngineFrame) {
  // Loading once synchronously leaves the bundle open, so the asynchronous request needs no bundle
  // open, and this test can tick without polling the asset system.
  rm().LoadResource("Assets/UI/a.txt");
  int index = rm().LoadResourceAsync("Assets/UI/a.txt", 0);
  bool got = false;
  rm().RegisterCallBack(index, [&](int, const engine::ObjectPtr&) { got = true; });
  engine.Step(0.016);
  rm().Tick(16);  // starts the batch
  // If this call did any work, it would complete the batch and got would already be true. Only a
  // new engine step lets the manager tick again.
  rm().Tick(16);  // same frame: nothing
  EXPECT_FALSE(got);
  engine.Step(0.016);
  rm().Tick(16);
  EXPECT_TRUE(got);
}

TEST_F(FacadeTest, ForceMemCleanWaitsForTheNextTick) {
  auto a = rm().LoadResource("Assets/UI/a.txt");
  rm().DestroyResource(a);
  int cleans = 0;
  rm().MemCleanCallBack = [&] { ++cleans; };
  rm().ForceMemClean();
  // ForceMemClean only records the request. The unreferenced bundle is still held and the callback
  // has not run until the next tick does both.
  EXPECT_TRUE(Rec("ui"));
  EXPECT_EQ(cleans, 0);
  Frame();
  EXPECT_EQ(cleans, 1);
  EXPECT_FALSE(BundlePool::ContainBundleData("ui"));
  // Called directly, OnMemClean invokes the callback at once, without waiting for a tick.
  rm().OnMemClean();
  EXPECT_EQ(cleans, 2);
}

class ThrowingLoader : public BundleResourceLoader {
 public:
  // The braces in the message check that the error text is logged literally and not treated as a
  // format placeholder.
  void Tick(uint32_t) override { throw std::runtime_error("boom {0}"); }
};

TEST_F(FacadeTest, ATickErrorIsLoggedAndTheNextFrameTicksAgain) {
  // This overload replaces the loader created in SetUp with the given one.
  rm().Init(std::make_unique<ThrowingLoader>(), true);
  Frame();
  Frame();
  // One line per frame: the exception is caught inside the manager's Tick, and it does not stop
  // the next frame from ticking.
  EXPECT_EQ(Count("[ResMgr][Error]:ResourceManager:Tick,Error : boom {0}\n"), 2);
}

TEST_F(FacadeTest, SceneEventsGoToTheOneListenerOrAreWarnedAbout) {
  rm().DefaultSceneLoadedCallBack("s", LoadSceneState::Progress, 0.5f, 0);
  EXPECT_TRUE(Logged("[ResMgr][Warn]:no scene loaded callback"));
  std::vector<int> states;
  rm().RegisterSceneLoadedCallBack([&](const std::string&, LoadSceneState s, float, int) { states.push_back(static_cast<int>(s)); });
  rm().DefaultSceneLoadedCallBack("s", LoadSceneState::Finished, 1, 0);
  rm().DefaultSceneLoadedCallBack("s", LoadSceneState::Error, 1, 3);
  // Finished is 2 and Error is 0. The earlier Progress event is absent because events sent before
  // registration are not kept for later.
  EXPECT_EQ(states, (std::vector<int>{2, 0}));
}

TEST(ResourceUtilsTest, TheCounterRefusesToWrap) {
  // The next value is exactly INT_MAX and still valid. The call after that throws instead of
  // overflowing into negative indices, which would clash with the -1 used for refused requests.
  ResourceUtils::SetCounterForTests(INT_MAX - 1);
  EXPECT_EQ(ResourceUtils::GetCounter(), INT_MAX);
  try {
    ResourceUtils::GetCounter();
    FAIL() << "no error";
  } catch (const std::overflow_error& e) {
    EXPECT_EQ(std::string(e.what()), "GetCounter Resource Totals > 2147483647  ??????????????????");
  }
  // The counter is shared by the whole process, so it is put back to a low value or later requests
  // would throw.
  ResourceUtils::SetCounterForTests(1000);
}

TEST(FacadeBeforeInit, OperationsFailOnTheMissingLoader) {
  ResourceManager::ResetForTests();
  auto& rm = ResourceManager::Singleton();
  // The config has to resolve, because an unresolved path returns -1 before the loader is needed
  // and the missing loader would go unnoticed.
  rm.GetResConfig = [](const std::string&) { return std::make_shared<BundleResConfig>(); };
  EXPECT_THROW(rm.LoadResourceAsync("x", 0), std::logic_error);
  ResourceManager::ResetForTests();
}

}  // namespace
}  // namespace restest
