/*
 * Boots the application shell frame by frame and checks what it attaches, logs and tells the
 * scripts. Loading the boot scene brings in the root object; its first frame attaches the
 * managers, and the game manager then goes through the resource, update and Lua steps over the
 * following frames. With the fakes installed, script calls are recorded in g_scriptCalls, whose
 * order is the main evidence. The fakes must be installed before the scene loads; leaving them out
 * is how the stopped boot is tested.
 */
#include <algorithm>

#include "engine/core/console.h"
#include "shell/AppView.h"
#include "shell/Commands.h"
#include "shell/GameMain.h"
#include "shell/LoadingUIManager.h"
#include "shell/NetworkManager.h"
#include "shell_fixture.h"

namespace {

using namespace LuaFramework;
using shell_test::g_scriptCalls;

class BootTest : public shell_test::ShellTest {};

TEST_F(BootTest, StartUpAttachesTheNineManagersInOrderOnce) {
  InstallFakes();
  LoadBootScene();
  engine.Step(0.016);
  engine::SceneObject* app = engine::SceneObject::Find("Application");
  ASSERT_NE(app, nullptr);
  std::vector<std::string> types;
  for (auto& c : app->components()) types.emplace_back(c->TypeName());
  // Transform, GameMain and AppView come first, then the nine managers in the order in which they
  // are attached. These are type names, which can differ from the registered ones: TimerManager is
  // looked up as TimeManager.
  const std::vector<std::string> expected = {"Transform", "GameMain", "AppView", "LuaManager", "SoundManager",
                                             "TimerManager", "NetworkManager", "ResourceManager", "ThreadManager",
                                             "ObjectPoolManager", "LoadingUIManager", "GameManager"};
  EXPECT_EQ(types, expected);
  auto* facade = AppFacade::Instance();
  for (const auto& m : kManagerTable) EXPECT_NE(facade->GetManagerObject(m.name), nullptr) << m.name;
  EXPECT_EQ(facade->GetManagerObject("TimerManager"), nullptr) << "the timer is registered as TimeManager";
  // The start-up command is gone once it has run, which is why the second StartUp call below adds
  // no components.
  EXPECT_FALSE(facade->HasCommand("StartUp"));
  EXPECT_TRUE(facade->HasCommand("DispatchMessage"));
  facade->StartUp();  // a second start-up reaches no command and no view
  EXPECT_EQ(app->components().size(), expected.size());
  EXPECT_TRUE(Logged("NetworkManager Init!"));
  // The managers that have no work of their own are plain managers; only a pending one warns.
  for (const char* name : {"ThreadManager", "TimeManager", "ObjectPoolManager"}) {
    // Being a Manager but not a PendingManager separates a manager with nothing to do from one
    // still to be built; only the latter logs the warning.
    auto* m = facade->GetManagerObject(name);
    EXPECT_NE(dynamic_cast<Manager*>(m), nullptr) << name;
    EXPECT_EQ(dynamic_cast<PendingManager*>(m), nullptr) << name;
  }
  EXPECT_FALSE(Logged("TimerManager is not built yet"));
  EXPECT_FALSE(Logged("ThreadManager is not built yet"));
  EXPECT_FALSE(Logged("ObjectPoolManager is not built yet"));
  EXPECT_TRUE(Logged("SoundManager is not built yet"));
}

TEST_F(BootTest, BootRunsResourceUpdateAndLuaStepsThenRelays) {
  InstallFakes();
  LoadBootScene();
  auto* panelText = engine::SceneObject::Find("UIRoot/NormalRoot/Loading_01_UI/_ProgressText")->GetComponent<engine::Text>();
  auto* shop = engine::SceneObject::Find("UIRoot/NormalRoot/Shop2UI");
  ASSERT_NE(shop, nullptr);
  engine.Step(0.016);  // managers attached, game manager not started yet
  EXPECT_EQ(panelText->text(), "亲爱老板，请您稍等片刻！");
  auto* gm = AppFacade::Instance()->GetManager<GameManager>("GameManager");
  ASSERT_NE(gm, nullptr);
  // Sent before initialisation, so it must leave no trace in the exact list of calls compared
  // below.
  engine.SendApplicationFocus(true);
  for (int i = 0; i < 4; ++i) engine.Step(0.016);
  EXPECT_FALSE(shop->activeSelf());
  EXPECT_EQ(engine.time().targetFrameRate, 60);
  EXPECT_TRUE(engine.time().neverSleep);
  const std::vector<std::string> expected = {"<bind>", "<init>", "<dofile Logic/Game>", "Game.OnInitOK"};
  EXPECT_EQ(g_scriptCalls, expected);
  // All Lua steps have run by now, but the flag turns true only after a further wait of 0.1 s.
  EXPECT_FALSE(GameManager::initialize);
  auto* slider = engine::SceneObject::Find("UIRoot/NormalRoot/Loading_01_UI/_Slider_01")->GetComponent<engine::Slider>();
  EXPECT_FLOAT_EQ(slider->value(), 0.7f);
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(Logged("[Info]:OnInitialize start : " + std::to_string(i))) << i;

  engine.SendApplicationPause(true);
  EXPECT_EQ(g_scriptCalls.size(), expected.size()) << "relays are silent until initialised";
  // Seven frames of 0.016 make 0.112 s; six would make 0.096 and fall short.
  for (int i = 0; i < 7; ++i) engine.Step(0.016);  // past the 0.1 s wait
  EXPECT_TRUE(GameManager::initialize);
  engine.SendApplicationPause(true);
  engine.SendApplicationPause(false);
  engine.SendApplicationFocus(false);
  engine.Quit();
  const std::vector<std::string> tail(g_scriptCalls.end() - 4, g_scriptCalls.end());
  // Pausing is relayed as focus out and resuming as focus in, while a real focus event has its own
  // name. Only the last four calls are compared, so whatever the frames above recorded does not
  // matter.
  EXPECT_EQ(tail, (std::vector<std::string>{"Game.OnApplicationFocusOut", "Game.OnApplicationFocusIn",
                                            "Game.OnApplicationFocus", "Game.OnApplicationQuit"}));
  EXPECT_TRUE(Logged("~Application ending after "));
  engine::DestroyImmediate(engine::SceneObject::Find("Application"));
  // Teardown order counts: the two script functions need a live Lua host, so the close comes last.
  EXPECT_EQ(g_scriptCalls.back(), "<close>");
  EXPECT_EQ(*(g_scriptCalls.end() - 3), "Network.Unload");
  EXPECT_EQ(*(g_scriptCalls.end() - 2), "KBEngineLua.Destroy");
}

TEST_F(BootTest, MissingStepsStopTheBootWithALineNamingThem) {
  // Without the fakes the resource manager is a pending one, so the boot halts at its first step
  // and bootStep keeps the place.
  LoadBootScene();
  for (int i = 0; i < 3; ++i) engine.Step(0.016);
  EXPECT_TRUE(Logged("ResourceManager is not built yet"));
  EXPECT_TRUE(Logged("Boot stopped at the resource step"));
  EXPECT_EQ(AppFacade::Instance()->GetManager<GameManager>("GameManager")->bootStep(), "stopped at resource");
}

TEST_F(BootTest, LuaErrorDuringStartIsReportedThroughUpdateMessage) {
  InstallFakes();
  // The flag is static, so it can be set before the boot creates its Lua host.
  shell_test::FakeLuaHost::failDoFile = true;
  LoadBootScene();
  for (int i = 0; i < 5; ++i) engine.Step(0.016);
  auto* view = engine::SceneObject::Find("Application")->GetComponent<AppView>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->message, "初始化错误!!Logic/Game.lua:3: boom");
  EXPECT_TRUE(Logged("OnInitialize error : Logic/Game.lua:3: boom"));
  // Another 0.32 s, well past the 0.1 s wait that follows a good start, so the flag would have
  // turned true if the boot had gone on.
  for (int i = 0; i < 20; ++i) engine.Step(0.016);
  EXPECT_FALSE(GameManager::initialize) << "nothing is retried";
}

