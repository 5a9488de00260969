// Script handlers on a real panel: clicks, long presses, toggles, the typewriter and drags,
// driven through the event system with pointer input under the virtual clock, set up by Lua.
#include "lua/LuaBehaviour.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/console.h"
#include "engine/core/input.h"
#include "engine/core/scene_json.h"
#include "engine/platform/platform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_fixture.h"
#include "lua/LuaComponents.h"
#include "lua/LuaManager.h"
#include "lua/OnDragEvent.h"
#include "lua/OnLongButton.h"
#include "lua/api/Util.h"
#include "shell/ShellComponents.h"
#include "support/temp_dir.h"
#include "ui/effects/TypeTextWriter.h"
#include "util/log/LogSystem.h"

namespace {

using namespace engine;
using LuaFramework::LuaBehaviour;

// A login panel as a prefab: a button, a long-press control, a toggle, a typewriter text and a
// list whose item reports drags and passes them on to the list.
const char* kPanel = R"({
  "name": "LoginPanel", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
  "components": [{"type": "LuaBehaviour"}],
  "children": [
    {"name": "Ok", "rect": {"sizeDelta": [100, 50], "anchoredPosition": [-200, 0]},
     "components": [{"type": "Image"}, {"type": "Button"}]},
    {"name": "Hold", "rect": {"sizeDelta": [100, 50], "anchoredPosition": [0, 200]},
     "components": [{"type": "Image"}, {"type": "OnLongButton", "fields": {"interval": 0.1}}]},
    {"name": "Sound", "rect": {"sizeDelta": [50, 50], "anchoredPosition": [200, 200]},
     "components": [{"type": "Image"}, {"type": "Toggle"}]},
    {"name": "Story", "rect": {"sizeDelta": [300, 40], "anchoredPosition": [200, 0]},
     "components": [{"type": "Text"}, {"type": "TypeTextWriter", "fields": {"fSpeed": 10}}]},
    {"name": "List", "rect": {"sizeDelta": [300, 200], "anchoredPosition": [0, -150]},
     "components": [{"type": "Image"}, {"type": "ScrollRect", "fields": {"content": {"ref": "List/Content"},
                    "horizontal": false, "inertia": false, "movementType": 0}}],
     "children": [
       {"name": "Content", "rect": {"sizeDelta": [300, 600], "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1]},
        "children": [
          {"name": "Item", "rect": {"sizeDelta": [280, 80], "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1],
                                    "anchoredPosition": [0, -10]},
           "components": [{"type": "Image"}, {"type": "OnDragEvent"}]}]}]}]
})";

