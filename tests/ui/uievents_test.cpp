// Event triggers, the drag agent, the press events and the tutorial's click filters, driven by
// simulated pointer input through the event system under the virtual clock, with Lua handlers.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "engine/core/console.h"
#include "engine/core/input.h"
#include "engine/core/scene_json.h"
#include "engine/lua/state.h"
#include "engine/ui/controls.h"
#include "engine/ui/ui_fixture.h"
#include "lua/LuaManager.h"
#include "ui/events/DragAgent.h"
#include "ui/events/GuideEventFilter.h"
#include "ui/events/RaycasterFilerGuide.h"
#include "ui/events/UIEvent.h"
#include "ui/events/UIEventTrigger.h"
#include "ui/events/UiEventsComponents.h"

namespace LuaFramework {
// SetUp calls this before state.InstallBindings(), so the bindings are linked in first and then
// installed into the test's Lua state.
void LinkAllLuaBindings();
}

namespace {

using namespace engine;

// Node positions are offsets from the screen centre at {400, 300}, so an object placed at {-200,
// 0} is clicked at {200, 300}, and one of 100 by 100 at {0, 0} covers x 350 to 450 and y 250 to
// 350. Input set by a test takes effect only when Frame() runs.
class UiEventsTest : public engine::testing::UiFixture {
 protected:
  // The base fixture goes first because the rest builds on its scene. Input is process-wide state,
  // so it is reset here and again in TearDown to keep a held button or finger out of the next
  // test.
  void SetUp() override {
    UiFixture::SetUp();
    Input::Reset();
    RegisterUiEventsComponents();
    LuaFramework::LinkAllLuaBindings();
    state.InstallBindings();
    // Sorts console lines by type; whatever is neither Log nor Warning lands in errors. The lambda
    // captures this, so it has to be removed before the fixture goes away.
    listener = Console::AddListener([this](std::string_view m, std::string_view, LogType t) {
      (t == LogType::Log ? logs : t == LogType::Warning ? warnings : errors).emplace_back(m);
    });
  }
  // The listener is removed first, so messages printed while the scene is torn down are not
  // recorded. The Lua state is a member and therefore still alive while the base fixture's
  // TearDown runs.
  void TearDown() override {
    Console::RemoveListener(listener);
    Input::Reset();
    UiFixture::TearDown();
  }

