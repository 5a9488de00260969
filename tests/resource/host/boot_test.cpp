// The shell's boot over a real package with the real resource manager: start-up, managers,
// the game manager's resource step, the first-frame set-up and the ready callback.
#include "engine/assets/text_asset.h"
#include "engine/core/scene_json.h"
#include "host_fixture.h"
#include "support/temp_dir.h"
#include "shell/Facade.h"
#include "shell/GameManager.h"
#include "shell/ShellComponents.h"

namespace hosttest {
namespace {

class HostBootTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    LuaFramework::ResetShellForTests();
    LuaFramework::RegisterShellComponents();
    LuaFramework::RegisterResourceHostComponents();
  }
  void TearDown() override {
    LuaFramework::ResetShellForTests();
    engine::Console::SetEnabled(true);  // the game manager switches it off outside the editor
    HostTest::TearDown();
  }
};

TEST_F(HostBootTest, BootStartsResourcesFromThePackageAndGoesOnToTheUpdateStep) {
  UseAndroid();
  engine::LoadSceneFile(engine, testing_support::SourcePath("examples/boot/Data/boot.scene.json"));
  Frames(1);  // start-up: the managers are attached
  auto* facade = LuaFramework::AppFacade::Instance();
  auto* host = facade->GetManager<LuaFramework::ResourceManager>("ResourceManager");
  ASSERT_NE(host, nullptr) << "the start-up attaches the real resource manager";
  auto* gm = facade->GetManager<LuaFramework::GameManager>("GameManager");
  ASSERT_NE(gm, nullptr);
  EXPECT_EQ(gm->ResObjManager(), host);
  EXPECT_FALSE(host->isInitialed);

  Frames(2);  // game manager start (Initialize), then the resource manager's first frame
  EXPECT_TRUE(host->isInitialed);
  EXPECT_EQ(gm->bootStep(), "stopped at content update");
  EXPECT_TRUE(Logged("Boot stopped at the content update step"));
  EXPECT_FALSE(Logged("Boot stopped at the resource step"));

  // The update flow's first load goes through the same manager and the package.
  engine::ObjectPtr config;
  host->LoadAssetAsync("Assets/_Resource/Config/BuildConfig.txt", [&](std::shared_ptr<engine::Object> o) { config = o; });
  Frames(3);
  auto text = std::dynamic_pointer_cast<engine::TextAsset>(config);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->text().find("\"resVer\":\"3\""), std::string::npos);
}

}  // namespace
}  // namespace hosttest