// Each test follows one path: Run installs Lua handlers that call `note`, the pointer helpers step
// the engine frame by frame, and Log() reads the notes back as one space-separated string. Errors
// raised inside handlers reach the console rather than the test body, so they are gathered in
// `errors` and checked separately.
class LuaBehaviourTest : public engine::testing::UiFixture {
 protected:
  // Order matters here: the shell is reset before its components are registered, the platform
  // points at the temporary folder before the Lua manager is created, and the panel is
  // instantiated last, when the components named in its JSON are registered and Lua is running.
  void SetUp() override {
    UiFixture::SetUp();
    Input::Reset();
    LuaFramework::ResetShellForTests();
    LuaFramework::RegisterShellComponents();
    LuaFramework::RegisterLuaComponents();
    // The whole profile is kept so that TearDown can put it back; the copy starts from it and
    // changes just the platform, two paths and the screen size.
    saved = Platform::Current();
    auto p = saved;
    p.platform = RuntimePlatform::Desktop;
    p.streamingAssetsPath = (dir / "pkg/StreamingAssets").string();
    p.persistentDataPath = (dir / "data").string();
    p.screenWidth = static_cast<int>(screen.x);
    p.screenHeight = static_cast<int>(screen.y);
    Platform::Set(p);
    com::Log::plugin::BaseLogSystem::ResetForTests();
    LuaFramework::Util::ResetCaches();
    // Plain log lines and warnings are ignored. The lambda captures this fixture, so it must be
    // removed before the fixture goes away.
    listener = Console::AddListener([this](std::string_view m, std::string_view, LogType t) {
      if (t == LogType::Error || t == LogType::Exception) errors.emplace_back(m);
    });
    // Written before the manager is created and started. Its Main does nothing, so the handlers
    // under test come from the test's own Run calls.
    testing_support::WriteFile(dir / "pkg/StreamingAssets/lua/Main.lua", "function Main() end\n");
    app = SceneObject::Create("Application");
    lua = app->AddComponent<LuaFramework::LuaManager>();
    LuaFramework::AppFacade::Instance()->AddManager("LuaManager", lua);
    lua->BindLuaInterface();
    lua->InitStart();
    panel = InstantiateTree(nlohmann::json::parse(kPanel), canvasObject.get());
    Frame();
    // These are globals, so later Run and Eval calls still see them. `child` takes a path below
    // the panel, such as 'List/Content/Item'. `Eval` compiles "return " plus the expression, so it
    // accepts expressions but not statements, and its tostring turns nil into "nil" and numbers
    // into digits.
    Run("panel = SceneObject.Find('LoginPanel')\n"
        "behaviour = panel:GetComponent('LuaBehaviour')\n"
        "function child(n) return SceneObject.Find('Canvas/LoginPanel/' .. n) end\n"
        "log = {}\n"
        "function note(s) log[#log + 1] = s end\n"
        "function Eval(e) return tostring(assert(loadstring('return ' .. e))()) end\n");
  }
  // The console listener goes first, so errors reported during the rest of the teardown are not
  // added to `errors`.
  void TearDown() override {
    Console::RemoveListener(listener);
    Input::Reset();
    // The panel goes before the application object, so its LuaBehaviour is destroyed while the Lua
    // manager that holds its functions' state still exists.
    DestroyImmediate(panel.get());
    DestroyImmediate(app.get());
    Platform::Set(saved);
    // Script lookups are cached per process; the next test has other folders.
    LuaFramework::Util::ResetCaches();
    com::Log::plugin::BaseLogSystem::ResetForTests();
    UiFixture::TearDown();
  }
  void Run(const std::string& code) { lua->lua()->DoString(code); }
  std::string Eval(const std::string& expr) {
    auto r = lua->CallFunction("Eval", std::vector<lua::Value>{lua::Value(expr)});
    return r && !r->empty() && (*r)[0].isString() ? (*r)[0].asString() : "<none>";
  }
  // Joins the notes in the order they were made; an empty log gives "", so comparing with ""
  // proves that no handler wrote anything.
  std::string Log() { return Eval("table.concat(log, ' ')"); }
  SceneObject* Child(const std::string& name) { return SceneObject::Find("Canvas/LoginPanel/" + name); }

  // Moves the pointer, optionally changes button 0, then steps exactly one frame. Leaving `down`
  // empty keeps the button as it was, which is how a test holds or drags: press with true, move
  // with no value, release with false. `dt` sets how much virtual time the frame takes.
  void At(Vector2 p, std::optional<bool> down = std::nullopt, double dt = 1.0 / 60) {
    Input::SetMousePosition(p);
    if (down) Input::SetMouseButton(0, *down);
    eng.Step(dt);
  }
  // Press and release fall in two separate frames, so the event system sees both changes at the
  // same point.
  void Click(Vector2 p) {
    At(p, true);
    At(p, false);
  }
  // Replaces the whole touch list with this one finger and runs a frame. The list stays set
  // afterwards, so after an Ended phase the caller has to set an empty list and run another frame.
  void Touch(int finger, Vector2 p, TouchPhase phase) {
    engine::Touch t;
    t.fingerId = finger;
    t.position = p;
    t.phase = phase;
    Input::SetTouches({t});
    Frame();
  }

  // Screen points at the centres of the controls, with the canvas centre at (400, 300). Ok is
  // offset by (-200, 0), giving (200, 300). For the item, the list's centre is at y 150 and its
  // top at 250; the item starts 10 below that and is 80 high, so its centre is at 250 - 10 - 40 =
  // 200. Changing the panel's layout means changing these too.
  const Vector2 ok{200, 300}, hold{400, 500}, sound{600, 500}, item{400, 200};
  testing_support::TempDir dir;
  PlatformProfile saved;
  SceneObjectPtr app, panel;
  // Owned by the application object, so it must not be used once TearDown has destroyed `app`.
  LuaFramework::LuaManager* lua = nullptr;
  std::vector<std::string> errors;
  int listener = 0;
};