  // A clickable element: an image (the raycast target) and a button counting its clicks.
  Button* Clickable(const std::string& name, Vector2 size, Vector2 pos, SceneObject* parent = nullptr) {
    auto* o = Node(name, parent, size, pos);
    o->AddComponent<Image>();
    auto* b = o->AddComponent<Button>();
    // The name is captured by value because the listener outlives this call. The clicks vector
    // keeps the order across all buttons, so a test can check who was clicked and in which
    // sequence.
    b->onClick.AddListener([this, name] { clicks.push_back(name); });
    return b;
  }
  // EventTrigger is added before UIEventTrigger, whose trigger field the tests then use to look at
  // the registered entries. No Image is added here, unlike in Clickable.
  UIEventTrigger* TriggerObject(const std::string& name, Vector2 pos) {
    auto* o = Node(name, nullptr, {100, 100}, pos);
    o->AddComponent<EventTrigger>();
    return o->AddComponent<UIEventTrigger>();
  }
  // A click as a mouse gives it: press and release over one point in one frame.
  void Click(Vector2 p) {
    // This first frame only moves the pointer, so the hover is settled before the button changes.
    Input::SetMousePosition(p);
    Frame();
    // Both edges are set before a single Frame, so the event system has to deliver press and
    // release from the same frame.
    Input::SetMouseButton(0, true);
    Input::SetMouseButton(0, false);
    Frame();
  }
  // The id given here comes back as pointerId in the handlers, which lets a test tell the fingers
  // apart.
  static Touch Finger(int id, Vector2 p, TouchPhase ph) {
    Touch t;
    t.fingerId = id;
    t.position = p;
    t.phase = ph;
    return t;
  }
  // lua_tonumber gives 0 for nil, so a misspelt global reads as 0 too. The pop keeps the Lua stack
  // balanced.
  double Number(const char* global) {
    lua_getglobal(state.L(), global);
    double v = lua_tonumber(state.L(), -1);
    lua_pop(state.L(), 1);
    return v;
  }
  // Numbers pass lua_isstring as well and are converted; other types read as "<nil>". The text is
  // copied into v before the pop, because Lua guarantees the pointer only while the value is on
  // the stack.
  std::string String(const char* global) {
    lua_getglobal(state.L(), global);
    std::string v = lua_isstring(state.L(), -1) ? lua_tostring(state.L(), -1) : "<nil>";
    lua_pop(state.L(), 1);
    return v;
  }
  // Counts lines that contain the text, not occurrences, so any prefix or traceback around a
  // message does not matter.
  int Count(const std::vector<std::string>& lines, std::string_view text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  // Declared first, so it is destroyed after the other members.
  lua::State state;
  // The id AddListener returned, kept to remove the same listener in TearDown.
  int listener = 0;
  std::vector<std::string> logs, warnings, errors, clicks;
};

// ---- UIEventTrigger

TEST_F(UiEventsTest, TriggerRegistersEachFunctionOncePerEventAndPassesThePointerEvent) {
  auto* t = TriggerObject("Hit", {0, 0});
  // Four registrations: f twice for the click (by enum name and as the number 4), f once for the
  // down event, and a separate function for the click.
  state.DoString(R"(
    calls = ''
    function setup(t)
      local f = function(e) calls = calls .. 'f' .. e.pointerId .. ';' end
      t:AddListener(EventTriggerType.PointerClick, f)
      t:AddListener(4, f)                              -- the same function again
      t:AddListener(EventTriggerType.PointerDown, f)   -- and on another event
      t:AddListener(4, function(e) calls = calls .. 'g' .. math.floor(e.position.x) .. ';' end)
    end
  )");
  state.Call("setup", t);
  // Duplicates are judged per event: the second f for the click is refused with one error, while f
  // for the down event is accepted.
  EXPECT_EQ(Count(errors, "LuaFunction allready exist!"), 1);
  // One entry per event, not per function: the click entry holds two functions, the down entry
  // one.
  EXPECT_EQ(t->trigger->triggers.size(), 2u);
  Frame();
  // The x of 410 is off centre, so the g410 below can only come from the event's own position.
  Click({410, 300});
  // The mouse's left button arrives with pointerId -1. The first "f-1;" is the press; the second,
  // followed by "g410;", is the click, with its functions called in the order they were added.
  EXPECT_EQ(String("calls"), "f-1;f-1;g410;") << "down once, click once per function";
}

// SetListener has to drop all earlier functions of the event, here a, b and c, and leave just d.
TEST_F(UiEventsTest, SetListenerReplacesAndRemoveListenerReportsWhatIsMissing) {
  auto* t = TriggerObject("Hit", {0, 0});
  // The four functions are globals so that setup and remove use the same function values; removal
  // goes by identity, and a new closure with the same body would not match.
  state.DoString(R"(
    calls = ''
    local function mk(tag) return function() calls = calls .. tag end end
    a, b, c, d = mk('a'), mk('b'), mk('c'), mk('d')
    function setup(t)
      t:AddListener(4, a) t:AddListener(4, b) t:AddListener(4, c)
      t:SetListener(4, d)
    end
    function remove(t)
      t:RemoveListener(7, d)   -- no entry for scroll
      t:RemoveListener(4, a)   -- replaced by SetListener
      t:RemoveListener(4, d)
    end
  )");
  state.Call("setup", t);
  Frame();
  Click({400, 300});
  EXPECT_EQ(String("calls"), "d");
  // The list holds entries by their base type. The cast reaches dictFunc, which has to stay in
  // step with callback: after the replacement each holds exactly one function.
  auto* entry = dynamic_cast<UIEventTrigger::TriggerEntry*>(t->trigger->triggers.at(0).get());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->dictFunc.size(), 1u);
  EXPECT_EQ(entry->callback.ListenerCount(), 1u);

