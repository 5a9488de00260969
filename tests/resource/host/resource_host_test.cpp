// The script-facing resource manager over shipped content: start on the first frame, the
// callback and script-function forms of LoadAsset, scenes, existence and memory codes.
#include "resource/host/ResourceManager.h"

#include "engine/assets/scene_tree.h"
#include "engine/assets/text_asset.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/state.h"
#include "host_fixture.h"

namespace LuaFramework {
void LinkShellLuaBindings();
void LinkResourceHostLuaBindings();
}  // namespace LuaFramework

namespace hosttest {
namespace {

using LuaFramework::LoadType;
using Host = LuaFramework::ResourceManager;

const std::string kConfig = "Assets/_Resource/Config/BuildConfig.txt";
const std::string kHello = "Assets/Common/Hello.txt";

// Null and non-text objects both give the placeholder, since the cast yields null for either. A
// wrong delivery then fails the comparison with readable text instead of dereferencing null.
std::string TextOf(const engine::ObjectPtr& o) {
  auto t = std::dynamic_pointer_cast<engine::TextAsset>(o);
  return t ? std::string(t->text()) : "<not text>";
}

// Runs the manager over an Android package and records each call of the script function in calls.
// SetUp stops before the first frame, so a test can still change the profile or register
// callbacks; Frames(1) is what starts the resources.
class ResourceHostTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    UseAndroid();
    host = AddHost();
    host->LoadResourceAsyncCallBack = [this](int code, std::optional<int> id, const Host::LoadResult& r) {
      calls.push_back({code, id, r});
    };
  }
  // The process-wide facade behind the component. Tests use it to look at or drive the layer
  // below, while host is the script-facing side.
  ResourceManager& facade() { return ResourceManager::Singleton(); }
  Host* host = nullptr;
  std::vector<ScriptCall> calls;
};

TEST_F(ResourceHostTest, FirstFrameStartsResourcesAndRunsTheLatestReadyCallbackOnce) {
  std::vector<std::string> ready;
  // Both callbacks are registered before the start, and there is one slot, not a list: after the
  // first frame ready holds "second" alone.
  host->Initialize([&] { ready.push_back("first"); });
  host->Initialize([&] { ready.push_back("second"); });  // replaces the first
  EXPECT_FALSE(host->isInitialed);
  EXPECT_FALSE(host->Exists(kConfig)) << "no database before the set-up";
  EXPECT_TRUE(ready.empty());
  double wall = 1.7e12;
  // Must be installed before the frame below, since lastTime is compared with the value from that
  // first frame.
  Host::WallClockMs = [&] { return wall; };
  Frames(1);
  EXPECT_TRUE(host->isInitialed);
  EXPECT_EQ(ready, std::vector<std::string>{"second"});
  EXPECT_EQ(ResourceManager::m_AssetBundleLoader, host->mAssetBundleLoader);
  EXPECT_TRUE(facade().IsUseBundle());
  EXPECT_NE(facade().m_ResourceLoader, nullptr);
  EXPECT_EQ(host->lastTime, wall);
  EXPECT_TRUE(host->sceneObject()->scene() == engine.persistentScene()) << "survives scene changes";

  // The test compares doubles with ==. At this size neighbouring doubles are 2^-12 apart, so
  // adding 16.5 is exact and no tolerance is needed.
  wall += 16.5;
  Frames(2);
  // Two further frames do not run the ready callback again, while lastTime keeps following the
  // clock.
  EXPECT_EQ(ready.size(), 1u);
  EXPECT_EQ(host->lastTime, wall);
  host->Initialize([&] { ready.push_back("late"); });
  EXPECT_EQ(ready.back(), "late") << "after the set-up the callback runs at once";
}

TEST_F(ResourceHostTest, AnUnreadablePackageStopsAtTheResourceStepWithALog) {
  // Changes just the data path, and does so before the first frame. The real package written by
  // SetUp still exists, but the start no longer finds it through dataPath.
  engine::PlatformProfile p = engine::Platform::Current();
  p.dataPath = (tmp / "missing.apk").string();
  engine::Platform::Set(p);
  bool ready = false;
  host->Initialize([&] { ready = true; });
  Frames(3);
  // isInitialed says that the set-up was run, not that it succeeded. Code that needs working
  // resources has to wait for the ready callback, which stays silent here.
  EXPECT_TRUE(host->isInitialed);
  EXPECT_FALSE(ready);
  // One log over three frames shows that the failed start is not retried on later frames.
  EXPECT_EQ(Count("resource management could not start"), 1);
  EXPECT_EQ(facade().m_ResourceLoader, nullptr);
  EXPECT_FALSE(Logged("ResourceManager:Tick,Error")) << "no tick without a started facade";
}