// The C++ event and the script-visible `buttons` table differ on purpose here: the event keeps
// both listeners in the order added, while the table has one entry per object, which the second
// AddClick overwrites.
TEST_F(LuaBehaviourTest, ClickListenersAccumulateWhileTheTableKeepsTheLastFunction) {
  Run("ok = child('Ok')\n"
      "function first(go) note('first:' .. go.name) end\n"
      "function second(go) note('second:' .. go.name) end\n"
      "behaviour:AddClick(ok, first)\n"
      "behaviour:AddClick(ok, second)\n");
  Click(ok);
  EXPECT_EQ(Log(), "first:Ok second:Ok") << "two AddClick calls make two listeners";
  EXPECT_EQ(Eval("behaviour.buttons[ok] == second"), "true");
  EXPECT_EQ(Eval("behaviour.data"), "");
  Run("behaviour.data = 'login'");
  // The assignment made in Lua lands in the C++ component's own field.
  EXPECT_EQ(panel->GetComponent<LuaBehaviour>()->data, "login");
}

TEST_F(LuaBehaviourTest, AHandlerThatRaisesEndsOnlyItselfAndIsLogged) {
  Run("ok = child('Ok')\n"
      "behaviour:AddClick(ok, function() error('boom') end)\n"
      "behaviour:AddClick(ok, function(go) note('after') end)\n");
  Click(ok);
  Click(ok);
  EXPECT_EQ(Log(), "after after") << "the second handler runs although the first failed";
  // One error for each of the two clicks: the failing handler stays attached after its first error
  // and is called again.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("boom"), std::string::npos) << errors[0];
}

// Three ways of removing are compared by their reach: RemoveClick takes this behaviour's listeners
// on one object, ClearClick takes them on all its objects, and RemoveAllListeners empties the
// click event whoever added the listeners.
TEST_F(LuaBehaviourTest, RemoveClickAndClearClickReleaseAndDetachOnlyTheirOwnListeners) {
  Run("ok = child('Ok')\n"
      "okButton = ok:GetComponent('Button')\n"
      "okButton.onClick:AddListener(function() note('script') end)\n"
      "behaviour:AddClick(ok, function() note('a') end)\n"
      "behaviour:AddClick(ok, function() note('b') end)\n"
      "behaviour:RemoveClick(ok)\n");
  Click(ok);
  EXPECT_EQ(Log(), "script") << "both listeners of this behaviour are gone; the script's own stays";
  EXPECT_TRUE(errors.empty()) << "no click reaches a released function: " << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(Eval("behaviour.buttons[ok]"), "nil");
  // Three listeners were attached and two belonged to the behaviour, so one is left.
  EXPECT_EQ(Eval("okButton.onClick:Count()"), "1");

  // Clearing: every button of the behaviour, functions released.
  Run("log = {}\n"
      "hold = child('Hold')\n"
      "holdButton = hold:AddComponent('Button')\n"
      "behaviour:AddClick(ok, function() note('ok') end)\n"
      "behaviour:AddClick(hold, function() note('hold') end)\n"
      "held = behaviour.buttons[hold]\n"
      "behaviour:ClearClick()\n");
  Click(ok);
  Click(hold);
  // Hold has received a Button of its own, so a surviving listener there would add 'hold' to the
  // log; the one note comes from the script's listener on Ok.
  EXPECT_EQ(Log(), "script");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Eval("okButton.onClick:Count() .. ' ' .. holdButton.onClick:Count()"), "1 0");
  EXPECT_EQ(Eval("next(behaviour.buttons)"), "nil");
  // Removing what was never added, or a nil object, is harmless.
  Run("behaviour:RemoveClick(ok) behaviour:RemoveClick(nil) behaviour:ClearClick()");

  // RemoveAllListeners takes every listener of the click event, the script's own too.
  Run("log = {}\n"
      "behaviour:AddClick(ok, function() note('again') end)\n"
      "behaviour:RemoveAllListeners(ok)\n");
  Click(ok);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Eval("okButton.onClick:Count()"), "0");
  EXPECT_EQ(Eval("behaviour.buttons[ok]"), "nil") << "its entry holds no function";
}

