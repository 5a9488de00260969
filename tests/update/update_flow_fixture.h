// The update flow's surroundings: the loading panel scene, a resource manager fake that hands
// out assets on a later frame, preferences and the platform profile in a scratch folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/text_asset.h"
#include "engine/core/scene_json.h"
#include "engine/platform/platform.h"
#include "engine/platform/preferences.h"
#include "engine/ui/controls.h"
#include "shell/AppConst.h"
#include "shell/BootInterfaces.h"
#include "shell/Facade.h"
#include "shell/ShellComponents.h"
#include "update/UpdateManagrHelper.h"
#include "update_fixture.h"

namespace updatetest {

// Serves assets by path one frame after they are asked for; unknown paths give null.
class FakeResourceHost : public engine::Behaviour, public LuaFramework::IResourceHost {
 public:
  std::map<std::string, std::shared_ptr<engine::Object>> assets;
  // Every requested path in order, repeats and unknown ones included; nothing in the fake clears
  // it.
  std::vector<std::string> asked;
  // Reports ready before returning, so start-up costs no frame.
  void Initialize(std::function<void()> onReady) override { onReady(); }
  void LoadAssetAsync(const std::string& path, std::function<void(std::shared_ptr<engine::Object>)> done) override {
    asked.push_back(path);
    queue_.push_back({path, std::move(done)});
  }
  void Update() override {
    // The queue is emptied before any callback runs. A callback that asks for another asset then
    // appends to the fresh queue_ and is served by the next Update, and its push_back cannot
    // invalidate this loop.
    auto due = std::move(queue_);
    queue_.clear();
    for (auto& [path, done] : due) {
      auto it = assets.find(path);
      done(it == assets.end() ? nullptr : it->second);
    }
  }
  // The lookup happens in Update, not when the asset is asked for, so text set while a request is
  // waiting is what that request receives. An existing path is replaced.
  void SetText(const std::string& path, const std::string& text) {
    assets[path] = std::make_shared<engine::TextAsset>(path, std::vector<uint8_t>(text.begin(), text.end()));
  }

 private:
  std::vector<std::pair<std::string, std::function<void(std::shared_ptr<engine::Object>)>>> queue_;
};

// The object names form the paths that Dialog, Label and SliderValue look up, so a rename here has
// to be made there too.
inline const char* kUiScene = R"({"name": "boot", "objects": [
  {"name": "UIRoot", "tag": "UIRoot", "children": [
    {"name": "NormalRoot", "children": [
      {"name": "Loading_01_UI", "children": [
        {"name": "_Slider_01", "components": [{"type": "Slider"}]},
        {"name": "_ProgressText", "components": [{"type": "Text"}]}]}]}]}]})";

// Stands in for the dialog prefab as plain text. DialogText and Press address its children by
// these names.
inline const char* kDialogTree = R"({"name": "UpdateConfirmPanel", "children": [
  {"name": "biaoti", "components": [{"type": "Text"}]},
  {"name": "Text", "components": [{"type": "Text"}]},
  {"name": "OK", "components": [{"type": "Button"}]},
  {"name": "Quit", "components": [{"type": "Button"}]}]})";

class FlowWorld {
 public:
  // Shell state, settings, platform and preferences are global, so leftovers are cleared first.
  // Whatever a test changes in RunSettings or the current platform must come after this
  // constructor, which would overwrite it.
  explicit FlowWorld(engine::RuntimePlatform platform = engine::RuntimePlatform::IOS) {
    LuaFramework::ResetShellForTests();
    LuaFramework::RunSettings::Clear();
    LuaFramework::RegisterShellComponents();
    BundleSolutionSDK::RegisterUpdateComponents();
    engine::PlatformProfile profile;
    profile.platform = platform;
    profile.persistentDataPath = (dir / "persistent").string();
    profile.streamingAssetsPath = (dir / "streaming").string();
    profile.dataPath = (dir / "package.apk").string();
    fs::create_directories(profile.persistentDataPath);
    fs::create_directories(dir / "streaming" / "bundles");
    engine::Platform::Set(profile);
    engine::Preferences::Open(profile.persistentDataPath);
    engine_.SetActiveScene(engine::LoadSceneText(engine_, kUiScene, "ui"));
    manager_ = engine::SceneObject::Create("Application");
    resources = manager_->AddComponent<FakeResourceHost>();
    LuaFramework::AppFacade::Instance()->AddManager("ResourceManager", resources);
    resources->SetText("Assets/_Resource/Panel/UpdateConfirmPanel.prefab", kDialogTree);
  }
  // Undoes the global state while the members, the scratch folder among them, still exist.
  ~FlowWorld() {
    engine::Preferences::Close();
    LuaFramework::ResetShellForTests();
    LuaFramework::RunSettings::Clear();
  }

