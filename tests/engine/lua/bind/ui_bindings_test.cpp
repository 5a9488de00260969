// Scripts building a screen from a prefab description and driving it through the event system:
// buttons, event triggers with pointer data, input fields and a handler that raises an error.
#include "engine/assets/scene_tree.h"
#include "engine/ui/event_system.h"
#include "engine/ui/input_script.h"
#include "engine_lua_fixture.h"

namespace bindtest {
namespace {

// Screen size and input are reached through static calls and outlive a test, so both are set up
// before each test and put back after it.
class UiBindingsTest : public EngineLuaTest {
 protected:
  void SetUp() override {
    engine::RegisterUiComponents();
    // Anchors and pointer positions are worked out against this size. Its height is the same 600
    // that Play passes on.
    engine::CanvasUpdate::SetScreenSize({800, 600});
    engine::Input::Reset();
  }
  void TearDown() override {
    engine::Input::Reset();
    engine::CanvasUpdate::SetScreenSize({0, 0});
  }
  // Feeds an input script for `frames` frames.
  void Play(const std::string& text, int frames) {
    std::vector<std::string> errors;
    auto script = engine::InputScript::Parse(text, "test", errors);
    // A failed assertion here returns from Play only; the calling test carries on.
    ASSERT_TRUE(errors.empty()) << errors[0];
    // Events are matched against the engine's own frame count, not against the number of frames
    // since Play was called. The height turns rows counted from the top into the engine's upward
    // y. The lambda refers to the local script, so the hook must be removed before Play returns.
    int hook = eng.AddHook(engine::Phase::Input, [&] { script.Apply(eng.time().frameCount, 600); });
    for (int i = 0; i < frames; ++i) eng.Step(1.0 / 60);
    eng.RemoveHook(hook);
  }
};

// Both children hang from the top-left corner. The button covers x 0 to 200 and rows 0 to 80, the
// field x 0 to 300 and rows 100 to 140. The label stretches over the whole button, so a press on
// the button meets the label first.
TEST_F(UiBindingsTest, ScriptsHandleClicksTriggersAndTypedText) {
  // A prefab as the content build writes them: a canvas, a button with a label, a field.
  SetGlobal("prefab", engine::Prefab::FromJson("Panel", R"json({
    "name": "Panel",
    "components": [{"type": "RectTransform", "fields": {}}, {"type": "Canvas"}, {"type": "GraphicRaycaster"}],
    "children": [
      {"name": "Ok", "components": [
         {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [200, 80]}},
         {"type": "Image"}, {"type": "Button"}, {"type": "EventTrigger"}],
       "children": [{"name": "Label", "components": [
         {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
         {"type": "Text", "fields": {"text": "好的", "fontSize": 30}}]}]},
      {"name": "Name", "components": [
         {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "anchoredPosition": [0, -100], "sizeDelta": [300, 40]}},
         {"type": "Image"}, {"type": "InputField", "fields": {"characterLimit": 4}}]}
    ]})json"));
  // The second click listener counts itself before it raises the error, which lets the test tell a
  // handler that failed from one that did not run.
  Run(R"lua(
    panel = Object.Instantiate(prefab)
    local ok = panel.transform:Find("Ok").gameObject
    clicks, downs, fails = 0, {}, 0
    ok:GetComponent("Button").onClick:AddListener(function() clicks = clicks + 1 end)
    ok:GetComponent("Button").onClick:AddListener(function() fails = fails + 1; error("handler fails") end)
    ok:GetComponent("EventTrigger"):AddListener(EventTriggerType.PointerDown, function(e)
      downs[#downs + 1] = { id = e.pointerId, x = e.position.x, y = e.position.y, hit = e.pointerCurrentRaycast }
    end)
    field = panel.transform:Find("Name").gameObject:GetComponent("InputField")
    ended = nil
    field.onEndEdit:AddListener(function(t) ended = t end)
  )lua");
  // The clicks of frames 2 and 3 land on the button, and the one of frame 5 lands on the field and
  // focuses it. Five characters are typed in frame 6, and Return ends the editing in frame 7.
  Play("2 click 20 20\n3 click 20 20\n5 click 20 120\n6 text 小猫abc\n7 key Return\n", 10);
  // The limit of 4 counts characters, not bytes: the text kept is two Chinese characters and two
  // letters, 8 bytes in UTF-8. A click at row 20 is taken at the pixel's centre, so y is 600 -
  // 20.5 = 579.5.
  Run(R"lua(
    assert(clicks == 2, "clicks: " .. clicks)
    assert(fails == 2, "the failing handler ran each time and the other still ran")
    assert(#downs == 2 and downs[1].id == -1, "downs: " .. #downs)
    assert(math.abs(downs[1].x - 20.5) < 1e-4 and math.abs(downs[1].y - 579.5) < 1e-4, "top-left pixels become the engine's")
    assert(downs[1].hit == panel.transform:Find("Ok/Label").gameObject, "the label is hit; its parent handles the press")
    assert(field.text == "小猫ab", field.text)
    assert(ended == "小猫ab")
    assert(not field.isFocused)
    assert(EventSystem.current.currentSelectedGameObject == field.gameObject, "ended editing, still selected")
  )lua");
}

}  // namespace
}  // namespace bindtest
