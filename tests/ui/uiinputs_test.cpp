// Weighted text limits, and the list-cell helpers of input fields, dropdowns and toggles as scripts
// use them, with clicks through the event system under the virtual clock.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "engine/core/console.h"
#include "engine/core/input.h"
#include "engine/core/scene_json.h"
#include "engine/lua/state.h"
#include "engine/text/utf.h"
#include "engine/ui/ui_fixture.h"
#include "ui/inputs/CustomInputField.h"
#include "ui/inputs/ListControls.h"
#include "ui/inputs/UiInputsComponents.h"

namespace LuaFramework {
// Called in SetUp ahead of state.InstallBindings(), in the same order as for the event tests.
void LinkAllLuaBindings();
}

namespace {

using namespace engine;

// ---- weighing rules (no scene needed)

TEST(SplitByWeight, CutsByTheWeightOfEachUnit) {
  // An unscoped enum converts to the int parameter by itself, which also lets the table pass 0 and
  // 5, values outside the four types.
  enum { ASCII = 1, GB = 2, Unicode = 3, UTF8 = 4 };
  // The longest prefix whose weight stays within the limit is kept. An emoji is two units of 2
  // each, so "a" plus the emoji weighs 1 + 2 + 2 = 5: at limit 3 its first half alone would fit,
  // but the whole pair is dropped, and at limit 5 it stays and "b" goes.
  struct Case {
    int type;
    int limit;
    const char* text;
    const char* expected;
  } cases[] = {
      {ASCII, 4, "中文字", "中文"},        // 2 + 2, the third passes the limit
      {ASCII, 4, "abcdef", "abcd"},        // cut to limit + 1 first, then weighed
      {ASCII, 3, "a?bc", "a?"},            // "?" counts like a character without ASCII form
      {ASCII, 3, "aé", "aé"},              // é has no ASCII form: 1 + 2
      {ASCII, 0, "abc", ""},               // a limit of 0 empties the text
      {ASCII, 5, "", ""},
      {GB, 3, "éab", "éa"},                // two bytes in UTF-8
      {UTF8, 3, "a中b", "a中"},
      {Unicode, 3, "éab", "éab"},          // below U+0100 counts 1
      {Unicode, 3, "a中b", "a中"},
      {ASCII, 3, "a\xF0\x9F\x98\x80" "b", "a"},  // never half of a surrogate pair
      {ASCII, 5, "a\xF0\x9F\x98\x80" "b", "a\xF0\x9F\x98\x80"},
      {0, 10, "abc", ""},                  // unknown types yield nothing
      {5, 10, "abc", ""},
  };
  // SplitByWeight is static and needs no scene. Its arguments run text, limit, type, not in the
  // order of the table's columns.
  for (const auto& c : cases)
    EXPECT_EQ(CustomInputField::SplitByWeight(c.text, c.limit, c.type), c.expected) << "type " << c.type << " limit " << c.limit << " '" << c.text << "'";
}

// Places are 2 for a Chinese unit, 1 for a unit below U+0100 and 2 for any other: "中文abc" gives 2
// + 2 + 3 = 7.
TEST(InputLimitCount, CountsChineseLatinAndOtherUnits) {
  struct Case {
    const char* text;
    int places, chinese, chars, other;
  } cases[] = {
      {"", 0, 0, 0, 0},
      {"中文abc", 7, 2, 3, 0},
      {"é\xC3\xBF", 2, 0, 2, 0},               // é and ÿ are below U+0100
      {"ー한", 4, 0, 0, 2},                   // katakana and hangul are not in the Chinese block
      {"\xE9\xBE\xA5\xE9\xBE\xA6", 4, 1, 0, 1},  // U+9FA5 is the last of the block, U+9FA6 is past it
      {"\xF0\x9F\x98\x80", 4, 0, 0, 2},       // an emoji is two units
  };
  // One object serves all rows, so the counters must start again from zero in each CalculatePlaces
  // call.
  InputLimit limit;
  for (const auto& c : cases) {
    EXPECT_EQ(limit.CalculatePlaces(c.text), c.places) << c.text;
    EXPECT_EQ(limit.numChinese, c.chinese) << c.text;
    EXPECT_EQ(limit.numChar, c.chars) << c.text;
    EXPECT_EQ(limit.numOther, c.other) << c.text;
  }
}

// ---- components in a scene

class UiInputsTest : public engine::testing::UiFixture {
 protected:
  // The base fixture comes first, and the shared Input state is cleared before any test uses it.
  void SetUp() override {
    UiFixture::SetUp();
    Input::Reset();
    RegisterUiInputsComponents();
    LuaFramework::LinkAllLuaBindings();
    state.InstallBindings();
    // Only LogType::Error goes to errors; warnings and all other types are kept in logs.
    listener = Console::AddListener([this](std::string_view m, std::string_view, LogType t) {
      (t == LogType::Error ? errors : logs).emplace_back(m);
    });
  }
  // The listener captures this, so it is removed before anything else is torn down.
  void TearDown() override {
    Console::RemoveListener(listener);
    Input::Reset();
    UiFixture::TearDown();
  }
  // The pointer settles in one frame; press and release then share the next one.
  void Click(Vector2 p) {
    Input::SetMousePosition(p);
    Frame();
    Input::SetMouseButton(0, true);
    Input::SetMouseButton(0, false);
    Frame();
  }
  // Types each character of utf8 the way the keyboard does.
  static void Type(InputField& f, const std::string& utf8) {
    std::u16string units = Utf8ToUtf16(utf8);
    for (size_t i = 0; i < units.size(); ++i) {
      // A surrogate pair goes in as one string of two units, as half of it could not be turned
      // into valid UTF-8. A high surrogate at the very end is sent alone.
      size_t n = IsHighSurrogate(units[i]) && i + 1 < units.size() ? 2 : 1;
      f.Append(Utf16ToUtf8(units.substr(i, n)));
      // The loop adds one itself, so only the extra unit of a pair is skipped here.
      i += n - 1;
    }
  }
  // Gives "<nil>" for a global that is neither string nor number; the value is copied before it is
  // popped.
  std::string String(const char* global) {
    lua_getglobal(state.L(), global);
    std::string v = lua_isstring(state.L(), -1) ? lua_tostring(state.L(), -1) : "<nil>";
    lua_pop(state.L(), 1);
    return v;
  }
  // A partial match is enough, so tests need not know the full console line.
  bool Logged(const std::vector<std::string>& lines, std::string_view text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  lua::State state;
  int listener = 0;
  std::vector<std::string> logs, errors;
};

TEST_F(UiInputsTest, CheckLimitCutsTheFieldText) {
  auto* field = Node("Name", nullptr, {200, 40})->AddComponent<CustomInputField>();
  field->characterLimit = 4;
  // Set without notification, and before the listener is added, so the changes list shows only
  // what CheckLimit does.
  field->SetTextWithoutNotify("中文字");
  std::vector<std::string> changes;
  field->onValueChanged.AddListener([&](const std::string& t) { changes.push_back(t); });
  // Each character weighs 2 under the field's default split type, so two fit the limit of 4.
  field->CheckLimit();
  EXPECT_EQ(field->text(), "中文");
  // A single event that already carries the shortened text.
  EXPECT_EQ(changes, (std::vector<std::string>{"中文"}));
  // Zero is a real limit here, not "unlimited": it empties the field.
  field->characterLimit = 0;
  field->CheckLimit();
  EXPECT_EQ(field->text(), "");
  field->SetTextWithoutNotify("abc");
  EXPECT_EQ(field->GetSplitName(9), "");
}

// Typing is refused once the weight would pass MaxLimit; the text already there is not touched.
TEST_F(UiInputsTest, InputLimitRefusesCharactersPastItsWeight) {
  // The accepted texts weigh 6 x 2 = 12, 12 x 1 = 12 and 5 x 2 + 2 = 12, all exactly full. The
  // last weighs 11, so the emoji would bring it to 15, and even half of it to 13.
  struct Case {
    const char* accepted;
    const char* refused;
  } cases[] = {
      {"一二三四五六", "七"},
      {"一二三四五六", "a"},
      {"abcdefghijkl", "m"},
      {"一二三四五ab", "c"},
      {"一二三四五a", "\xF0\x9F\x98\x80"},  // an emoji weighs 4: the pair goes in whole or not at all
  };
  for (const auto& c : cases) {
    auto* o = Node("Field", nullptr, {200, 40});
    // The InputField has to be there first, because InputLimit looks for it when it is added and
    // logs an error if there is none.
    auto* field = o->AddComponent<InputField>();
    auto* limit = o->AddComponent<InputLimit>();
    EXPECT_EQ(limit->MaxLimit, 12);
    Type(*field, c.accepted);
    EXPECT_EQ(field->text(), c.accepted);
    Type(*field, c.refused);
    EXPECT_EQ(field->text(), c.accepted) << "after " << c.accepted;
    DestroyImmediate(o);
  }
  auto* loose = Node("Loose", nullptr, {10, 10})->AddComponent<InputLimit>();
  EXPECT_TRUE(Logged(errors, "InputLimit on 'Loose' has no InputField"));
  (void)loose;
}

// The callback receives the new text together with the index and the node given at registration,
// so one function can serve many cells.
TEST_F(UiInputsTest, CustomNewInputFieldReportsChangesWithItsRowAndNode) {
  auto* o = Node("Cell", nullptr, {200, 40});
  auto* field = o->AddComponent<InputField>();
  auto* ext = o->AddComponent<CustomNewInputField>();
  EXPECT_EQ(ext->dataIndex, -1);
  // No callback is set yet, so this change must pass silently and not turn up later in got.
  field->SetText("before any listener");
  state.DoString(R"(
    got = ''
    function setup(ext, node)
      ext:SetAddListener(function(text, index, t) got = got .. text .. '@' .. index .. '/' .. t.sceneObject.name .. ';' end, 7, node)
    end
  )");
  state.Call("setup", ext, canvasObject->transform());
  field->SetText("hi");
  // Typed text goes in at the caret, so it is placed behind "hi" to make the next result "hi!".
  field->SetCaretPosition(2);
  Type(*field, "!");
  EXPECT_EQ(String("got"), "hi@7/Canvas;hi!@7/Canvas;");
  auto* bare = Node("Bare", nullptr, {10, 10})->AddComponent<CustomNewInputField>();
  EXPECT_TRUE(Logged(errors, "CustomNewInputField on 'Bare' needs an InputField"));
  bare->OnValueChangedHanlder("x");  // no callback: nothing happens
}

// Options are gathered in a separate list and reach the dropdown only when ADDPOINTEXIT is called.
TEST_F(UiInputsTest, DropdownExtReplacesOptionsAndReportsTheChosenIndex) {
  auto* o = Node("Drop", nullptr, {200, 40});
  auto* dropdown = o->AddComponent<Dropdown>();
  dropdown->AddOptions(std::vector<std::string>{"old1", "old2"});
  auto* ext = o->AddComponent<DropdownExt>();
  EXPECT_TRUE(Logged(logs, "dropdown+Drop (Dropdown)"));
  // The second STATEADDPOINT throws away 'a' and 'b'. pending is read before ADDPOINTEXIT to see
  // the gathered list itself.
  state.DoString(R"(
    got = ''
    function setup(ext)
      ext:STATEADDPOINT()
      ext:AddPoint('a') ext:AddPoint('b')
      ext:STATEADDPOINT()
      ext:AddPoint('x') ext:AddPoint('y') ext:AddPoint('z')
      pending = table.concat(ext.list, ',')
      ext:ADDPOINTEXIT()
      ext.mAction = function(index, d) got = got .. index .. ':' .. d:GetOptionText(index) .. ';' end
      kind = type(ext.mAction)
    end
  )");
  state.Call("setup", ext);
  EXPECT_EQ(String("pending"), "x,y,z");
  EXPECT_EQ(String("kind"), "function") << "the script function reads back";
  // Three, not five: the new options replace old1 and old2 instead of following them.
  ASSERT_EQ(dropdown->options.size(), 3u);
  EXPECT_EQ(dropdown->options[0].text, "x");
  EXPECT_EQ(dropdown->options[2].text, "z");
  // Indexes count from zero, so 2 is the third option, "z".
  dropdown->SetValue(2);
  dropdown->SetValue(2);  // unchanged: no event
  EXPECT_EQ(String("got"), "2:z;");
}

TEST_F(UiInputsTest, ToggleExtReportsStateChangesWithItself) {
  auto* o = Node("Check", nullptr, {50, 50});
  o->AddComponent<Image>();
  auto* toggle = o->AddComponent<Toggle>();
  // Fixes the starting state at off before ToggleExt is added, so the first SetToggleOn(true) is a
  // real change.
  toggle->SetIsOnWithoutNotify(false);
  auto* ext = o->AddComponent<ToggleExt>();
  EXPECT_EQ(ext->guid(), -1);
  std::vector<std::string> got;
  // A "?" is appended if the callback is handed anything but ext itself, which would make the
  // comparisons fail.
  ext->mAction = [&](bool on, ToggleExt* self) { got.push_back(std::string(on ? "on" : "off") + (self == ext ? "" : "?")); };
  ext->SetToggleOn(true);
  EXPECT_EQ(got, (std::vector<std::string>{"on"}));
  ext->SetToggleOn(true);
  EXPECT_EQ(got.size(), 1u) << "no change, no call";
  Frame();
  // A pointer click on the toggle is reported the same way as a change made by code.
  Click({400, 300});
  EXPECT_EQ(got, (std::vector<std::string>{"on", "off"}));

  // The script's function takes the place of the C++ callback. FreshState calls it with the
  // current state although nothing has changed, so a newly bound cell can be brought up to date.
  state.DoString(R"(
    calls = ''
    function setup(ext)
      ext.guid = 42
      ext.mAction = function(on, e) calls = calls .. tostring(on) .. e.guid .. ';' end
      ext:FreshState()
    end
  )");
  state.Call("setup", ext);
  EXPECT_EQ(String("calls"), "false42;");
}

// CSToggle finds its button on the child "Image1" and its mark in the child "Image2", so both must
// exist before it is added.
TEST_F(UiInputsTest, CSToggleFlipsOnClicksAndCallsBackEachTime) {
  auto* o = Node("Switch", nullptr, {100, 50});
  auto* image1 = Node("Image1", o, {100, 50});
  image1->AddComponent<Image>();
  auto* button = image1->AddComponent<Button>();
  // Shown over Image1 while selected. It has no Image component, so it does not take the second
  // click away from the button.
  auto* image2 = Node("Image2", o, {100, 50});
  image2->SetActive(false);
  auto* sw = o->AddComponent<CSToggle>();
  EXPECT_EQ(sw->seleBrtn.get(), button);
  EXPECT_EQ(sw->seledObject.get(), image2);
  // callAction gets only the state, callActions the state and the ID.
  state.DoString(R"(
    calls = ''
    function setup(sw)
      sw.ID = 5
      sw.callAction = function(on) calls = calls .. tostring(on) .. ';' end
      sw.callActions = function(on, id) calls = calls .. tostring(on) .. id .. ';' end
    end
  )");
  state.Call("setup", sw);
  Frame();
  Click({400, 300});
  EXPECT_TRUE(sw->selected);
  EXPECT_TRUE(image2->activeSelf());
  Click({400, 300});
  EXPECT_FALSE(sw->selected);
  EXPECT_FALSE(image2->activeSelf());
  // On each click callAction runs before callActions, and both already see the new state.
  EXPECT_EQ(String("calls"), "true;true5;false;false5;");

  // Changes the state and the mark from code, without the callbacks.
  sw->SetSelectedHandler(true);
  EXPECT_TRUE(image2->activeSelf());
  sw->SetEnable(false);
  Click({400, 300});
  EXPECT_TRUE(sw->selected) << "the button is off";
  EXPECT_EQ(String("calls"), "true;true5;false;false5;") << "SetSelectedHandler and disabled clicks never call back";

  auto* lonely = Node("Lonely", nullptr, {10, 10})->AddComponent<CSToggle>();
  EXPECT_TRUE(Logged(errors, "CSToggle on 'Lonely' needs children named \"Image1\" and \"Image2\""));
  lonely->SetEnable(true);
  lonely->SetSelectedHandler(true);  // inert, no crash
}

// callActions must still run when callAction, called before it, raises an error.
TEST_F(UiInputsTest, AFailingScriptCallbackEndsOnlyItself) {
  auto* o = Node("Switch", nullptr, {100, 50});
  // No Image is needed, as the test calls Press() directly instead of sending a pointer click.
  Node("Image1", o, {100, 50})->AddComponent<Button>();
  Node("Image2", o, {100, 50});
  auto* sw = o->AddComponent<CSToggle>();
  state.DoString(R"(
    calls = ''
    function setup(sw)
      sw.callAction = function() error('first callback') end
      sw.callActions = function(on) calls = calls .. tostring(on) end
    end
  )");
  state.Call("setup", sw);
  sw->seleBrtn->Press();
  EXPECT_EQ(String("calls"), "true");
  EXPECT_TRUE(Logged(errors, "first callback"));
}

// ToggleExt stands before Toggle in the component list, and InputLimit refers to a field on a
// child, so neither can count on finding its partner while it is being created.
TEST_F(UiInputsTest, PrefabsCarryTheFieldsAndWakeWithTheirControls) {
  auto tree = nlohmann::json::parse(R"({"name": "Cell", "rect": {"sizeDelta": [300, 100]},
    "components": [
      {"type": "InputLimit", "fields": {"MaxLimit": 4, "inputField": {"ref": "Name"}}},
      {"type": "ToggleExt", "fields": {"mguID": 3, "uID": 9}},
      {"type": "Toggle"}],
    "children": [
      {"name": "Name", "rect": {}, "components": [{"type": "CustomInputField", "fields": {"splitType": 3, "characterLimit": 3}}]}]})");
  auto cell = InstantiateTree(tree, canvasObject.get());
  auto* field = cell->transform()->Find("Name")->sceneObject()->GetComponent<CustomInputField>();
  auto* ext = cell->GetComponent<ToggleExt>();
  ASSERT_TRUE(field && ext);
  // The number 3 in the prefab maps to Unicode, the same numbering SplitByWeight uses.
  EXPECT_EQ(field->splitType, CustomInputField::SplitType::Unicode);
  EXPECT_EQ(ext->guid(), 3);
  EXPECT_EQ(ext->uID, 9);
  EXPECT_EQ(ext->toggle.get(), cell->GetComponent<Toggle>()) << "the toggle after it in the list is found";
  // "中文" weighs 4 and fills MaxLimit, so the "a" is refused.
  Type(*field, "中文a");
  EXPECT_EQ(field->text(), "中文") << "the limit guards the referenced field";
  // The split types run from 1 to 4; 7 must stop the instantiation with an exception instead of
  // being stored.
  auto bad = nlohmann::json::parse(R"({"name": "X", "components": [{"type": "CustomInputField", "fields": {"splitType": 7}}]})");
  EXPECT_THROW(InstantiateTree(bad, canvasObject.get()), std::exception);
}

}  // namespace
