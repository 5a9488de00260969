// The panel manager over shipped content: a panel bundle loaded through the resource manager,
// instantiated under its layer root with a LuaBehaviour, handed to a Lua function, closed by name.
#include "lua/PanelManager.h"

#include <nlohmann/json.hpp>

#include "engine/core/layers.h"
#include "engine/core/scene_json.h"
#include "engine/ui/controls.h"
#include "lua/LuaBehaviour.h"
#include "lua/LuaComponents.h"
#include "lua/LuaManager.h"
#include "lua/api/Util.h"
#include "resource/host/host_fixture.h"
#include "shell/ShellComponents.h"

namespace hosttest {
namespace {

using LuaFramework::PanelManager;

// The content build names a panel's bundle after its path in lower case (the bundle extension is
// empty), and the panel asset lies in it under the same path.
const char* kPanelBuild =
    "ui/loginpanel\n"
    " ui/loginpanel\n"
    "\n"
    "ui/shoppanel\n"
    " ui/shoppanel\n"
    "\n"
    "ui/notes\n"
    " ui/notes\n"
    "\n";

// As the content tool stores a prefab: the transform as a component.
const char* kLoginPrefab = R"({"name": "LoginPanelPrefab", "layer": 0,
  "components": [{"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
                  "anchoredPosition": [30, 40], "localScale": [2, 2, 2]}}, {"type": "Image"}],
  "children": [{"name": "Ok", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [100, 40]}},
                                            {"type": "Image"}, {"type": "Button"}]}]})";

// The layer roots of the UI: three found by tag, two by name beside the pop-up root.
const char* kUiRoot = R"({"name": "UIRoot", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
  "children": [
    {"name": "Normal", "tag": "NormalRoot", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
    {"name": "Fixed", "tag": "FixedRoot", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
    {"name": "Pop", "tag": "PopRoot", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
    {"name": "GuideRoot", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}]})";

class PanelManagerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    LuaFramework::ResetShellForTests();
    LuaFramework::RegisterShellComponents();
    LuaFramework::RegisterLuaComponents();
    LuaFramework::Util::ResetCaches();
    auto content = ShippedContent();
    content["_build"] = std::vector<uint8_t>(kPanelBuild, kPanelBuild + std::strlen(kPanelBuild));
    {
      engine::BundleWriter w("ui/loginpanel");
      w.AddJson("ui/loginpanel", engine::bundle::AssetKind::Prefab, kLoginPrefab);
      content["ui/loginpanel"] = w.Finish();
    }
    content["ui/notes"] = TextBundle("ui/notes", {{"ui/notes", "not a panel"}});
    // "ui/shoppanel" is listed but its file is missing: the load fails later.
    UseDesktop(content);
    testing_support::WriteFile(tmp / "pkg/StreamingAssets/lua/Main.lua", "function Main() end\n");

    app = engine::SceneObject::Create("Application");
    res = app->AddComponent<LuaFramework::ResourceManager>();
    lua = app->AddComponent<LuaFramework::LuaManager>();
    panels = app->AddComponent<PanelManager>();
    auto* facade = LuaFramework::AppFacade::Instance();
    facade->AddManager("ResourceManager", res);
    facade->AddManager("LuaManager", lua);
    lua->BindLuaInterface();
    lua->InitStart();
    lua->lua()->DoString(
        "made = {}\n"
        "function onPanel(go)\n"
        "  made[#made + 1] = go.name .. '@' .. (go.parent and go.parent.name or 'scene') .. ':' ..\n"
        "      tostring(go:GetComponent('LuaBehaviour') ~= nil)\n"
        "end\n"
        "function Made() return table.concat(made, ' ') end\n");
    onPanel = lua->lua()->GetFunction("onPanel");
    uiRoot = engine::InstantiateTree(nlohmann::json::parse(kUiRoot));
    Frames(1);  // the resource manager starts
  }
  void TearDown() override {
    onPanel = {};
    engine::DestroyImmediate(uiRoot.get());
    engine::DestroyImmediate(app.get());
    LuaFramework::Util::ResetCaches();  // script lookups are cached per process
    HostTest::TearDown();
  }
  std::string Made() {
    auto r = lua->CallFunction("Made");
    return r && !r->empty() ? (*r)[0].asString() : "<none>";
  }
  engine::SceneObject* Under(const std::string& root, const std::string& name) {
    engine::Transform* t = uiRoot->transform()->Find(root + "/" + name);
    return t ? t->sceneObject() : nullptr;
  }

  engine::SceneObjectPtr app, uiRoot;
  LuaFramework::ResourceManager* res = nullptr;
  LuaFramework::LuaManager* lua = nullptr;
  PanelManager* panels = nullptr;
  engine::lua::Function onPanel;
};