TEST_F(ResourceHostTest, ProvidersResolvePathsToBundleListsAndKnowNoIds) {
  Frames(1);
  auto rc = std::dynamic_pointer_cast<BundleResConfig>(facade().GetResConfig("Assets/Scenes/Garden.scene"));
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(rc->AssetPath, "Assets/Scenes/Garden.scene");
  // The asset's own bundle comes first, then its dependencies down the chain: scenes names panel,
  // and panel names common.
  EXPECT_EQ(rc->BundleNameArray, (std::vector<std::string>{"scenes", "panel", "common"}));
  EXPECT_EQ(facade().GetResConfig("Assets/Nothing.txt"), nullptr);

  auto arr = facade().GetResConfigArray({kHello, kConfig});
  ASSERT_TRUE(arr.has_value());
  ASSERT_EQ(arr->size(), 2u);
  EXPECT_EQ((*arr)[0]->AssetPath, kHello);
  EXPECT_EQ(std::dynamic_pointer_cast<BundleResConfig>((*arr)[1])->BundleNameArray, std::vector<std::string>{"config"});
  // One unknown path refuses the whole array, so callers get no partial list with gaps in it.
  EXPECT_FALSE(facade().GetResConfigArray({kHello, "Assets/Nothing.txt"}).has_value());

  EXPECT_EQ(facade().LoadResourceAsync(7, 0), -1) << "ids resolve to nothing";
  EXPECT_EQ(facade().LoadResourceAsync(std::vector<int>{1, 2}, 0), -1);
}

TEST_F(ResourceHostTest, CallbackFormDeliversOneElementOnALaterTickOrAtOnceWhenRefused) {
  Frames(1);
  std::vector<ObjectArray> got;
  auto record = [&](const ObjectArray& a) { got.push_back(a); };

  // The return value is 0 here and also for the accepted load below, so it cannot tell a refusal
  // from a success. The callback's argument does.
  EXPECT_EQ(host->LoadAsset("Assets/Nothing.txt", record, nullptr, 0), 0);
  ASSERT_EQ(got.size(), 1u) << "a refused load answers before LoadAsset returns";
  // A refusal passes an array with one null element, not an empty array, so a script can read the
  // first element without checking the length.
  EXPECT_EQ(got[0], ObjectArray{nullptr});

  got.clear();
  EXPECT_EQ(host->LoadAsset(kHello, record, nullptr, 1), 0);
  EXPECT_TRUE(got.empty());
  Frames(3);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 1u);
  EXPECT_EQ(TextOf(got[0][0]), "hello from the package");
  Frames(2);
  EXPECT_EQ(got.size(), 1u) << "one-shot";

  // A load that fails later (wrong type for the asset) produces no call at all.
  got.clear();
  // The path is known, so the request is accepted and returns normally; the type mismatch shows up
  // when the asset is fetched. A caller waiting for this callback would wait forever.
  host->LoadAsset("Assets/UI/Panel.prefab", record, &engine::TextAsset::StaticType(), 0);
  Frames(4);
  EXPECT_TRUE(got.empty());

  // The boot's form: the loaded object, or null at once.
  engine::ObjectPtr config;
  bool refusedCalled = false;
  host->LoadAssetAsync(kConfig, [&](std::shared_ptr<engine::Object> o) { config = o; });
  // Storing !o tells "called with null" apart from "not called", which a plain pointer variable
  // could not do.
  host->LoadAssetAsync("Assets/Nothing.txt", [&](std::shared_ptr<engine::Object> o) { refusedCalled = !o; });
  EXPECT_TRUE(refusedCalled);
  EXPECT_EQ(config, nullptr);
  Frames(3);
  EXPECT_EQ(TextOf(config), R"({"appVer":"1.0.0","resVer":"3"})");
  EXPECT_TRUE(calls.empty()) << "the callback forms never reach the script function";
}

