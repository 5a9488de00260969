// The loader inside real frames under the virtual clock: queued loads, clones and a scene load
// out of bundles opened on the worker pool happen in the same frames whatever the worker count.
#include "resource/bundle/SceneLoader.h"
#include "resource_fixture.h"

namespace restest {
namespace {

class FrameRuleTest : public LoaderTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    AddBundle("dep", {{"Assets/D/d.txt", ""}});
    AddBundle("ui", {{"Assets/UI/a.txt", ""}, {"Assets/UI/Panel.prefab", kPrefab}});
    AddScene("scenes", "Assets/Scenes/Town.scene", "Town");
    engine::AssetSystem::Install(engine);
    engine.AddHook(engine::Phase::Update, [this] { loader->Tick(16); });
  }

  // One line per frame of what the loader reported in it.
  std::string Run(int workers) {
    engine::AssetSystem::SetWorkerCount(workers);
    std::string trace;
    size_t seenOrder = 0, seenScenes = 0;
    int text = loader->LoadResourceAsync(Cfg("Assets/UI/a.txt", {"ui", "dep"}), 0);
    int clone = loader->InstantiateGameObjectAsync(Cfg("Assets/UI/Panel.prefab", {"ui", "dep"}), true, 1);
    loader->LoadSceneAsync(Cfg("Assets/Scenes/Town.scene", {"scenes", "dep"}), LoadSceneMode::Single);
    for (int f = 1; f <= 10; ++f) {
      engine.Step(1.0 / 60);
      trace += std::to_string(f) + ":";
      for (; seenOrder < order.size(); ++seenOrder)
        trace += order[seenOrder] == text ? " text" : order[seenOrder] == clone ? " clone" : " other";
      for (; seenScenes < scenes.size(); ++seenScenes)
        trace += " scene" + std::to_string(static_cast<int>(scenes[seenScenes].state)) + "@" +
                 std::to_string(static_cast<int>(scenes[seenScenes].progress * 100 + 0.5f));
      trace += "\n";
    }
    return trace;
  }
};

TEST_P(FrameRuleTest, LoadsClonesAndScenesLandInTheSameFramesWithAnyWorkerCount) {
  // Frame 1 starts the opens of the urgent clone's batch and of the scene. They land at the start
  // of frame 2: the clone is delivered, the scene's bundles report their share, and the default
  // pipe's load starts with its bundles open, so it completes in frame 3, where the engine's scene
  // load starts. That load reports from frame 4 and finishes in frame 5.
  EXPECT_EQ(Run(GetParam()),
            "1:\n2: clone scene1@45 scene1@90\n3: text\n4: scene1@90\n5: scene1@99 scene2@100\n"
            "6:\n7:\n8:\n9:\n10:\n");
  ASSERT_TRUE(engine.activeScene());
  EXPECT_EQ(engine.activeScene()->name(), "Town");
}

INSTANTIATE_TEST_SUITE_P(Workers, FrameRuleTest, ::testing::Values(0, 1, 2, 4, 8));

}  // namespace
}  // namespace restest