TEST_F(PanelManagerTest, CreatesThePanelUnderItsLayerAndClosesItByName) {
  panels->CreatePanel("ui/LoginPanel", PanelManager::Pop, onPanel);
  EXPECT_EQ(Made(), "") << "the panel comes with the load's answer, on a later frame";
  Frames(3);
  EXPECT_EQ(Made(), "LoginPanel@Pop:true");
  engine::SceneObject* login = Under("Pop", "LoginPanel");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->layer(), engine::Layers::NameToLayer("UI"));
  EXPECT_EQ(login->transform()->localScale, engine::Vector3(1, 1, 1));
  EXPECT_EQ(login->rectTransform()->anchoredPosition, engine::Vector2(0, 0));
  EXPECT_NEAR(login->transform()->localPosition.x, 0, 1e-4);
  EXPECT_NEAR(login->transform()->localPosition.y, 0, 1e-4);
  EXPECT_TRUE(login->GetComponent<LuaFramework::LuaBehaviour>());
  EXPECT_TRUE(ConsoleHas("CreatePanel::>> ui/LoginPanel")) << "the warning names the panel";

  // The panel's scripts can bind its buttons at once.
  EXPECT_NE(login->transform()->Find("Ok"), nullptr);

  panels->ClosePanel("Shop");  // no such panel: nothing happens
  panels->ClosePanel("Login");
  Frames(1);
  EXPECT_EQ(Under("Pop", "LoginPanel"), nullptr);
}

TEST_F(PanelManagerTest, LayerRootsByTagAndBesideThePopRoot) {
  EXPECT_EQ(panels->normalParent()->sceneObject()->Name(), "Normal");
  EXPECT_EQ(panels->fixedParent()->sceneObject()->Name(), "Fixed");
  EXPECT_EQ(panels->popParent()->sceneObject()->Name(), "Pop");
  EXPECT_EQ(panels->guideParent()->sceneObject()->Name(), "GuideRoot");
  EXPECT_EQ(panels->foremostParent(), nullptr);
  // Not found is looked up again next time.
  auto foremost = engine::SceneObject::Create("ForeMostRoot", true);
  foremost->SetParent(uiRoot.get(), false);
  ASSERT_NE(panels->foremostParent(), nullptr);
  EXPECT_EQ(panels->foremostParent()->sceneObject(), foremost.get());

  // Each panel type, and an unknown one that leaves the panel at the scene root.
  const std::vector<std::pair<int, std::string>> cases = {
      {PanelManager::Normal, "Normal"}, {PanelManager::Fixed, "Fixed"}, {PanelManager::Guide, "GuideRoot"},
      {PanelManager::Foremost, "ForeMostRoot"}, {9, "scene"}};
  for (const auto& [type, root] : cases) {
    lua->lua()->DoString("made = {}");
    panels->CreatePanel("ui/LoginPanel", type, onPanel);
    Frames(3);
    EXPECT_EQ(Made(), "LoginPanel@" + root + ":true") << "type " << type;
  }
}

TEST_F(PanelManagerTest, LoadsThatGiveNoPanelCreateNothing) {
  panels->CreatePanel("ui/Missing", PanelManager::Pop, onPanel);  // not in the build database
  panels->CreatePanel("ui/ShopPanel", PanelManager::Pop, onPanel);  // listed, file missing
  panels->CreatePanel("ui/Notes", PanelManager::Pop, onPanel);     // a text, not a panel
  Frames(4);
  EXPECT_EQ(Made(), "");
  EXPECT_EQ(panels->popParent()->sceneObject()->children().size(), 0u);
  EXPECT_FALSE(ConsoleHas("CreatePanel::>>"));
  // Without a function the panel is still made.
  panels->CreatePanel("ui/LoginPanel", PanelManager::Pop, {});
  Frames(3);
  EXPECT_NE(Under("Pop", "LoginPanel"), nullptr);
  // A function that raises is logged; the panel stays and the frames go on.
  lua->lua()->DoString("function bad(go) error('no panel for you') end");
  panels->CreatePanel("ui/LoginPanel", PanelManager::Fixed, lua->lua()->GetFunction("bad"));
  Frames(3);
  EXPECT_NE(Under("Fixed", "LoginPanel"), nullptr);
  EXPECT_TRUE(ConsoleHas("no panel for you"));
}

}  // namespace
}  // namespace hosttest
