// What crosses into scripts and the platform: the notch query, the widgets' script API and the
// consent dialog's preference, quit and page opening.
#include <lua.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/lua/state.h"
#include "engine/platform/preferences.h"
#include "engine/ui/graphic.h"
#include "lua/LuaManager.h"
#include "shell/AppConst.h"
#include "support/temp_dir.h"
#include "ui/widgets/GrayWidgets.h"
#include "ui/widgets/ScreenAdapters.h"
#include "ui/widgets/Shop2UI.h"
#include "widgets_fixture.h"

namespace {

using namespace engine;
using widgetstest::WidgetFixture;

// Runs the widgets against a live Lua state. A test puts script functions into `lua`, builds a
// widget, and then checks the widget's fields and the script's globals. The state belongs to the
// fixture and can be swapped halfway through a test with FreshState.
class ScriptWidgetTest : public WidgetFixture {
 protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    LuaFramework::LinkAllLuaBindings();
    FreshState();
    // The callback captures `this` and looks up `lua` at the time of the call, so a state put in
    // by FreshState is used from the next call on without registering again. Capturing the state
    // itself would leave a dangling pointer after the first swap.
    SetUiWidgetsScriptCall([this](std::string_view m, std::string_view f) { return lua->CallFunction(m, f, {}); });
  }
  // The state caches what a name resolved to, as the host's lookups do: a case that redefines
  // the scripts' functions gets a new state.
  void FreshState() {
    // The assignment destroys the previous state, so globals set before this point are gone and a
    // test must run its script again. The bindings have to be installed in each new state, or
    // names such as Vector2 would be missing from it.
    lua = std::make_unique<lua::State>();
    lua->InstallBindings();
  }
  // Reads a global as a number. Lua converts nil to 0, so a counter the script never touched reads
  // as 0, the same as one set to 0. The pop keeps the stack level for the calls that follow.
  double Number(const char* global) {
    lua_getglobal(lua->L(), global);
    double v = lua_tonumber(lua->L(), -1);
    lua_pop(lua->L(), 1);
    return v;
  }
  // Builds a 50 x 50 element at (30, 40) with an adapter on it. Anchor and offset are set while
  // the object is still inactive, so they are in place when activation and the first frame let the
  // adapter run.
  UIPositionAdapter* Adapter(UIPositionAdapter::Anchor anchor, float offset) {
    auto* o = Sleeping("Button", {50, 50}, {30, 40});
    auto* a = o->AddComponent<UIPositionAdapter>();
    a->anchor = anchor;
    a->_offset = offset;
    o->SetActive(true);
    Frame();
    return a;
  }
  std::unique_ptr<lua::State> lua;
};

TEST_F(ScriptWidgetTest, TheNotchMovesAnElementAwayFromItsAnchor) {
  lua->DoString(R"(
    SystemInfoUtil = {}
    function SystemInfoUtil.IsiPhoneX() asked = (asked or 0) + 1; return true end
    function SystemInfoUtil.GetiPhoneXNotchSize() return Vector2.New(80, 33) end
  )");
  // The shift is the notch's x plus the offset, 80 + 10 = 90, and the notch's y of 33 plays no
  // part. From (30, 40), Up gives y = 40 + 90 = 130, Down 40 - 90 = -50, Left x = 30 - 90 = -60
  // and Right 30 + 90 = 120.
  struct Case {
    UIPositionAdapter::Anchor anchor;
    Vector2 pos;
  } cases[] = {
      {UIPositionAdapter::Anchor::Up, {30, 130}},
      {UIPositionAdapter::Anchor::Down, {30, -50}},
      {UIPositionAdapter::Anchor::Left, {-60, 40}},
      {UIPositionAdapter::Anchor::Right, {120, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.anchor));
    auto* a = Adapter(c.anchor, 10);
    EXPECT_TRUE(a->_isiPhoneX);
    EXPECT_EQ(a->_notchSize, Vector2(80, 33));
    EXPECT_EQ(a->_uiPos, Vector2(30, 40));
    EXPECT_EQ(a->sceneObject()->rectTransform()->anchoredPosition, c.pos) << "notch x + offset along the anchor";
  }
  // Four adapters were made and each may ask once, so the answer is kept per element and not
  // queried again on later frames.
  EXPECT_EQ(Number("asked"), 4);
}

