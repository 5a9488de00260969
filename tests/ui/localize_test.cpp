// Localised labels against a real Lua manager whose scripts keep the language tables in INI data
// and pick the language from the platform's: lookups, language switches, start-time labels,
// failures at the label, and the script side.
#include <gtest/gtest.h>

#include "engine/core/console.h"
#include "engine/core/layers.h"
#include "engine/core/scene_json.h"
#include "engine/platform/platform.h"
#include "engine/ui/ui_fixture.h"
#include "lua/LuaComponents.h"
#include "lua/LuaManager.h"
#include "lua/api/Util.h"
#include "shell/Facade.h"
#include "shell/ShellComponents.h"
#include "ui/localize/LocalizatioLanguage.h"
#include "ui/localize/Localization.h"
#include "ui/localize/LocalizationText.h"
#include "ui/localize/LocalizeComponents.h"
#include "ui/localize/LocalizeText.h"

namespace {

using namespace engine;

// The game's side: one INI text with a section per language, read through the INI data class.
// The host keeps the functions it called, so tests swap Lookup and Parse to change the answers.
constexpr const char* kDictionary = R"(
  Game = { calls = 0, lang = string.sub(Application.systemLanguage, 1, 2) }
  local ini = LuaFramework.Util.getIniEnumData()
  ini:Load()
  ini:LoadFromLua(TextAsset.New('lang', '[zh]\ntitle = 宠物\nfeed = 喂食\n[en]\ntitle = Pet\nfeed = Feed\n'))
  function DictionaryLookup(key) return ini:GetValue(Game.lang, key, key) end
  function DictionaryParse(key) return ini:GetValue(Game.lang, key) end
  Lookup, Parse = DictionaryLookup, DictionaryParse
  function Game.GetLanuageByKey(key)
    Game.calls = Game.calls + 1
    return Lookup(key)
  end
  DictManager = { calls = 0 }
  function DictManager.ParseText(key)
    DictManager.calls = DictManager.calls + 1
    return Parse(key)
  end
  function Probe(e) return tostring(assert(loadstring('return ' .. e))()) end
)";

// Gives each test its own Lua manager, with the scripts above loaded and the language set to
// Chinese. The platform profile, facade, script call and OnLocalize listeners are process-wide, so
// whatever SetUp changes there TearDown has to undo, or the next test would start with it.
class LocalizeTest : public engine::testing::UiFixture {
 protected:
  // The order matters. Component types are registered before a component is added, and the locale
  // is set before kDictionary runs, because that chunk computes Game.lang once, as it loads: the
  // first two characters of "zh-CN" give "zh". Setting the locale later would not change
  // Game.lang; tests assign it directly instead.
  void SetUp() override {
    UiFixture::SetUp();
    LuaFramework::ResetShellForTests();
    LuaFramework::RegisterShellComponents();
    LuaFramework::RegisterLuaComponents();
    RegisterLocalizeComponents();
    savedPlatform = Platform::Current();
    auto p = savedPlatform;
    p.locale = "zh-CN";
    Platform::Set(p);
    LuaFramework::Util::ResetCaches();
    // As the program wires it: lookups go through the registered Lua manager.
    Localization::SetScriptCall([](std::string_view m, std::string_view f, std::span<const lua::Value> a) {
      return LuaFramework::Util::CallMethod(m, f, a);
    });
    root = SceneObject::Create("Application");
    lua = root->AddComponent<LuaFramework::LuaManager>();
    // Lookups find the manager under this name, so a test can cut Lua off by removing the name
    // while the component itself lives on.
    LuaFramework::AppFacade::Instance()->AddManager("LuaManager", lua);
    lua->BindLuaInterface();
    Lua(kDictionary);
    // One vector keeps messages in order, with errors marked by "E:", so a single comparison can
    // check text, order and severity.
    listener = Console::AddListener([this](std::string_view m, std::string_view, LogType type) {
      logs.push_back(std::string(type == LogType::Error ? "E:" : "") + std::string(m));
    });
  }
  // The canvas goes first so that its labels can unsubscribe before the listener count is checked.
  // RemoveAllListeners then keeps a label that failed this check from leaking into the next test.
  // The script call is cleared before root, and with it the Lua manager, is destroyed.
  void TearDown() override {
    Console::RemoveListener(listener);
    DestroyImmediate(canvasObject.get());
    EXPECT_EQ(LocalizationManager::OnLocalize.ListenerCount(), 0u) << "every label unsubscribed when it went";
    LocalizationManager::OnLocalize.RemoveAllListeners();
    Localization::SetScriptCall(nullptr);
    DestroyImmediate(root.get());
    LuaFramework::ResetShellForTests();
    LuaFramework::Util::ResetCaches();
    Platform::Set(savedPlatform);
    UiFixture::TearDown();
  }
  void Lua(const std::string& code) { lua->lua()->DoString(code); }
  // Evaluates a Lua expression through Probe, which applies tostring, so numbers and booleans are
  // compared as strings such as "2" or "false". The expression is compiled as its own chunk and
  // sees globals but no locals of earlier scripts. It uses the lua pointer directly and so works
  // even when the facade has no manager.
  std::string Eval(const std::string& expr) {
    auto r = lua->lua()->CallFunction("Probe", std::vector<lua::Value>{lua::Value(expr)});
    return r && !r->empty() && (*r)[0].isString() ? (*r)[0].asString() : "<none>";
  }
  // Builds a label of either kind. A component that is not itself a Text needs one beside it, and
  // that Text is added and filled first so that the component finds it. A type derived from Text
  // receives the initial string itself. No key is set here; the caller does that afterwards.
  template <class C>
  C* Label(const std::string& name, const std::string& initial = "") {
    auto* o = Node(name, nullptr, {200, 40});
    if constexpr (!std::is_base_of_v<Text, C>) o->AddComponent<Text>()->SetText(initial);
    C* c = o->AddComponent<C>();
    if constexpr (std::is_base_of_v<Text, C>) c->SetText(initial);
    return c;
  }
  static std::string TextOf(Component* c) { return c->template GetComponent<Text>()->text(); }