TEST_F(BootTest, SecondRootDestroysItselfAndStartUpDoesNotRunTwice) {
  InstallFakes();
  LoadBootScene();
  engine.Step(0.016);
  auto* first = GameMain::Instance();
  ASSERT_NE(first, nullptr);
  // The second root is made in a fresh active scene, as happens when a scene with its own root
  // loads later.
  engine::Engine::Current()->SetActiveScene(engine::Engine::Current()->CreateScene("again"));
  auto second = engine::SceneObject::Create("Application");
  // second still owns the object, so the test needs a Ref, which reads as false once the engine
  // has destroyed its target.
  engine::Ref<engine::SceneObject> secondRef(second.get());
  second->AddComponent<GameMain>();
  EXPECT_FALSE(secondRef) << "destroyed at once";
  engine.Step(0.016);
  EXPECT_EQ(GameMain::Instance(), first);
  int gameManagers = 0;
  for (auto& c : engine::SceneObject::Find("Application")->components())
    if (c->TypeName() == "GameManager") ++gameManagers;
  EXPECT_EQ(gameManagers, 1);
}

TEST_F(BootTest, ExeActionRunsAtTheEndOfTheFrameAndNullDoesNothing) {
  InstallFakes();
  LoadBootScene();
  engine.Step(0.016);
  auto* gm = AppFacade::Instance()->GetManager<GameManager>("GameManager");
  int calls = 0;
  gm->ExeAction([&] { ++calls; });
  // An empty action is ignored when queued; the frame below would otherwise call an empty
  // function.
  gm->ExeAction(nullptr);
  EXPECT_EQ(calls, 0);
  engine.Step(0.016);
  EXPECT_EQ(calls, 1);
}

TEST_F(BootTest, NetworkEventsAreRelayedOnePerNotificationInOrder) {
  InstallFakes();
  LoadBootScene();
  engine.Step(0.016);
  // Drops the calls made during boot, so only what follows is examined.
  g_scriptCalls.clear();
  NetworkManager::AddEvent(Protocol::Connect, nullptr);
  NetworkManager::AddEvent(Protocol::Message, nullptr);
  AppFacade::Instance()->SendMessageCommand("DispatchMessage");  // no body: nothing
  EXPECT_TRUE(g_scriptCalls.empty());
  engine.Step(0.016);
  std::vector<std::string> network;
  // The boot goes on in the same frame and records calls of its own, so only the Network ones are
  // picked out: two events, two relays, and none left pending.
  for (auto& call : g_scriptCalls)
    if (call.rfind("Network.", 0) == 0) network.push_back(call);
  EXPECT_EQ(network, (std::vector<std::string>{"Network.OnSocket", "Network.OnSocket"}));
  EXPECT_EQ(NetworkManager::PendingEvents(), 0u);
}

}  // namespace