TEST_F(ScriptWidgetTest, NoNotchOrNoAnswerLeavesTheElementInPlace) {
  // Only a real boolean true counts as a notch. An empty answer means no and is not an error,
  // while the number 1, which Lua itself would treat as true, is refused with one logged error.
  struct Case {
    const char* script;
    bool flag;
    int errors;
  } cases[] = {
      {"SystemInfoUtil = nil", false, 0},  // nothing answers: no notch query
      {"SystemInfoUtil = { IsiPhoneX = function() end, GetiPhoneXNotchSize = function() sized = 1 end }", false, 0},
      {"SystemInfoUtil = { IsiPhoneX = function() return false end, GetiPhoneXNotchSize = function() return {x = 9, y = 0} end }",
       false, 0},
      {"SystemInfoUtil = { IsiPhoneX = function() return 1 end }", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    FreshState();
    // `sized` is set before the case's script so that a call of the size function would show: the
    // second case sets it to 1. It must stay 0, because the size is asked for only after a yes.
    lua->DoString("sized = 0");
    lua->DoString(c.script);
    logs.clear();
    auto* a = Adapter(UIPositionAdapter::Anchor::Left, 10);
    EXPECT_EQ(a->_isiPhoneX, c.flag);
    EXPECT_EQ(a->sceneObject()->rectTransform()->anchoredPosition, Vector2(30, 40));
    EXPECT_EQ(Number("sized"), 0);
    EXPECT_EQ(Count("SystemInfoUtil", LogType::Error), c.errors);
  }
  // A table answer counts as a size too.
  FreshState();
  lua->DoString("SystemInfoUtil = { IsiPhoneX = function() return true end, GetiPhoneXNotchSize = function() return {x = 9, y = 0} end }");
  // Up from y = 40 with a notch of 9 and an offset of 1 gives 40 + 9 + 1 = 50.
  EXPECT_EQ(Adapter(UIPositionAdapter::Anchor::Up, 1)->sceneObject()->rectTransform()->anchoredPosition, Vector2(30, 50));
  // A notch without a size: reported, and only the offset moves the element.
  FreshState();
  lua->DoString("SystemInfoUtil = { IsiPhoneX = function() return true end }");
  logs.clear();
  EXPECT_EQ(Adapter(UIPositionAdapter::Anchor::Up, 5)->sceneObject()->rectTransform()->anchoredPosition, Vector2(30, 45));
  EXPECT_EQ(Count("GetiPhoneXNotchSize", LogType::Error), 1);
  // A script error is logged and leaves the element in place.
  FreshState();
  lua->DoString("SystemInfoUtil = { IsiPhoneX = function() error('no device facts') end }");
  logs.clear();
  EXPECT_EQ(Adapter(UIPositionAdapter::Anchor::Up, 5)->sceneObject()->rectTransform()->anchoredPosition, Vector2(30, 40));
  EXPECT_EQ(Count("no device facts", LogType::Error), 1);
}

TEST_F(ScriptWidgetTest, ScriptsGreyImagesAndGroupsAndAnswerTheConsentDialog) {
  testing_support::TempDir dir;
  Preferences::Open(dir.str());
  auto* panel = Node("Panel", nullptr, {100, 100});
  auto* img = Node("Icon", panel, {10, 10})->AddComponent<Image>();
  auto* dialog = Node("Shop2UI", nullptr, {100, 100});
  dialog->AddComponent<Shop2UI>();
  // Push hands the script the engine's own objects, so what the script changes on `icon` or
  // `dialog` is what the C++ checks below see.
  lua::Push(lua->L(), panel);
  lua_setglobal(lua->L(), "panel");
  lua::Push(lua->L(), img);
  lua_setglobal(lua->L(), "icon");
  lua::Push(lua->L(), dialog);
  lua_setglobal(lua->L(), "dialog");
  // Greying is tried through the static calls first and then through a GrayGroup component added
  // from the script. Assigning `g.Gray` goes through the bound property, so the child icon must
  // change at once, with no frame in between.
  lua->DoString(R"(
    UIImageGray.SetUIGray(icon)
    iconGray = icon.materialName
    UIImageGray.Recovery(icon)
    iconBack = icon.materialName
    GrayGroup.SetGray(panel, true)
    groupGray = icon.materialName
    local g = panel:AddComponent('GrayGroup')
    g.Gray = false
    groupBack = icon.materialName
    local shop = dialog:GetComponent('Shop2UI')
    shop:SetOkAction(function() agreed = (agreed or 0) + 1 end)
    shop:OK()
  )");
  // An unset global comes back as "(nil)", which keeps it apart from the empty material name that
  // a recovered icon reports.
  auto str = [&](const char* name) {
    lua_getglobal(lua->L(), name);
    std::string s = lua_isstring(lua->L(), -1) ? lua_tostring(lua->L(), -1) : "(nil)";
    lua_pop(lua->L(), 1);
    return s;
  };
  EXPECT_EQ(str("iconGray"), "Custom/UI-Gray");
  EXPECT_EQ(str("iconBack"), "");
  EXPECT_EQ(str("groupGray"), "Custom/UI-Gray");
  EXPECT_EQ(str("groupBack"), "");
  EXPECT_EQ(Number("agreed"), 1);
  EXPECT_FALSE(dialog->activeSelf());
  // One OK from the script has to do all three steps: run the script's callback once, hide the
  // dialog and store the consent as 1.
  EXPECT_EQ(Preferences::GetInt(Shop2UI::kConsentKey), 1);
  Preferences::Close();
}

// Gives the consent dialog a preference store in a directory of its own and replaces the
// platform's quit and page opening with recorders, so a test can count quits and read the
// addresses handed over.
class ConsentTest : public WidgetFixture {
 protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    Preferences::Open(dir.str());
    Platform::SetQuitHandler([this] { ++quits; });
    Platform::SetOpenURLHandler([this](const std::string& u) { opened.push_back(u); });
    shop = Node("Shop2UI", nullptr, {100, 100})->AddComponent<Shop2UI>();
  }
  // Both handlers capture `this` and must be removed before the fixture goes away. The run
  // settings are shared by the whole process; an address left there would break a test that
  // expects a page without a setting.
  void TearDown() override {
    Platform::SetQuitHandler(nullptr);
    Platform::SetOpenURLHandler(nullptr);
    LuaFramework::RunSettings::Clear();
    Preferences::Close();
    WidgetFixture::TearDown();
  }
  testing_support::TempDir dir;
  Shop2UI* shop = nullptr;
  int quits = 0;
  std::vector<std::string> opened;
};

