/*
 * Drives an engine on a virtual clock one Step at a time and checks what it does to scene objects
 * in each frame. Recorder components write every callback to a log that the fixture owns and
 * shares through a global pointer, so a test compares the whole order of calls at once. Tests
 * clear the log between stages to look at one frame alone. Later tests cover scaled and fixed
 * time, lookup, scene unloading and the seeding of the random generator.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/random.h"

namespace {

using namespace engine;

std::vector<std::string>* g_log = nullptr;

class Recorder : public Behaviour {
 public:
  // Read by the initializer of tag while the component is constructed. It has to be set before
  // AddComponent, because Awake already logs inside that call.
  static inline std::string nextTag = "r";
  std::string tag = nextTag;
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void Note(const std::string& what) {
    if (g_log) g_log->push_back(tag + "." + what);
  }
};

class Spawner : public Behaviour {
 public:
  Recorder* spawned = nullptr;
  void Update() override {
    // Spawns once only, and puts the shared tag back so that later recorders are "r" again.
    if (!spawned) {
      Recorder::nextTag = "late";
      spawned = sceneObject()->AddComponent<Recorder>();
      Recorder::nextTag = "r";
    }
  }
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log; }
  // The log is declared last and so destroyed before the engine. Clearing the pointer first keeps
  // callbacks during engine teardown from writing to a dead vector.
  void TearDown() override { g_log = nullptr; }
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  Engine engine{clock};
  std::vector<std::string> log;
};

TEST_F(LifecycleTest, CallsComeInEngineOrder) {
  auto obj = SceneObject::Create("A");
  auto* r = obj->AddComponent<Recorder>();
  EXPECT_EQ(log, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  log.clear();
  // Asynchronous results come first, so everything in the frame sees them.
  engine.AddHook(Phase::Input, [&] { log.push_back("input"); });
  // Registered after the Input hook yet expected before it: the phase decides the order, not the
  // registration.
  engine.AddHook(Phase::FrameStart, [&] { log.push_back("frame start"); });
  // One fixed step is 0.02, so this frame holds exactly one FixedUpdate. The Step(0.0) below adds
  // no game time and has none.
  engine.Step(0.02);
  EXPECT_EQ(log, (std::vector<std::string>{"frame start", "input", "r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
  log.clear();
  Destroy(r);
  EXPECT_TRUE(log.empty()) << "Destroy is deferred to the end of the frame";
  EXPECT_FALSE(r->IsDestroyed());
  engine.Step(0.0);
  // The component still gets its Update and LateUpdate in the frame that removes it, and OnDisable
  // comes before OnDestroy.
  EXPECT_EQ(log, (std::vector<std::string>{"frame start", "input", "r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
  EXPECT_EQ(obj->GetComponent<Recorder>(), nullptr);
}

TEST_F(LifecycleTest, ComponentAddedDuringFrameStartsNextFrame) {
  auto obj = SceneObject::Create("A");
  auto* s = obj->AddComponent<Spawner>();
  engine.Step(0.0);
  ASSERT_NE(s->spawned, nullptr);
  // Awake and OnEnable ran inside the spawner's Update, but the newcomer gets no Start, Update or
  // LateUpdate until the next frame.
  EXPECT_EQ(log, (std::vector<std::string>{"late.Awake", "late.OnEnable"}));
  log.clear();
  engine.Step(0.0);
  EXPECT_EQ(log, (std::vector<std::string>{"late.Start", "late.Update", "late.LateUpdate"}));
}

TEST_F(LifecycleTest, InactiveObjectWakesWhenActivated) {
  auto parent = SceneObject::Create("P");
  // Done before the child is attached, so the recorder is added under an inactive parent and its
  // Awake is held back until line-up with an active one.
  parent->SetActive(false);
  auto child = SceneObject::Create("C");
  child->SetParent(parent.get());
  child->AddComponent<Recorder>();
  EXPECT_TRUE(log.empty());
  engine.Step(0.0);
  EXPECT_TRUE(log.empty());
  parent->SetActive(true);
  EXPECT_EQ(log, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  parent->SetActive(false);
  EXPECT_EQ(log.back(), "r.OnDisable");
}

TEST_F(LifecycleTest, DisabledBehaviourGetsNoUpdatesAndDestroyImmediateIsAtOnce) {
  auto obj = SceneObject::Create("A");
  auto* r = obj->AddComponent<Recorder>();
  r->SetEnabled(false);
  // Drops what adding and disabling logged, leaving only what follows.
  log.clear();
  engine.Step(0.0);
  EXPECT_TRUE(log.empty()) << "no Start or Update while disabled";
  Ref<SceneObject> ref(obj.get());
  DestroyImmediate(obj.get());
  // No OnDisable here, as the behaviour was already disabled.
  EXPECT_EQ(log, (std::vector<std::string>{"r.OnDestroy"}));
  // The test's own pointer still holds the object, so the Ref reports destruction rather than
  // freed memory.
  EXPECT_FALSE(ref);
  EXPECT_TRUE(ref == nullptr);
}

TEST_F(LifecycleTest, FixedStepsCatchUpWithGameTime) {
  auto obj = SceneObject::Create("A");
  obj->AddComponent<Recorder>();
  // Gets Start out of the way, and counts as the first of the two frames checked below.
  engine.Step(0.0);
  log.clear();
  engine.Step(0.1);  // five fixed steps of 0.02
  EXPECT_EQ(std::count(log.begin(), log.end(), "r.FixedUpdate"), 5);
  EXPECT_EQ(engine.time().frameCount, 2);
  EXPECT_DOUBLE_EQ(engine.time().deltaTime, 0.1);
  engine.time().timeScale = 0.5;
  engine.Step(0.2);
  // 0.2 s at half scale is 0.1 s of game time. Game time totals 0.1 + 0.1 = 0.2, while real time
  // totals 0.1 + 0.2 = 0.3.
  EXPECT_DOUBLE_EQ(engine.time().deltaTime, 0.1);
  EXPECT_NEAR(engine.time().time, 0.2, 1e-12);
  EXPECT_NEAR(engine.realtimeSinceStartup(), 0.3, 1e-12);
}

TEST_F(LifecycleTest, LookupByPathNameAndTag) {
  auto root = SceneObject::Create("UIRoot");
  auto normal = SceneObject::Create("NormalRoot");
  normal->SetParent(root.get());
  normal->SetTag("NormalRoot");
  auto panel = SceneObject::Create("Loading_01_UI");
  panel->SetParent(normal.get());
  EXPECT_EQ(SceneObject::Find("UIRoot/NormalRoot/Loading_01_UI"), panel.get());
  EXPECT_EQ(SceneObject::Find("Loading_01_UI"), panel.get());
  EXPECT_EQ(SceneObject::FindWithTag("NormalRoot"), normal.get());
  EXPECT_EQ(SceneObject::Find("UIRoot/Missing"), nullptr);
  // The panel's own flag stays set; its inactive parent is enough to hide it from Find.
  normal->SetActive(false);
  EXPECT_EQ(SceneObject::Find("UIRoot/NormalRoot/Loading_01_UI"), nullptr) << "inactive objects are not found";
  EXPECT_EQ(root->transform()->Find("NormalRoot/Loading_01_UI"), panel->transform()) << "but the transform finds them";
}

TEST_F(LifecycleTest, SurvivorsKeepThroughSceneUnload) {
  Scene* first = engine.activeScene();
  auto keep = SceneObject::Create("Keep");
  keep->DontDestroyOnLoad();
  auto gone = SceneObject::Create("Gone");
  Ref<SceneObject> goneRef(gone.get());
  // Gives up the test's ownership, so that only the Ref still watches the object.
  gone.reset();
  Scene* next = engine.CreateScene("next");
  engine.SetActiveScene(next);
  engine.UnloadScene(first);
  EXPECT_FALSE(goneRef);
  EXPECT_FALSE(keep->IsDestroyed());
  EXPECT_EQ(SceneObject::Find("Keep"), keep.get());
}

// Uses no fixture, since each engine has to live alone in its own scope and be gone before the
// next one seeds the shared generator.
TEST(EngineRandom, AVirtualClockEngineStartsFromTheSameNumbers) {
  auto draw = [] {
    std::vector<uint32_t> out;
    for (int i = 0; i < 4; ++i) out.push_back(Random::Generator()());
    return out;
  };
  std::vector<uint32_t> first, second, real;
  {
    Engine e(std::make_shared<VirtualClock>());
    first = draw();
  }
  {
    Engine e(std::make_shared<VirtualClock>());
    second = draw();
  }
  {
    Engine e;
    real = draw();
  }
  EXPECT_EQ(first, second);
  EXPECT_NE(real, first) << "a real-clock engine seeds from the machine";
}

}  // namespace