  PlatformProfile savedPlatform;
  SceneObjectPtr root;
  // Not owned: the component belongs to root and is gone once root is destroyed.
  LuaFramework::LuaManager* lua = nullptr;
  std::vector<std::string> logs;
  int listener = 0;
};

// Two lookups reach the script and raise Game.calls to 2. The two made without a manager or a
// script call return the key, and the counter still reads 2, which proves that the fallback never
// ran any Lua.
TEST_F(LocalizeTest, LookupsAskTheScriptsAndFallBackToTheKeyWithoutLua) {
  EXPECT_EQ(Localization::Get("title"), "宠物") << "the platform's language";
  EXPECT_EQ(Localization::Get("missing"), "missing") << "the script's own default";
  EXPECT_EQ(Eval("Game.calls"), "2");

  LuaFramework::AppFacade::Instance()->RemoveManager("LuaManager");
  EXPECT_EQ(Localization::Get("title"), "title") << "no Lua manager";
  LuaFramework::AppFacade::Instance()->AddManager("LuaManager", lua);
  Localization::SetScriptCall(nullptr);
  EXPECT_EQ(Localization::Get("title"), "title") << "no way into Lua";
  EXPECT_EQ(Eval("Game.calls"), "2");
}

// Compares how the label kinds follow a switch: two subscribe to the broadcast, while LocalizeText
// is filled once through DictManager.ParseText.
TEST_F(LocalizeTest, ASwitchRelabelsSubscribedLabelsInTheNewLanguage) {
  auto* language = Label<LocalizatioLanguage>("Title");
  language->SetKey("title");
  auto* text = Label<LocalizationText>("Feed", "before");
  text->KeyString = "feed";
  auto* once = Label<LocalizeText>("Once", "before");
  once->UIKey = "title";
  auto* keyless = Label<LocalizatioLanguage>("Keyless", "keep");
  // The first frame runs the start step, which is what fills the LocalizeText.
  Frame();
  EXPECT_EQ(TextOf(language), "宠物") << "localised when its key is set";
  EXPECT_EQ(text->text(), "before") << "a localised text waits for the first broadcast";
  EXPECT_EQ(TextOf(once), "宠物") << "filled at start";

  // "fr" has no section in the INI text, so GetValue returns its third argument, the key, and the
  // labels show "title" and "feed". The final "en" row then expects "Pet" again, which works
  // because a label looks up its stored key and not the text it currently shows.
  struct Case {
    const char* lang;
    const char* title;
    const char* feed;
  } cases[] = {{"en", "Pet", "Feed"}, {"zh", "宠物", "喂食"}, {"fr", "title", "feed"}, {"en", "Pet", "Feed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    Lua(std::string("Game.lang = '") + c.lang + "'");
    LocalizationManager::SwitchLanguage();
    EXPECT_EQ(TextOf(language), c.title);
    EXPECT_EQ(text->text(), c.feed);
    EXPECT_EQ(TextOf(once), "宠物") << "start-time labels stay";
    EXPECT_EQ(TextOf(keyless), "keep") << "an empty key keeps its label";
  }
  // The single call came from the LocalizeText at its start. Four switches added none.
  EXPECT_EQ(Eval("DictManager.calls"), "1");
}

// Three separate ways to silence a label: disabling the component, deactivating its object and
// clearing IsOpenLocalize. In none of them is a missed broadcast made up for later; the label
// keeps its old text until a new one arrives.
TEST_F(LocalizeTest, ADisabledOrSwitchedOffLabelWaitsForTheNextBroadcast) {
  auto* text = Label<LocalizationText>("Feed", "before");
  text->KeyString = "feed";
  text->SetEnabled(false);
  LocalizationManager::SwitchLanguage();
  EXPECT_EQ(text->text(), "before");
  text->SetEnabled(true);
  EXPECT_EQ(text->text(), "before") << "enabling does not localise";
  LocalizationManager::SwitchLanguage();
  EXPECT_EQ(text->text(), "喂食");
  text->sceneObject()->SetActive(false);
  // The language changes while the label is inactive, so a text that is still Chinese shows that
  // this broadcast missed it. The next one is blocked by IsOpenLocalize, and the last finally
  // brings "Feed".
  Lua("Game.lang = 'en'");
  LocalizationManager::SwitchLanguage();
  EXPECT_EQ(text->text(), "喂食") << "an inactive object's label is unsubscribed too";
  text->sceneObject()->SetActive(true);
  text->IsOpenLocalize = false;
  LocalizationManager::SwitchLanguage();
  EXPECT_EQ(text->text(), "喂食");
  text->IsOpenLocalize = true;
  LocalizationManager::SwitchLanguage();
  EXPECT_EQ(text->text(), "Feed");
}

// A broadcast with no listeners makes no script call. B has no key and still counts as a listener,
// so subscribing depends on the component and not on its key.
TEST_F(LocalizeTest, SwitchingWithNoLabelsDoesNothingAndGoneLabelsAreNotAsked) {
  LocalizationManager::SwitchLanguage();
  EXPECT_EQ(Eval("Game.calls"), "0");
  auto* a = Label<LocalizatioLanguage>("A");
  a->SetKey("title");
  auto* b = Label<LocalizationText>("B");
  EXPECT_EQ(LocalizationManager::OnLocalize.ListenerCount(), 2u);
  DestroyImmediate(a->sceneObject());
  DestroyImmediate(b->sceneObject());
  EXPECT_EQ(LocalizationManager::OnLocalize.ListenerCount(), 0u);
  // Setting the key on A already made a lookup, so the counter is compared with its value here and
  // not with zero.
  const std::string before = Eval("Game.calls");
  LocalizationManager::SwitchLanguage();
  EXPECT_EQ(Eval("Game.calls"), before);
}

// Only the first result of the script counts. Numbers and booleans become text, while no value,
// nil, a table or a script error throws out of SwitchLanguage with the label's type and object
// name in the message. A failed lookup leaves the shown text as it was.
TEST_F(LocalizeTest, AnswersThatAreNotTextFailAtTheLabelOrBecomeText) {
  auto* text = Label<LocalizationText>("Price", "before");
  text->KeyString = "price";
  struct Case {
    const char* answer;  // what Game.GetLanuageByKey does
    const char* text;    // what the label shows, or null for an error
    const char* error;
  } cases[] = {
      {"return 3", "3", nullptr},
      {"return 0.5", "0.5", nullptr},
      {"return true", "true", nullptr},
      {"return 'x', 'y'", "x", nullptr},
      {"", nullptr, "returned no value for the key 'price'"},
      {"return nil, 'late'", nullptr, "returned nil"},
      {"return {}", nullptr, "a table is not text"},
      {"error('dictionary broken')", nullptr, "dictionary broken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Game.GetLanuageByKey reads the global Lookup at call time, so redefining it here takes
    // effect at the next switch.
    Lua(std::string("function Lookup(key) ") + c.answer + " end");
    // Without this reset a row could pass on text left by the row before.
    text->SetText("before");
    if (c.text) {
      LocalizationManager::SwitchLanguage();
      EXPECT_EQ(text->text(), c.text);
      continue;
    }
    try {
      LocalizationManager::SwitchLanguage();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("LocalizationText 'Price'"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(text->text(), "before");
  }
  // The same failure seen from a script: the C++ exception arrives as a Lua error that pcall can
  // catch. ok and err are globals so that Eval can read them.
  Lua("function Lookup(key) end\n"
      "ok, err = pcall(LocalizationManager.SwitchLanguage)");
  EXPECT_EQ(Eval("ok"), "false");
  EXPECT_NE(Eval("err").find("LocalizationText 'Price': Game.GetLanuageByKey returned no value"), std::string::npos)
      << Eval("err");
}

// LocalizeText is more lenient than LocalizationText: no value or nil leaves the old text in place
// and nothing is thrown. With an empty key or no Text beside it, the script is not called at all,
// hence the zero counts.
TEST_F(LocalizeTest, AStartTimeLabelIsFilledOnlyByAnAnswerWithAValue) {
  struct Case {
    const char* key;
    const char* answer;  // what DictManager.ParseText does, or null for the dictionary
    bool hasText;
    const char* shown;
    int calls;
  } cases[] = {
      {"feed", nullptr, true, "喂食", 1},
      {"", nullptr, true, "before", 0},
      {"feed", nullptr, false, nullptr, 0},
      {"feed", "return", true, "before", 1},
      {"feed", "return nil", true, "before", 1},
      {"feed", "return 42", true, "42", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + (c.answer ? c.answer : "dictionary"));
    // Each row starts from a zero counter and the dictionary's own Parse, and the row's answer, if
    // it has one, then replaces it. Without the reset an override would carry over into later
    // rows.
    Lua(std::string("DictManager.calls = 0\nParse = DictionaryParse\n") +
        (c.answer ? std::string("function Parse(key) ") + c.answer + " end" : ""));
    auto* o = Node("Label", nullptr, {100, 30});
    if (c.hasText) o->AddComponent<Text>()->SetText("before");
    // The key has to be in place before Frame, because the lookup happens at start.
    o->AddComponent<LocalizeText>()->UIKey = c.key;
    Frame();
    if (c.shown) {
      EXPECT_EQ(o->GetComponent<Text>()->text(), c.shown);
    }
    EXPECT_EQ(Eval("DictManager.calls"), std::to_string(c.calls));
    DestroyImmediate(o);
  }
}

TEST_F(LocalizeTest, LabelsLogTheirLookupsAndNewLabelsGetTheDefaultStyle) {
  // Drops what SetUp logged, since the comparison below covers the whole log and one extra line
  // would fail it.
  logs.clear();
  auto* language = Label<LocalizatioLanguage>("Title");
  language->SetKey("title");
  // With no Text beside it, the component reports an error as soon as it is added. It neither
  // throws nor waits for a frame.
  Node("Bare", nullptr, {10, 10})->AddComponent<LocalizatioLanguage>();
  EXPECT_EQ(logs, (std::vector<std::string>{"t ========>KeyString title  t宠物  name Title", "E:================={Bare }"}));

  auto* text = Label<LocalizationText>("New");
  LocalizationManager::InitValue(*text);
  // The grey is 50 / 255 = 0.19607843 in each colour channel.
  EXPECT_EQ(text->color, (Color{0.19607843f, 0.19607843f, 0.19607843f, 1}));
  EXPECT_EQ(text->rectTransform()->sizeDelta, Vector2(160, 30));
  EXPECT_EQ(text->sceneObject()->layer(), Layers::NameToLayer("UI"));
  EXPECT_EQ(text->sceneObject()->layer(), 5);
}

// Fields read from a prefab must be in place by the time the components wake. Title is Chinese
// straight after creation, with no SetKey call and no frame. Once waits for its start, and Feed
// keeps "?" until the first broadcast, just like labels built in code.
TEST_F(LocalizeTest, PrefabLabelsTakeTheirKeysAndTheirCustomFont) {
  auto tree = ParseJsonText(R"({"name": "Panel", "rect": {}, "components": [{"type": "UIFont", "fields": {"UseFont": "wqy-microhei"}}],
    "children": [
      {"name": "Feed", "rect": {}, "components": [{"type": "LocalizationText",
        "fields": {"KeyString": "feed", "CustomFont": {"ref": ""}, "fontSize": 20, "text": "?"}}]},
      {"name": "Title", "rect": {}, "components": [{"type": "Text"}, {"type": "LocalizatioLanguage", "fields": {"KeyString": "title"}}]},
      {"name": "Once", "rect": {}, "components": [{"type": "Text"}, {"type": "LocalizeText", "fields": {"UIKey": "feed"}}]}]})",
                            "panel.prefab");
  auto panel = InstantiateTree(tree, canvasObject.get());
  auto* feed = panel->transform()->Find("Feed")->sceneObject()->GetComponent<LocalizationText>();
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(feed->font, "wqy-microhei") << "the custom font replaces the label's own";
  EXPECT_EQ(feed->fontSize, 20);
  EXPECT_EQ(feed->text(), "?");
  EXPECT_EQ(panel->transform()->Find("Title")->sceneObject()->GetComponent<Text>()->text(), "宠物") << "localised when created";
  Frame();
  EXPECT_EQ(panel->transform()->Find("Once")->sceneObject()->GetComponent<Text>()->text(), "喂食");
  LocalizationManager::SwitchLanguage();
  EXPECT_EQ(feed->text(), "喂食");
}

// The whole label life driven from Lua. Results go into globals because Eval cannot see the
// chunk's locals. hear is kept in a variable since RemoveListener needs the same function value
// that AddListener received.
TEST_F(LocalizeTest, ScriptsKeyLabelsSubscribeAndSwitchLanguages) {
  Lua(R"(
    local o = SceneObject.New('Scripted', true)
    o:AddComponent('Text')
    label = o:AddComponent('LocalizatioLanguage')
    label:SetKey('feed')
    first = label.text.text
    heard = 0
    local function hear() heard = heard + 1 end
    LocalizationManager.OnLocalize:AddListener(hear)
    local t = SceneObject.New('Styled', true):AddComponent('LocalizationText')
    LocalizationManager.InitValue(t)
    t.KeyString = 'title'
    Game.lang = 'en'
    LocalizationManager.SwitchLanguage()
    after, styled, layer, key = label.text.text, t.text, LocalizationManager.kUILayerName, label.KeyString
    LocalizationManager.OnLocalize:RemoveListener(hear)
    LocalizationManager.SwitchLanguage()
    Object.DestroyImmediate(o)
    Object.DestroyImmediate(t.sceneObject)
  )");
  EXPECT_EQ(Eval("first"), "喂食");
  EXPECT_EQ(Eval("after"), "Feed");
  EXPECT_EQ(Eval("styled"), "Pet");
  // Two switches ran, but the listener was removed between them.
  EXPECT_EQ(Eval("heard"), "1");
  EXPECT_EQ(Eval("layer"), "UI");
  EXPECT_EQ(Eval("key"), "feed");
  // The Lua variable still holds a reference after its object was destroyed, and IsNull is how a
  // script detects that.
  EXPECT_EQ(Eval("IsNull(label)"), "true");
}

}  // namespace