TEST_F(ConsentTest, ConsentStoresThePreferenceEvenWithoutOrPastAFailingCallback) {
  shop->OK();
  EXPECT_FALSE(shop->sceneObject()->activeSelf());
  EXPECT_EQ(Preferences::GetInt(Shop2UI::kConsentKey), 1);
  // Wipes the consent stored by the first OK, so the second half can tell whether the preference
  // was written before or after the callback.
  Preferences::DeleteAll();
  shop->sceneObject()->SetActive(true);
  std::vector<std::string> order;
  // The callback records what it sees at the moment it runs and then throws. The exception must
  // not leave OK: it becomes one logged error, and the consent is stored all the same.
  shop->SetOkAction([&] {
    order.push_back(shop->sceneObject()->activeSelf() ? "shown" : "hidden");
    order.push_back(Preferences::HasKey(Shop2UI::kConsentKey) ? "stored" : "not stored");
    throw std::runtime_error("script broke");
  });
  shop->OK();
  EXPECT_EQ(order, (std::vector<std::string>{"hidden", "not stored"})) << "hidden first, stored last";
  EXPECT_EQ(Preferences::GetInt(Shop2UI::kConsentKey), 1);
  EXPECT_EQ(Count("script broke", LogType::Error), 1);
  EXPECT_EQ(quits, 0);
}

TEST_F(ConsentTest, RefusalQuitsWithoutStoringTheConsent) {
  shop->No();
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(shop->sceneObject()->activeSelf());
  EXPECT_FALSE(Preferences::HasKey(Shop2UI::kConsentKey));
}

TEST_F(ConsentTest, PagesOpenFromTheirSettingsAndOnlyAsWebAddresses) {
  // With no setting there is no address to open; the warning names the setting that is absent.
  shop->OpenYongHu();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(Count("userAgreementUrl", LogType::Warning), 1);
  LuaFramework::RunSettings::Set(Shop2UI::kUserAgreementSetting, "https://example.com/agreement.html");
  // The scheme is compared without regard to case, and the address is passed on exactly as it was
  // set, capitals and query included.
  LuaFramework::RunSettings::Set(Shop2UI::kPrivacyPolicySetting, "HTTP://example.com/privacy?lang=zh");
  shop->OpenYongHu();
  shop->OpenYinSi();
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/agreement.html", "HTTP://example.com/privacy?lang=zh"}));
  LuaFramework::RunSettings::Set(Shop2UI::kPrivacyPolicySetting, "file:///etc/passwd");
  shop->OpenYinSi();
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(Count("not an http(s) address", LogType::Warning), 1);

  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://a.example/x", true}, {"http://127.0.0.1:8080/p?q=1#f", true}, {"Https://A.example", true},
      {"javascript:alert(1)", false}, {"ftp://a.example/", false}, {"https://", false}, {"http:///path", false},
      {"https://a.example/x y", false}, {"https://a.example/\n--help", false}, {"-https://a.example", false},
      {"", false}, {"//a.example/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(widgets::IsWebAddress(c.url), c.ok) << c.url;
}

TEST_F(ConsentTest, TheSystemBrowserGetsTheAddressAsOneArgumentWithoutAShell) {
  // A stand-in opener that records its arguments, one per line.
  auto out = dir / "args.txt";
  auto opener = dir / "opener";
  {
    std::ofstream s(opener);
    // The script collects its arguments in a .tmp file and renames it at the end. The wait below
    // looks only for the final name, so it can't pick up a half-written file.
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << out.string() << ".tmp'; done\nmv '"
      << out.string() << ".tmp' '" << out.string() << "'\n";
  }
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  // The address is full of characters a shell would act on: a semicolon, ${IFS}, $(id), quotes and
  // backticks. The opener prints one line per argument, so the same text plus a single line break
  // proves that it arrived whole and unexpanded.
  const std::string url = "https://a.example/p?x=1;touch${IFS}pwned&y=$(id)'\"`id`";
  ASSERT_TRUE(widgets::OpenInSystemBrowser(url, opener.string()));
  // The opener runs as its own process; wait for its file (bounded).
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  // A program that can't be started has to come back as false, not as a success whose child
  // process fails later.
  EXPECT_FALSE(widgets::OpenInSystemBrowser(url, (dir / "missing-program").string()));
}

}  // namespace