TEST_F(ResourceHostTest, IdFormsReportToTheScriptFunctionWithCodeTwo) {
  Frames(1);
  // Ids 5 and 9 can be loaded and answer in later frames; 6 and 10 name a missing path and answer
  // inside the call. That is why calls holds 6 and then 10 at the first check, although 5 was
  // asked for first.
  host->LoadAsset(5, kHello, &engine::TextAsset::StaticType());
  host->LoadAsset(6, "Assets/Nothing.txt", nullptr);
  host->LoadAsset(9, std::vector<std::string>{kHello, "Assets/UI/Icon.txt"}, nullptr);
  host->LoadAsset(10, std::vector<std::string>{kHello, "Assets/Nothing.txt"}, nullptr);

  // Refusals answer at once: a single refusal passes "nothing", an array refusal two arguments.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].code, LoadType::LoadResourceAsync);
  EXPECT_EQ(calls[0].idIndex, 6);
  // Index 1 with a null pointer means an object argument that is nil. The array refusal below has
  // index 0, which means no third argument.
  ASSERT_EQ(calls[0].result.index(), 1u);
  EXPECT_EQ(std::get<engine::ObjectPtr>(calls[0].result), nullptr);
  EXPECT_EQ(calls[1].idIndex, 10);
  EXPECT_EQ(calls[1].result.index(), 0u);

  Frames(6);
  ASSERT_EQ(calls.size(), 4u);
  std::map<int, ScriptCall> byId;
  // Looks results up by id, so the test does not depend on which of the two loads finishes first.
  // Dereferencing idIndex is fine here because these four calls all come from id forms.
  for (auto& c : calls) byId.emplace(*c.idIndex, c);
  EXPECT_EQ(byId.at(5).code, LoadType::LoadResourceAsync);
  EXPECT_EQ(TextOf(std::get<engine::ObjectPtr>(byId.at(5).result)), "hello from the package");
  const auto& arr = std::get<ObjectArray>(byId.at(9).result);
  ASSERT_EQ(arr.size(), 2u);
  EXPECT_EQ(TextOf(arr[0]), "hello from the package");
  EXPECT_EQ(TextOf(arr[1]), "icon");

  // Without a script function nothing is called and nothing breaks.
  host->LoadResourceAsyncCallBack = nullptr;
  host->LoadAsset(11, "Assets/Nothing.txt", nullptr);
  // The refused load above covers the immediate answer and this one the delivery in a later frame;
  // both paths have to cope with an empty function.
  host->LoadAsset(12, kHello, nullptr);
  Frames(4);
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(ResourceHostTest, ExistsAsksOnlyTheBuildDatabase) {
  Frames(1);
  EXPECT_TRUE(host->Exists("Assets/UI/Panel.prefab"));
  // Exists reads the build list and not the package, so true does not promise that a load will
  // succeed.
  EXPECT_TRUE(host->Exists("Assets/Ghost.txt")) << "listed; its bundle file is missing";
  EXPECT_FALSE(host->Exists("Assets/Nothing.txt"));
}

TEST_F(ResourceHostTest, MemoryCodesOnlyReachTheScriptFunctionAndMemCleanUpCleansNextTick) {
  Frames(1);
  host->MemClean();
  host->ForceMemClean();
  host->ForceAsyncEnd();
  ASSERT_EQ(calls.size(), 3u);
  const int codes[] = {LoadType::MemClean, LoadType::ForceMemClean, LoadType::ForceAsyncEnd};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].code, codes[i]);
    EXPECT_FALSE(calls[i].idIndex.has_value());
    EXPECT_EQ(calls[i].result.index(), 0u);
  }

  host->LoadResourceAsyncCallBack = nullptr;
  // Counts both sinks, the resource log and the engine console, so that a message to either would
  // show up as a difference.
  size_t logged = lines.size() + console.size();
  host->MemClean();
  host->ForceMemClean();
  host->ForceAsyncEnd();
  EXPECT_EQ(lines.size() + console.size(), logged) << "nothing at all without a script function";

  // The load takes a hold and DestroyResource gives it back, which leaves "common" open but
  // unused. MemCleanUp merely asks for a clean-up: the bundle is still in the pool right after the
  // call and gone after the next frame.
  auto hello = facade().LoadResource(kHello);
  ASSERT_NE(hello, nullptr);
  facade().DestroyResource(hello);
  host->MemCleanUp();
  EXPECT_TRUE(BundlePool::ContainBundleData("common"));
  Frames(1);
  EXPECT_FALSE(BundlePool::ContainBundleData("common"));
}