  state.Call("remove", t);
  // The two failures are told apart: event 7 has no entry at all, while the click entry exists but
  // no longer knows function a. Removing d succeeds and adds no error.
  EXPECT_EQ(Count(errors, "UIEventTrigger, Entry not exist!"), 1);
  EXPECT_EQ(Count(errors, "LuaFunction not exist!"), 1);
  Click({400, 300});
  EXPECT_EQ(String("calls"), "d") << "removed: not called again";
}

// The entries must go both on request and when the component that made them is destroyed, since
// the EventTrigger itself lives on.
TEST_F(UiEventsTest, RemovingAllListenersOrDestroyingTheTriggerEmptiesTheEntries) {
  auto* t = TriggerObject("Hit", {0, 0});
  // The handlers add 1 and 10, so a wrong total would show which of them survived.
  state.DoString(R"(
    n = 0
    function setup(t) t:AddListener(2, function() n = n + 1 end) t:AddListener(4, function() n = n + 10 end) end
  )");
  state.Call("setup", t);
  t->RemoveAllListeners();
  EXPECT_TRUE(t->trigger->triggers.empty());
  Frame();
  Click({400, 300});
  EXPECT_EQ(Number("n"), 0);

  // Registers again after the removal, which gives the destroy step below entries to clean up.
  state.Call("setup", t);
  // Taken before the destruction, as t must not be used afterwards. Only the UIEventTrigger
  // component is destroyed; the EventTrigger on the same object stays and can be inspected.
  EventTrigger* trigger = t->trigger.get();
  DestroyImmediate(t);
  EXPECT_TRUE(trigger->triggers.empty());
  Click({400, 300});
  EXPECT_EQ(Number("n"), 0);
}

// These cases raise an error in the calling script, unlike the duplicate and missing functions
// above, which are only logged.
TEST_F(UiEventsTest, ForeignEntriesAndAMissingEventTriggerAreErrorsToTheCaller) {
  auto* t = TriggerObject("Hit", {0, 0});
  t->trigger->AddListener(EventTriggerType::PointerClick, [](BaseEventData&) {});  // a plain entry
  // This object gets no EventTrigger, so there is nothing to register with.
  auto* bare = Node("Bare", nullptr, {10, 10})->AddComponent<UIEventTrigger>();
  // The extra parentheses around pcall cut its results down to the first, so Call<bool> sees the
  // status alone and not the error message.
  state.DoString(R"(
    f = function() end
    function try(t, op, evt) return (pcall(function() t[op](t, evt, f) end)) end
    function tryAll(t) return (pcall(function() t:RemoveAllListeners() end)) end
  )");
  // All three operations meet the click entry made by the plain AddListener above, which is not a
  // TriggerEntry and has no function table to work on.
  EXPECT_FALSE(state.Call<bool>("try", t, "AddListener", 4));
  EXPECT_FALSE(state.Call<bool>("try", t, "SetListener", 4));
  EXPECT_FALSE(state.Call<bool>("try", t, "RemoveListener", 4));
  EXPECT_FALSE(state.Call<bool>("tryAll", t));
  EXPECT_EQ(t->trigger->triggers.size(), 1u) << "a failed RemoveAllListeners leaves the entries";
  EXPECT_TRUE(state.Call<bool>("try", t, "AddListener", 2)) << "other events are unaffected";
  EXPECT_FALSE(state.Call<bool>("try", bare, "AddListener", 4));
  EXPECT_FALSE(state.Call<bool>("try", t, "AddListener", 17)) << "no such event type";
}

// Covers two ways a handler can upset the dispatch: raising an error, after which the next
// listener still runs, and destroying its own object, after which it must not.
TEST_F(UiEventsTest, AFailingOrSelfDestroyingLuaHandlerEndsOnlyItself) {
  auto* t = TriggerObject("Hit", {-200, 0});
  auto* doomed = TriggerObject("Doomed", {200, 0});
  // The third handler destroys the object whose listeners are being called at that moment; 'y' is
  // registered behind it to show whether the call list is carried on.
  state.DoString(R"(
    calls = ''
    function setup(t, doomed)
      t:AddListener(4, function() calls = calls .. 'a' error('boom') end)
      t:AddListener(4, function() calls = calls .. 'b' end)
      doomed:AddListener(4, function() calls = calls .. 'x' Object.DestroyImmediate(doomed.sceneObject) end)
      doomed:AddListener(4, function() calls = calls .. 'y' end)
    end
  )");
  state.Call("setup", t, doomed);
  Frame();
  // The working trigger is hit at x 200, the doomed one at x 600.
  Click({200, 300});
  EXPECT_EQ(String("calls"), "ab");
  EXPECT_EQ(Count(errors, "boom"), 1);
  Click({600, 300});
  EXPECT_EQ(String("calls"), "abx") << "the listeners of a destroyed trigger stop";
  Click({200, 300});
  EXPECT_EQ(String("calls"), "abxab") << "dispatch goes on as before";
}

// Repeats one fixed pointer path once per event type, so that the object disappears at a different
// moment of the press each time.
TEST_F(UiEventsTest, HandlersMayDestroyTheirObjectAtAnyStepOfAPress) {
  // Each step of a press and a drag out of the object, destroyed there by its own listener.
  for (int evt : {0, 1, 2, 3, 12, 13, 5, 14}) {
    // Built anew in each pass, since Doomed does not survive the previous one.
    auto* t = TriggerObject("Doomed", {0, 0});
    auto* other = TriggerObject("Other", {200, 0});
    state.DoString(R"(
      calls = ''
      function setup(t, other, evt)
        t:AddListener(evt, function() calls = calls .. evt Object.DestroyImmediate(t.sceneObject) end)
        other:AddListener(4, function() calls = calls .. 'other' end)
      end
    )");
    state.Call("setup", t, other, evt);
    Frame();
    Input::SetMousePosition({400, 300});
    Frame();
    // Press and release fall in separate frames here, unlike in Click, so moves can come between
    // them.
    Input::SetMouseButton(0, true);
    Frame();
    // A move of 50 passes the drag threshold, so a drag starts while the pointer is still at the
    // object's right edge.
    Input::SetMousePosition({450, 300});
    Frame();
    // The edge is at x 450, so 470 takes the pointer out of the object while the button is still
    // held.
    Input::SetMousePosition({470, 300});
    Frame();
    Input::SetMouseButton(0, false);
    Frame();
    // Exactly one number means the handler ran once and no later step called into the destroyed
    // object.
    EXPECT_EQ(String("calls"), std::to_string(evt)) << "event " << evt;
    // A normal click on the other object shows that no state of the broken-off press is left
    // behind.
    Click({600, 300});
    EXPECT_EQ(String("calls"), std::to_string(evt) + "other") << "event " << evt;
    DestroyImmediate(other->sceneObject());
  }
}

// ---- UIEvent

TEST_F(UiEventsTest, PressEventsFireOnDownAndUpOnly) {
  auto* o = Node("Press", nullptr, {100, 100});
  o->AddComponent<Image>();
  auto* e = o->AddComponent<UIEvent>();
  // The failing listener sits between two others, so "down2;" proves that the event goes on past
  // an error.
  state.DoString(R"(
    calls = ''
    function setup(e)
      e.onPressDown:AddListener(function() calls = calls .. 'down;' end)
      e.onPressDown:AddListener(function() error('bad listener') end)
      e.onPressDown:AddListener(function() calls = calls .. 'down2;' end)
      e.onPressUp:AddListener(function() calls = calls .. 'up;' end)
    end
  )");
  state.Call("setup", e);
  Frame();
  Input::SetMousePosition({400, 300});
  Frame();
  Input::SetMouseButton(0, true);
  Frame();
  // Nothing from onPressUp yet, as the button is still held.
  EXPECT_EQ(String("calls"), "down;down2;");
  Input::SetMousePosition({700, 500});  // released elsewhere: up, no click, an exit
  Frame();
  // The up event goes to the object that took the press, not to what lies under the pointer at
  // release.
  Input::SetMouseButton(0, false);
  Frame();
  EXPECT_EQ(String("calls"), "down;down2;up;");
  EXPECT_EQ(Count(errors, "bad listener"), 1);
}

// ---- DragAgent

TEST_F(UiEventsTest, DragAgentRelaysBeginDragEndAndDropToScripts) {
  auto* src = Node("Source", nullptr, {100, 100}, {-200, 0});
  src->AddComponent<Image>();
  auto* from = src->AddComponent<DragAgent>();
  auto* dst = Node("Sink", nullptr, {100, 100}, {200, 0});
  dst->AddComponent<Image>();
  auto* to = dst->AddComponent<DragAgent>();
  // drag is a global so that stop can later remove the same function. The failing listener is
  // added before it, so each recorded drag also shows that the error did not end the event.
  state.DoString(R"(
    seen = ''
    local function log(tag) return function(e) seen = seen .. tag .. math.floor(e.position.x) .. ';' end end
    function setup(from, to)
      from.onBeginDragHandler:AddListener(log('begin'))
      drag = log('drag')
      from.onDragHandler:AddListener(function() error('drag listener') end)
      from.onDragHandler:AddListener(drag)
      from.onEndDragHandler:AddListener(log('end'))
      to.onDropHandle:AddListener(log('drop'))
    end
    function stop(from) from.onDragHandler:RemoveListener(drag) end
  )");
  state.Call("setup", from, to);
  Frame();
  Input::SetMousePosition({200, 300});
  Frame();
  Input::SetMouseButton(0, true);
  Frame();
  Input::SetMousePosition({205, 300});  // below the drag threshold
  Frame();
  // Five units of movement must not even produce a begin.
  EXPECT_EQ(String("seen"), "");
  Input::SetMousePosition({400, 300});
  Frame();
  Input::SetMousePosition({600, 300});
  Frame();
  Input::SetMouseButton(0, false);
  Frame();
  // At 400 the threshold is passed, giving begin and the first drag in one frame; 600 gives the
  // second drag. On release the drop reaches the sink before the source gets its end.
  EXPECT_EQ(String("seen"), "begin400;drag400;drag600;drop600;end600;");
  EXPECT_EQ(Count(errors, "drag listener"), 2) << "the failing listener ends only itself";

  // Only the failing listener is left on onDragHandler, so the next drag records its begin and
  // nothing else.
  state.Call("stop", from);
  state.DoString("seen = ''");
  Input::SetMousePosition({200, 300});
  Input::SetMouseButton(0, true);
  Frame();
  Input::SetMousePosition({300, 300});
  Frame();
  // The button is still held when the test ends; Input::Reset in TearDown clears it.
  EXPECT_EQ(String("seen"), "begin300;");
}

// The agent belongs to the first finger from its press to its release; whatever a second finger
// does on it meanwhile must not show up.
TEST_F(UiEventsTest, ASecondFingerNeverReachesTheAgentTheFirstHolds) {
  auto* o = Node("Agent", nullptr, {400, 400});
  o->AddComponent<Image>();
  auto* agent = o->AddComponent<DragAgent>();
  // The handlers refer to this local vector, so the drag has to be over before the test returns.
  std::vector<std::string> seen;
  auto rec = [&seen](const char* what) {
    return [&seen, what](PointerEventData& d) { seen.push_back(std::string(what) + std::to_string(d.pointerId)); };
  };
  agent->onBeginDragHandler.AddListener(rec("begin"));
  agent->onDragHandler.AddListener(rec("drag"));
  agent->onEndDragHandler.AddListener(rec("end"));
  agent->onDropHandle.AddListener(rec("drop"));
  Frame();
  Input::SetTouches({Finger(0, {400, 300}, TouchPhase::Began)});
  Frame();
  // Finger 0 moves 40, which gives begin0 and the first drag0, while finger 1 presses the same
  // object.
  Input::SetTouches({Finger(0, {400, 340}, TouchPhase::Moved), Finger(1, {450, 300}, TouchPhase::Began)});
  Frame();
  // Finger 0 moves on, the second drag0. Finger 1 moves 60, enough for a drag of its own, and must
  // be ignored.
  Input::SetTouches({Finger(0, {400, 380}, TouchPhase::Moved), Finger(1, {450, 360}, TouchPhase::Moved)});
  Frame();
  Input::SetTouches({Finger(0, {400, 380}, TouchPhase::Stationary), Finger(1, {450, 420}, TouchPhase::Ended)});
  Frame();
  // The agent covers x 200 to 600 and y 100 to 500, so the finger lifts over the agent itself,
  // which is therefore also the drop target.
  Input::SetTouches({Finger(0, {400, 380}, TouchPhase::Ended)});
  Frame();
  EXPECT_EQ(seen, (std::vector<std::string>{"begin0", "drag0", "drag0", "drop0", "end0"}));
}

// ---- GuideEventFilter

class GuideFilterTest : public UiEventsTest {
 protected:
  // Leaves every test with blocking on, Target at x 200 as the event target, Free at x 400 on the
  // free list and Other at x 600 known to nobody.
  void SetUp() override {
    UiEventsTest::SetUp();
    target = Clickable("Target", {100, 100}, {-200, 0});
    freeOne = Clickable("Free", {100, 100}, {0, 0});
    other = Clickable("Other", {100, 100}, {200, 0});
    // The layer covers the screen in front of the buttons.
    auto* layer = Node("Guide", nullptr, {0, 0}, {0, 0}, {0, 0}, {1, 1});
    // The anchors span the whole parent with no extra size, and the node is created last, so the
    // layer lies over all three buttons.
    filter = layer->AddComponent<GuideEventFilter>();
    filter->SetRaycastLocationValid(true);
    filter->SetEventTarget(target->sceneObject());
    filter->SetEventTargetHandler([this] { ++handled; });
    filter->AddIgnoreGameObject(freeOne->sceneObject());
    Frame();
  }
  Button *target = nullptr, *freeOne = nullptr, *other = nullptr;
  GuideEventFilter* filter = nullptr;
  int handled = 0;
};

// With blocking on, the layer catches every click and the filter decides whether to pass it to an
// object beneath.
TEST_F(GuideFilterTest, BlockingModeSwallowsClicksExceptOnFreeObjectsAndTheTarget) {
  Click({100, 100});  // empty area
  Click({600, 300});  // a button that is not free
  EXPECT_TRUE(clicks.empty());
  // One warning for each of the two swallowed clicks.
  EXPECT_EQ(Count(warnings, "====>> GuideEventFilter Target not Found!"), 2);
  Click({400, 300});
  EXPECT_EQ(clicks, (std::vector<std::string>{"Free"}));
  EXPECT_EQ(handled, 0);

  // The handler runs and the click is still passed to the target's own button.
  Click({200, 300});
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(clicks, (std::vector<std::string>{"Free", "Target"}));
  EXPECT_EQ(Count(logs, "====>> Target Handled：Target (SceneObject)"), 1);
  // Only the handler is used up; the target keeps receiving its clicks.
  Click({200, 300});
  EXPECT_EQ(handled, 1) << "the handler is one-shot";
  EXPECT_EQ(clicks, (std::vector<std::string>{"Free", "Target", "Target"}));

  filter->RemoveIgnoreGameObject(freeOne->sceneObject());
  Click({400, 300});
  EXPECT_EQ(clicks.size(), 3u) << "no longer free";
}

TEST_F(GuideFilterTest, AFreeObjectThatDestroysItselfOnItsClickStillEndsTheRouting) {
  auto* behind = Clickable("Behind", {100, 100}, {0, 0});
  behind->sceneObject()->transform()->SetAsFirstSibling();  // drawn first: behind the free button
  filter->AddIgnoreGameObject(behind->sceneObject());
  // Added after the recording listener of Clickable, so "Free" is noted before the button destroys
  // itself.
  freeOne->onClick.AddListener([this] { DestroyImmediate(freeOne->sceneObject()); });
  Frame();
  Click({400, 300});
  // The click counts as delivered although its receiver is gone. Going on to the next free object
  // would add "Behind" here.
  EXPECT_EQ(clicks, (std::vector<std::string>{"Free"}));
  // With the first button gone, the one behind it is now the topmost free object.
  Click({400, 300});
  EXPECT_EQ(clicks, (std::vector<std::string>{"Free", "Behind"}));
}

// With blocking off, the layer reports a hit only inside the target's rectangle, so clicks
// elsewhere go straight to the buttons.
TEST_F(GuideFilterTest, WithBlockingOffOnlyTheTargetRectangleReachesTheFilter) {
  filter->SetRaycastLocationValid(false);
  Click({600, 300});
  EXPECT_EQ(clicks, (std::vector<std::string>{"Other"})) << "the layer does not catch it; the button below does";
  EXPECT_TRUE(warnings.empty()) << "the filter never saw the click";
  Click({200, 300});
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(clicks, (std::vector<std::string>{"Other", "Target"}));
  filter->SetEventTarget(nullptr);
  Click({200, 300});
  EXPECT_EQ(clicks.size(), 3u) << "no target: the layer catches nothing, the button gets it";
}

TEST_F(GuideFilterTest, HitTestFollowsModeAndTarget) {
  // Target covers x 150 to 250, so {251, 300} lies just past its right edge. With blocking on
  // every point is caught, with or without a target; with blocking off and no target none is.
  struct Case {
    bool blocking;
    bool withTarget;
    Vector2 point;
    bool caught;
  } cases[] = {
      {true, true, {100, 100}, true},  {true, false, {100, 100}, true},   {false, true, {200, 300}, true},
      {false, true, {251, 300}, false}, {false, true, {100, 100}, false}, {false, false, {200, 300}, false},
  };
  for (const auto& c : cases) {
    filter->SetRaycastLocationValid(c.blocking);
    filter->SetEventTarget(c.withTarget ? target->sceneObject() : nullptr);
    EXPECT_EQ(filter->IsRaycastLocationValid(c.point), c.caught) << c.blocking << c.withTarget << " at " << c.point.x << "," << c.point.y;
  }
}

// Passing the click on would send it back to the filter, so only the handler may run.
TEST_F(GuideFilterTest, TheFilterAsItsOwnTargetRunsTheHandlerOnly) {
  filter->SetEventTarget(filter->sceneObject());
  Click({600, 300});
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(clicks.empty());
}

TEST_F(GuideFilterTest, AFreeAncestorOfTheFilterDoesNotLoopBackIntoIt) {
  filter->AddIgnoreGameObject(canvasObject.get());  // every hit, the layer itself included, is free
  // The layer is the topmost hit and counts as free through its ancestor; it has to be skipped for
  // the click to reach Other.
  Click({600, 300});
  EXPECT_EQ(clicks, (std::vector<std::string>{"Other"}));
  // Here no button lies beneath the layer, so no further click is recorded.
  Click({100, 100});
  EXPECT_EQ(clicks.size(), 1u);
}

// The script function replaces the C++ handler from SetUp. Its error is logged, and the click
// still reaches the target.
TEST_F(GuideFilterTest, AFailingScriptHandlerStillPassesTheClickOn) {
  state.DoString(R"(
    ran = 0
    function setup(f) f:SetEventTargetHandler(function() ran = ran + 1 error('guide step') end) end
  )");
  state.Call("setup", filter);
  Click({200, 300});
  EXPECT_EQ(Number("ran"), 1);
  EXPECT_EQ(Count(errors, "guide step"), 1);
  EXPECT_EQ(clicks, (std::vector<std::string>{"Target"}));
}

TEST_F(GuideFilterTest, ScriptsSetUpTheStepThroughTheBinding) {
  // Assigning evtTarget overrides the earlier SetEventTarget(free), so the method and the field
  // reach the same value. The second argument of IsRaycastLocationValid may be nil or left out.
  state.DoString(R"(
    done = 0
    function setup(f, target, free)
      f:SetRaycastLocationValid(false)
      f:SetEventTarget(free)
      f.evtTarget = target
      f:AddIgnoreGameObject(free)
      f:AddIgnoreGameObject(free)   -- already there: ignored
      f:AddIgnoreGameObject(nil)    -- missing: ignored
      f:SetEventTargetHandler(function() done = done + 1 end)
      inside = tostring(f:IsRaycastLocationValid(Vector2.New(200, 300), nil))
      outside = tostring(f:IsRaycastLocationValid(Vector2.New(400, 300)))
    end
  )");
  // Drops the entry made by SetUp, so the size below counts only what the script added.
  filter->dictIgnoreGameObject.clear();
  state.Call("setup", filter, target->sceneObject(), freeOne->sceneObject());
  EXPECT_EQ(filter->dictIgnoreGameObject.size(), 1u);
  EXPECT_EQ(String("inside"), "true");
  EXPECT_EQ(String("outside"), "false");
  Click({200, 300});
  EXPECT_EQ(Number("done"), 1);
  EXPECT_EQ(clicks, (std::vector<std::string>{"Target"}));
  // Keeps the component's memory alive past DestroyImmediate, so that its emptied set can still be
  // read.
  auto keep = filter->shared_from_this();
  DestroyImmediate(filter);
  EXPECT_TRUE(filter->dictIgnoreGameObject.empty()) << "destroying the filter empties the free set";
}

// ---- RaycasterFilerGuide

TEST_F(UiEventsTest, MaskHoleLetsTouchesThroughOnlyInsideTheTarget) {
  auto* button = Clickable("Button", {100, 100}, {0, 0});
  // Created after the button and stretched over the screen, so its image takes each touch unless
  // the filter on it declines.
  auto* mask = Node("Mask", nullptr, {0, 0}, {0, 0}, {0, 0}, {1, 1});
  mask->AddComponent<Image>();
  auto* hole = mask->AddComponent<RaycasterFilerGuide>();
  Frame();
  // The button covers x 350 to 450 and y 250 to 350: {445, 345} is just inside a corner, {460,
  // 300} is 10 past the edge. Without a target there is no hole at all.
  struct Case {
    bool withTarget;
    Vector2 point;
    bool buttonClicked;
  } cases[] = {{false, {400, 300}, false}, {true, {400, 300}, true}, {true, {445, 345}, true}, {true, {460, 300}, false}};
  for (const auto& c : cases) {
    hole->SetTargetObj(c.withTarget ? button->sceneObject() : nullptr);
    clicks.clear();
    Click(c.point);
    EXPECT_EQ(!clicks.empty(), c.buttonClicked) << c.withTarget << " at " << c.point.x << "," << c.point.y;
    // The filter's answer is the inverse of a hole: true means the mask takes the touch and the
    // button gets nothing.
    EXPECT_EQ(hole->IsRaycastLocationValid(c.point), !c.buttonClicked);
  }
  hole->SetTargetObj(button->sceneObject());
  hole->SetEnabled(false);
  clicks.clear();
  Click({400, 300});
  EXPECT_TRUE(clicks.empty()) << "a disabled filter makes no hole";
}

// ---- as prefabs name them

TEST_F(UiEventsTest, PrefabsSetTheFiltersTargetsByReference) {
  // The fields name "Hole", a child that appears later in the tree, so references have to be
  // resolved after the nodes exist.
  auto tree = nlohmann::json::parse(R"({"name": "Guide", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
    "components": [
      {"type": "Image"},
      {"type": "RaycasterFilerGuide", "fields": {"objTarget": {"ref": "Hole"}}},
      {"type": "EventTrigger"},
      {"type": "UIEventTrigger"}],
    "children": [
      {"name": "Hole", "rect": {"sizeDelta": [100, 100]}},
      {"name": "Layer", "rect": {"sizeDelta": [10, 10]},
       "components": [{"type": "GuideEventFilter", "fields": {"raycastLocationValid": true, "evtTarget": {"ref": "Hole"}}}]}]})");
  auto guide = InstantiateTree(tree, canvasObject.get());
  SceneObject* hole = guide->transform()->Find("Hole")->sceneObject();
  auto* mask = guide->GetComponent<RaycasterFilerGuide>();
  auto* layer = guide->transform()->Find("Layer")->sceneObject()->GetComponent<GuideEventFilter>();
  auto* trigger = guide->GetComponent<UIEventTrigger>();
  ASSERT_TRUE(mask && layer && trigger);
  EXPECT_EQ(mask->objTarget.get(), hole);
  EXPECT_EQ(layer->evtTarget.get(), hole);
  EXPECT_TRUE(layer->raycastLocationValid);
  EXPECT_EQ(trigger->trigger.get(), guide->GetComponent<EventTrigger>()) << "found once all components exist";
  // The reference must follow the copy: it points to the copy's own Hole, not to the one in the
  // original tree.
  auto copy = Instantiate(*guide, canvasObject.get());
  EXPECT_EQ(copy->GetComponent<RaycasterFilerGuide>()->objTarget.get(), copy->transform()->Find("Hole")->sceneObject());
}

}  // namespace