// The 200000 small tables are unreachable before `before` is measured, so the count can fall below
// half only if destroying the behaviour triggers a collection.
TEST_F(LuaBehaviourTest, DestroyingTheBehaviourDetachesItsClicksAndCollectsTheLuaHeap) {
  Run("ok = child('Ok')\n"
      "behaviour:AddClick(ok, function() note('click') end)\n"
      "garbage = {} for i = 1, 200000 do garbage[i] = {i} end garbage = nil\n"
      "before = collectgarbage('count')\n");
  // Destroys the component alone. The panel and its Ok button live on, so the click further down
  // still has a target and shows that the listener was detached.
  DestroyImmediate(panel->GetComponent<LuaBehaviour>());
  EXPECT_EQ(Eval("collectgarbage('count') < before / 2"), "true") << "a full Lua collection ran";
  Click(ok);
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Child("Ok")->GetComponent<Button>()->onClick.ListenerCount(), 0u);
}

// Story carries a text and a typewriter but no button, long-press control, toggle or drag
// component, so it fails the first five operations. The typewriter operation needs an object
// without a typewriter, hence Ok.
TEST_F(LuaBehaviourTest, MissingControlsAreErrorsForTheScriptAndMissingArgumentsDoNothing) {
  // Each adding operation against an object that lacks its control.
  Run("story = child('Story')\n"
      "ops = {'AddClick', 'AddLongClick', 'AddPress', 'AddValueChanged', 'AddDragEvent'}\n"
      "out = {}\n"
      "for _, op in ipairs(ops) do\n"
      "  local ok, err = pcall(behaviour[op], behaviour, story, function() end)\n"
      "  out[#out + 1] = op .. '=' .. tostring(ok) .. ':' .. tostring(string.find(tostring(err), 'has no', 1, true) ~= nil)\n"
      "end\n"
      "local ok, err = pcall(behaviour.AddTextWriterFinish, behaviour, child('Ok'), function() end)\n"
      "out[#out + 1] = 'AddTextWriterFinish=' .. tostring(ok) .. ':' .. tostring(string.find(err, 'TypeTextWriter', 1, true) ~= nil)\n");
  // Each entry reads operation=success:message found. "false:true" therefore means that the call
  // raised an error and that its text held the expected words.
  EXPECT_EQ(Eval("table.concat(out, ' ')"),
            "AddClick=false:true AddLongClick=false:true AddPress=false:true AddValueChanged=false:true "
            "AddDragEvent=false:true AddTextWriterFinish=false:true");
  // nil objects or functions: nothing happens, no error.
  Run("behaviour:AddClick(nil, function() end)\n"
      "behaviour:AddClick(child('Ok'), nil)\n"
      "behaviour:AddLongClick(story, nil)\n"
      "behaviour:RemoveAllLongEvent(story)\n"
      "behaviour:RemoveAllLongEvent(nil)\n");
  // Story has no long-press control, yet AddLongClick with a nil function is meant to pass
  // quietly, unlike the same call with a real function above. The table and the listener count
  // confirm that the nil calls on Ok left nothing behind.
  EXPECT_EQ(Eval("next(behaviour.buttons)"), "nil");
  EXPECT_EQ(Child("Ok")->GetComponent<Button>()->onClick.ListenerCount(), 0u);
}