TEST_F(ResourceHostTest, SceneEndIsReportedWithTheLatestCallsIdIndex) {
  Frames(1);
  host->LoadSceneAsync("Assets/Scenes/Garden.scene", 1, LoadSceneMode::Single);
  // The refused call still overwrites the remembered id. Garden is what loads, yet its end is
  // reported with id 2, so a script that overlaps scene loads cannot match the id to the scene.
  host->LoadSceneAsync("Assets/Scenes/Pond.scene", 2, LoadSceneMode::Single);  // refused while the first runs
  // Waits for the report instead of assuming a frame count; the limit of 20 keeps a missing report
  // from hanging the test.
  for (int i = 0; i < 20 && calls.empty(); ++i) Frames(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, LoadType::LoadResourceSceneAsync);
  EXPECT_EQ(calls[0].idIndex, 2);
  EXPECT_EQ(calls[0].result.index(), 0u);
  EXPECT_NE(engine::SceneObject::Find("GardenRoot"), nullptr);
  EXPECT_EQ(engine::SceneObject::Find("PondRoot"), nullptr);
  Frames(3);
  EXPECT_EQ(calls.size(), 1u) << "progress and errors are not passed on";

  host->LoadSceneAsync("Assets/Nothing.scene", 3, LoadSceneMode::Single);
  Frames(5);
  EXPECT_EQ(calls.size(), 1u) << "an unknown scene is not reported";
}

// From a script: the function set as LoadResourceAsyncCallBack reads back as itself, and a typed
// load after an untyped one of the same path never gets the cached asset of another type.
TEST_F(ResourceHostTest, ScriptsReadBackTheirFunctionAndTypedLoadsGetOnlyTheirType) {
  engine::lua::LinkEngineBindings();
  LuaFramework::LinkShellLuaBindings();
  LuaFramework::LinkResourceHostLuaBindings();
  engine::lua::State state;
  state.InstallBindings();
  Frames(1);
  engine::lua::Push(state.L(), host);
  lua_setglobal(state.L(), "res");
  // codes and got are Lua globals because later chunks and callbacks read them, and locals would
  // end with this chunk. MemClean runs once with the function set and once after nil, so codes
  // must stay at length one.
  state.DoString(R"(
    assert(res.LoadResourceAsyncCallBack == nil)
    codes = {}
    local function f(code) codes[#codes + 1] = code end
    res.LoadResourceAsyncCallBack = f
    assert(rawequal(res.LoadResourceAsyncCallBack, f), "reads back as the function set")
    res:MemClean()
    assert(codes[1] == 100)
    res.LoadResourceAsyncCallBack = nil
    assert(res.LoadResourceAsyncCallBack == nil)
    res:MemClean()
    assert(#codes == 1)

    got = {}
    res:LoadAsset("Assets/Common/Hello.txt", function(objs) got[#got + 1] = objs[1] end, nil, 0)
  )");
  Frames(3);
  // Hello.txt is cached by now. The "Prefab" request must not be answered from that cache, while
  // the "TextAsset" one gets the very same object: got grows from 1 to 2, not to 3.
  state.DoString(R"(
    assert(#got == 1 and got[1].text == "hello from the package")
    res:LoadAsset("Assets/Common/Hello.txt", function(objs) got[#got + 1] = objs[1] end, "Prefab", 0)
    res:LoadAsset("Assets/Common/Hello.txt", function(objs) got[#got + 1] = objs[1] end, "TextAsset", 0)
  )");
  Frames(6);
  state.DoString(R"(
    assert(#got == 2, "the prefab request is dropped, not answered with the text: " .. #got)
    assert(rawequal(got[2], got[1]), "the text request gets the cached asset")
  )");
  EXPECT_TRUE(Logged("common 资源不存在 Assets/Common/Hello.txt ！！！"));
  EXPECT_FALSE(Logged("引用计数")) << "the dropped request leaves the holds of the delivered ones alone";
  // One hold from the untyped load and one from the typed text load; the dropped prefab request
  // adds none.
  EXPECT_EQ(Refs("common"), 2);

  // A callback set by the host is not a script function: it reads as nil and keeps working.
  int hostCalls = 0;
  host->LoadResourceAsyncCallBack = [&](int, std::optional<int>, const Host::LoadResult&) { ++hostCalls; };
  // The getter gives nil because there is no Lua function to hand back, but MemClean still reaches
  // the C++ callback. A script therefore cannot take nil as proof that nothing is listening.
  state.DoString("assert(res.LoadResourceAsyncCallBack == nil); res:MemClean()");
  EXPECT_EQ(hostCalls, 1);
  // Closes the Lua state while the host it refers to is still alive; TearDown releases the host
  // afterwards.
  state.Close();
}

}  // namespace
}  // namespace hosttest