  // The asset appears only through this call; without it a request for the build configuration
  // gets null. A second call simulates a new build or a downloaded configuration.
  void SetBuild(const std::string& resVer) {
    resources->SetText("Assets/_Resource/Config/BuildConfig.txt", R"({"appVer": "1.0", "resVer": ")" + resVer + R"("})");
  }
  fs::path Persistent() const { return dir / "persistent"; }
  fs::path Packaged() const { return dir / "streaming" / "bundles" / "zov.zip"; }
  fs::path Scripts() const { return dir / "persistent" / "LuaScripts" / "lua"; }

  // Attaches the flow; counts exits and the frame of the first one.
  BundleSolutionSDK::UpdateManagrHelper* Attach() {
    // Each call adds another component, so a test that starts the flow again destroys the old
    // helper and sets exits back to 0 first. The listener captures this, so the world must stay in
    // place while the helper lives.
    helper = manager_->AddComponent<BundleSolutionSDK::UpdateManagrHelper>();
    helper->onUpdateExit.AddListener([this] {
      if (exits++ == 0) exitFrame = engine_.time().frameCount;
    });
    return helper;
  }
  // Frames take virtual time but transfers are real. Waiting while requests are in flight keeps a
  // frame limit from running out before the server has answered.
  void Frame() {
    engine_.Step(1.0 / 60);
    if (driver.InFlight() > 0) driver.Wait(1);
    if (engine::WebRequestDriver::Default().InFlight() > 0) engine::WebRequestDriver::Default().Wait(1);
  }
  // The condition is tested before the first frame, so one that already holds costs none, and once
  // more after the loop, so it must tolerate a repeated call. The default 3000 frames are 50
  // virtual seconds.
  bool RunUntil(const std::function<bool()>& done, int frames = 3000) {
    for (int i = 0; i < frames && !done(); ++i) Frame();
    return done();
  }

  engine::SceneObject* Dialog() const { return engine::SceneObject::Find("UIRoot/NormalRoot/UpdateConfirmPanel"); }
  // A missing dialog or child gives an empty string, so a comparison fails with a message instead
  // of a crash.
  std::string DialogText(const char* child) const {
    auto* d = Dialog();
    auto* t = d ? d->transform()->Find(child) : nullptr;
    return t ? t->sceneObject()->GetComponent<engine::Text>()->text() : "";
  }
  // Needs an open dialog; tests wait for Dialog() first.
  void Press(const char* button) {
    Dialog()->transform()->Find(button)->sceneObject()->GetComponent<engine::Button>()->Press();
  }
  std::string Label() const {
    auto* t = engine::SceneObject::Find("UIRoot/NormalRoot/Loading_01_UI/_ProgressText");
    return t->GetComponent<engine::Text>()->text();
  }
  float SliderValue() const {
    return engine::SceneObject::Find("UIRoot/NormalRoot/Loading_01_UI/_Slider_01")->GetComponent<engine::Slider>()->value();
  }

  // Declared first and so destroyed last: the folder outlives the engine and the driver.
  Scratch dir;
  engine::WebRequestDriver driver;
  FakeResourceHost* resources = nullptr;
  BundleSolutionSDK::UpdateManagrHelper* helper = nullptr;
  int exits = 0;
  int64_t exitFrame = -1;
  engine::Engine& engine() { return engine_; }

 private:
  // Must stay above engine_, whose initializer takes it; members are initialized in declaration
  // order.
  std::shared_ptr<engine::VirtualClock> clock_ = std::make_shared<engine::VirtualClock>();
  engine::Engine engine_{clock_};
  engine::SceneObjectPtr manager_;
};

}  // namespace updatetest