// Uses the control's interval of 0.1 from the panel and frames of 0.04 s, so the interval never
// falls exactly on a frame and the tick frames are unambiguous.
TEST_F(LuaBehaviourTest, LongPressTicksWhileHeldAndPressReportsDownThenUp) {
  Run("hold = child('Hold')\n"
      "behaviour:AddLongClick(hold, function(go) note('tick') end)\n"
      "behaviour:AddPress(hold, function(go, down) note(go.name .. '=' .. tostring(down)) end)\n");
  // A short tap: one tick at the press.
  At(hold, true);
  At(hold, false);
  // The press is reported before the first tick of the same hold, and the release comes last.
  EXPECT_EQ(Log(), "Hold=true tick Hold=false");

  // Held for 0.4 s at 0.04 s a frame with an interval of 0.1: ticks when more than 0.1 s passed.
  Run("log = {}");
  At(hold, true, 0.04);
  auto* lb = Child("Hold")->GetComponent<FrameWorkUI::OnLongButton>();
  EXPECT_TRUE(lb->isPointDown);
  std::vector<int> ticksAfter;
  for (int i = 0; i < 10; ++i) {
    At(hold, std::nullopt, 0.04);
    // Counts the log entries after each frame, which pins down the frame of every tick and not
    // just their total.
    ticksAfter.push_back(std::stoi(Eval("#log")));
  }
  // press + first tick = 2 entries; a new tick on frames 3, 6 and 9 (0.12 s after the last).
  EXPECT_EQ(ticksAfter, (std::vector<int>{2, 2, 3, 3, 3, 4, 4, 4, 5, 5}));
  // The last tick came on frame 9, at 0.36 s. The release at 0.44 s is only 0.08 s later, below
  // the interval, so it adds no further tick.
  At(hold, false, 0.04);
  EXPECT_FALSE(lb->isPointDown);
  EXPECT_FALSE(lb->IsDragging());
  // One tick at the press and three from the ten held frames make four.
  EXPECT_EQ(Log(), "Hold=true tick tick tick tick Hold=false");

  // The scripts see the control's fields and events; RemoveAllLongEvent takes all three.
  EXPECT_EQ(Eval("hold:GetComponent('OnLongButton').interval"), "0.10000000149012");
  EXPECT_EQ(Eval("hold:GetComponent('OnLongButton').onLongPressEvent:Count()"), "1");
  Run("behaviour:RemoveAllLongEvent(hold) log = {}");
  Click(hold);
  EXPECT_EQ(Log(), "");
  // The counts are unsigned, so a sum of zero means that each of the three events is empty.
  EXPECT_EQ(lb->m_OnPressDown.ListenerCount() + lb->m_OnPressUp.ListenerCount() + lb->m_OnLongpress.ListenerCount(), 0u);
}

TEST_F(LuaBehaviourTest, LeavingTheControlStopsTheTicks) {
  Run("behaviour:AddLongClick(child('Hold'), function() note('tick') end)");
  At(hold, true, 0.04);
  At({400, 50}, std::nullopt, 0.04);  // off the control while still pressed: pointer exit
  // Ten more frames of 0.04 s give 0.4 s, time for several ticks at an interval of 0.1 if the exit
  // had not stopped them. Only the one from the press remains in the log.
  for (int i = 0; i < 10; ++i) At({400, 50}, std::nullopt, 0.04);
  EXPECT_EQ(Log(), "tick");
  At({400, 50}, false);
}

// AddTextWriterFinish replaces the earlier handler, unlike AddClick, which adds to it; 'first
// finish' must therefore never show up.
TEST_F(LuaBehaviourTest, ToggleHandlersGetTheNewStateAndTheTypewriterFinishIsReplaced) {
  Run("behaviour:AddValueChanged(child('Sound'), function(go, on) note(go.name .. '=' .. tostring(on)) end)\n"
      "story = child('Story')\n"
      "behaviour:AddTextWriterFinish(story, function(go) note('first finish') end)\n"
      "behaviour:AddTextWriterFinish(story, function(go) note('finished ' .. go.name) end)\n");
  Click(sound);
  Click(sound);
  // The toggle starts switched on, so the first click reports false and the second true.
  EXPECT_EQ(Log(), "Sound=false Sound=true");
  Run("log = {}");
  auto* writer = Child("Story")->GetComponent<TypeTextWriter>();
  writer->StartEffect("abc");  // 10 characters a second: 0.3 s, then one more frame
  // Three steps reach 0.375 s, past the 0.3 s the text needs, but nothing is reported yet. The
  // fourth step shows the full text still without a report, and the fifth runs the handler. 0.125
  // is exact in binary, so the sums carry no rounding error.
  for (int i = 0; i < 3; ++i) eng.Step(0.125);
  EXPECT_EQ(Log(), "");
  eng.Step(0.125);
  EXPECT_EQ(Child("Story")->GetComponent<Text>()->text(), "abc");
  EXPECT_EQ(Log(), "");
  eng.Step(0.125);
  EXPECT_EQ(Log(), "finished Story");
}

// A second AddDragEvent replaces the first, so 'replaced' must not appear in the log. The item's
// component handles the drag itself and also forwards it, which is why both the notes and the
// list's content position are checked.
TEST_F(LuaBehaviourTest, DragsReachTheListenerAndTheEnclosingScrollView) {
  Run("item = child('List/Content/Item')\n"
      "names = {[LuaFramework.DragState.Start] = 'start', [LuaFramework.DragState.DragMoving] = 'move',\n"
      "         [LuaFramework.DragState.End] = 'end'}\n"
      "behaviour:AddDragEvent(item, function() note('replaced') end)\n"
      "behaviour:AddDragEvent(item, function(go, state, e) note(names[state] .. ':' .. go.name .. ':' .. e.pointerId) end)\n");
  auto* drag = Child("List/Content/Item")->GetComponent<LuaFramework::OnDragEvent>();
  auto* scroll = Child("List")->GetComponent<ScrollRect>();
  EXPECT_EQ(drag->scrollView.get(), scroll) << "found on the way up";
  EXPECT_TRUE(drag->mAutoFind);
  RectTransform* content = Child("List/Content")->rectTransform();
  const float y0 = content->anchoredPosition.y;

  // The press alone starts no drag; the move of 20 that follows does.
  At(item, true);
  At(item + Vector2(0, 20));
  At(item + Vector2(0, 40));
  // The pointer ends 40 above the press but the drag began at 20, so the content moves 40 - 20 =
  // 20. Inertia is off in the panel, so nothing coasts on after a move.
  const float moved = content->anchoredPosition.y - y0;
  // The list follows from where the drag began (past the threshold, at +20).
  EXPECT_NEAR(moved, 20, 0.5f) << "the list scrolls with the item's drag";
  // Off every UI element: the listener still hears the moves, the list no longer follows.
  At({750, 40});
  At({760, 30});
  // Compared with the earlier shift and not with zero: the content stays where it was when the
  // pointer left the list.
  EXPECT_NEAR(content->anchoredPosition.y - y0, moved, 0.01f);
  At({760, 30}, false);
  EXPECT_FALSE(scroll->dragging()) << "the end of the drag reached the list";
  EXPECT_EQ(Log(), "start:Item:-1 move:Item:-1 move:Item:-1 move:Item:-1 move:Item:-1 end:Item:-1");
}

// The finger's id decides, not the number of touches: finger 1 is ignored even though it is the
// only one on the screen.
TEST_F(LuaBehaviourTest, ASecondFingerDragsNothing) {
  Run("behaviour:AddDragEvent(child('List/Content/Item'), function(go, state) note('drag') end)");
  RectTransform* content = Child("List/Content")->rectTransform();
  const float y0 = content->anchoredPosition.y;
  Touch(1, item, TouchPhase::Began);
  Touch(1, item + Vector2(0, 30), TouchPhase::Moved);
  Touch(1, item + Vector2(0, 60), TouchPhase::Moved);
  Touch(1, item + Vector2(0, 60), TouchPhase::Ended);
  Input::SetTouches({});
  Frame();
  EXPECT_EQ(Log(), "");
  // Exact equality is right here, because content that was never dragged keeps the very same
  // value.
  EXPECT_EQ(content->anchoredPosition.y, y0);
  // The first finger drags as the mouse does.
  Touch(0, item, TouchPhase::Began);
  // The drag begins at +15, so the later move to +30 scrolls the content by 15.
  Touch(0, item + Vector2(0, 15), TouchPhase::Moved);
  Touch(0, item + Vector2(0, 30), TouchPhase::Moved);
  Touch(0, item + Vector2(0, 30), TouchPhase::Ended);
  Input::SetTouches({});
  Frame();
  // The handler notes every state alike, so the four entries include the start and the end of the
  // drag.
  EXPECT_EQ(Log(), "drag drag drag drag");
  EXPECT_NEAR(content->anchoredPosition.y - y0, 15, 0.5f);
}

// The look-up happens on enabling. Each half therefore disables the component, changes its
// surroundings or fields, and enables it again to see what was picked up.
TEST_F(LuaBehaviourTest, TheScrollViewSettingMovesFromItsOldNameAndAMissingOneIsLookedUpAgain) {
  ScrollRect* list = Child("List")->GetComponent<ScrollRect>();
  // Outside any list: nothing found; moved into one while disabled, found when enabled again.
  auto loose = InstantiateTree(nlohmann::json::parse(
      R"({"name": "Loose", "rect": {"sizeDelta": [50, 50]}, "components": [{"type": "Image"}, {"type": "OnDragEvent"}]})"),
      canvasObject.get());
  Frame();
  auto* drag = loose->GetComponent<LuaFramework::OnDragEvent>();
  // The frame above has already started the component, so the later enabling exercises the
  // repeated look-up and not the first start.
  EXPECT_TRUE(drag->mStarted);
  EXPECT_FALSE(drag->scrollView);
  drag->SetEnabled(false);
  loose->SetParent(Child("List/Content"), false);
  drag->SetEnabled(true);
  EXPECT_EQ(drag->scrollView.get(), list);
  EXPECT_EQ(drag->mScroll.get(), list);
  EXPECT_TRUE(drag->mAutoFind);

  // Set by hand under its older name: moved into scrollView; the one in use stays until a look-up.
  auto other = InstantiateTree(nlohmann::json::parse(
      R"({"name": "Other", "rect": {"sizeDelta": [100, 100]}, "components": [{"type": "Image"}, {"type": "ScrollRect"}]})"),
      canvasObject.get());
  auto* itemDrag = Child("List/Content/Item")->GetComponent<LuaFramework::OnDragEvent>();
  // Disabled while the fields change, so that enabling sees the empty `scrollView`, the cleared
  // flag and the older field together.
  itemDrag->SetEnabled(false);
  itemDrag->scrollView = {};
  itemDrag->mAutoFind = false;
  itemDrag->draggablePanel = Ref<ScrollRect>(other->GetComponent<ScrollRect>());
  itemDrag->SetEnabled(true);
  EXPECT_EQ(itemDrag->scrollView.get(), other->GetComponent<ScrollRect>());
  EXPECT_FALSE(itemDrag->draggablePanel);
  // `scrollView` is the setting and `mScroll` the list in use; they differ here, as filling the
  // setting from the older field did not change the one in use.
  EXPECT_EQ(itemDrag->mScroll.get(), list);
  // `other` sits directly on the canvas, outside the panel, so TearDown's destruction of the panel
  // would not reach it. `loose` was moved into the panel's list and goes with it.
  DestroyImmediate(other.get());
}

// The field `isDragging` is checked during the drag and the method IsDragging() after the release;
// the method keeps its answer until a later press and release without movement.
TEST_F(LuaBehaviourTest, ALongButtonThatIsDraggedSaysSoOnRelease) {
  auto* lb = Child("List/Content/Item")->AddComponent<FrameWorkUI::OnLongButton>();
  Run("behaviour:AddPress(child('List/Content/Item'), function(go, down) note(tostring(down)) end)");
  At(item, true);
  At(item + Vector2(0, 20));
  EXPECT_TRUE(lb->isDragging) << "the drag began";
  At(item + Vector2(0, 20), false);
  EXPECT_TRUE(lb->IsDragging()) << "the release reports the drag";
  EXPECT_FALSE(lb->isPointDown);
  // The drag began at this last position, so the list has not scrolled and the item is still under
  // the original point.
  Click(item);
  EXPECT_FALSE(lb->IsDragging());
  EXPECT_EQ(Log(), "true false true false");
}

}  // namespace
