// Pointer dispatch through the event system: the event log of pointer scripts, drag thresholds,
// handlers up the parent chain, multi-touch ownership, selection and failing handlers.
#include "engine/ui/event_system.h"

#include "engine/core/console.h"
#include "ui_fixture.h"

namespace {

using namespace engine;
using T = EventTriggerType;

// Records every event it receives, as "Name:type".
class Recorder : public Behaviour,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IInitializePotentialDragHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler,
                 public IDropHandler,
                 public IScrollHandler,
                 public ISelectHandler,
                 public IDeselectHandler {
 public:
  // Shared by the recorders of a test, which puts the events of several objects into one ordered
  // list. Add() dereferences it without a check, so it must be set before the first event arrives.
  std::vector<std::string>* log = nullptr;
  // Optional. It runs after "click" has been logged, so a callback that throws or destroys the
  // object still leaves its entry behind.
  std::function<void(PointerEventData&)> onClick;
  void Add(const char* what) { log->push_back(sceneObject()->Name() + ":" + what); }
  void OnPointerEnter(PointerEventData&) override { Add("enter"); }
  void OnPointerExit(PointerEventData&) override { Add("exit"); }
  void OnPointerDown(PointerEventData&) override { Add("down"); }
  void OnPointerUp(PointerEventData&) override { Add("up"); }
  void OnPointerClick(PointerEventData& d) override {
    Add("click");
    if (onClick) onClick(d);
  }
  void OnInitializePotentialDrag(PointerEventData&) override { Add("init"); }
  void OnBeginDrag(PointerEventData&) override { Add("begin"); }
  void OnDrag(PointerEventData&) override { Add("drag"); }
  void OnEndDrag(PointerEventData&) override { Add("end"); }
  void OnDrop(PointerEventData&) override { Add("drop"); }
  void OnScroll(PointerEventData&) override { Add("scroll"); }
  void OnSelect(BaseEventData&) override { Add("select"); }
  void OnDeselect(BaseEventData&) override { Add("deselect"); }
};

class EventSystemTest : public engine::testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // Input is static state that outlives a test. Without a reset on both sides, a button or touch
    // left down by one test would reach the next.
    Input::Reset();
  }
  void TearDown() override {
    Input::Reset();
    UiFixture::TearDown();
  }
  // Makes an object that can be hit and that logs. The Image gives the raycast something to find
  // and the Recorder receives the events. Positions are offsets from the centre of the 800 x 600
  // screen: size 100 x 100 at (0, 0) covers x 350..450 and y 250..350.
  Recorder* Target(const std::string& name, SceneObject* parent, Vector2 size, Vector2 pos) {
    auto* o = Node(name, parent, size, pos);
    o->AddComponent<Image>();
    auto* r = o->AddComponent<Recorder>();
    r->log = &log;
    return r;
  }
  // Sets the input first and then runs one frame, so move and button change are seen together.
  // Leaving out `down` keeps the button as it was, which is how a move with the button held
  // becomes a drag.
  void Mouse(Vector2 p, std::optional<bool> down = std::nullopt) {
    Input::SetMousePosition(p);
    if (down) Input::SetMouseButton(0, *down);
    Frame();
  }
  // Empties the log as it returns it, so each expectation covers only what happened since the last
  // call.
  std::vector<std::string> Take() {
    auto out = log;
    log.clear();
    return out;
  }
  std::vector<std::string> log;
};

TEST_F(EventSystemTest, ClickDispatchesEnterDownUpClickAndExit) {
  Target("Button", nullptr, {100, 100}, {0, 0});
  Frame();  // laid out once
  Mouse({400, 300});
  EXPECT_EQ(Take(), (std::vector<std::string>{"Button:enter"}));
  // Set directly because Mouse() would run a frame between the two changes. The button is already
  // up when the frame runs, so the press is only seen if the input keeps both edges.
  Input::SetMouseButton(0, true);
  Input::SetMouseButton(0, false);  // pressed and released between two frames
  Frame();
  EXPECT_EQ(Take(), (std::vector<std::string>{"Button:down", "Button:init", "Button:up", "Button:click"}));
  Mouse({10, 10});
  EXPECT_EQ(Take(), (std::vector<std::string>{"Button:exit"}));
  Mouse({400, 300}, true);
  Mouse({10, 10}, false);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Button:enter", "Button:down", "Button:init", "Button:up", "Button:exit"}))
      << "released elsewhere: no click";
}

TEST_F(EventSystemTest, HandlersAreFoundUpTheParentChainAndEnterExitFollowTheHierarchy) {
  auto* panel = Target("Panel", nullptr, {400, 400}, {0, 0});
  auto* leaf = Node("Leaf", panel->sceneObject(), {50, 50}, {0, 0});
  leaf->AddComponent<Image>();  // a graphic without handlers
  auto* sibling = Target("Sibling", panel->sceneObject(), {50, 50}, {100, 0});
  (void)sibling;
  Frame();
  Mouse({400, 300});
  EXPECT_EQ(Take(), (std::vector<std::string>{"Panel:enter"})) << "enter walks up from the hit";
  // Sibling covers x 475..525 inside the panel's 200..600. The pointer goes from one child to
  // another, so their common parent gets neither an exit nor a second enter.
  Mouse({500, 300});
  EXPECT_EQ(Take(), (std::vector<std::string>{"Sibling:enter"})) << "the panel stays entered";
  // Move and press share a frame: the hover change is dispatched first, then the press.
  Mouse({400, 300}, true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Sibling:exit", "Panel:down", "Panel:init"})) << "the leaf's press goes to its parent";
}

TEST_F(EventSystemTest, DragsStartPastTheThresholdAndDropOnWhatIsUnder) {
  auto* source = Target("Source", nullptr, {100, 100}, {-200, 0});
  auto* sink = Target("Sink", nullptr, {100, 100}, {200, 0});
  Frame();
  Mouse({200, 300}, true);
  Take();
  // One jump of 400 pixels passes the threshold at once, so begin and the first drag come in the
  // same frame, after the hover change. On release the source gets up, the sink gets the drop, and
  // end comes last.
  Mouse({600, 300});
  Mouse({600, 300}, false);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Source:exit", "Sink:enter", "Source:begin", "Source:drag", "Source:up", "Sink:drop",
                                              "Source:end"}))
      << "the drag keeps its source while the pointer is over the sink";
  // Both are hidden and the log is emptied, so the threshold part below starts with only Near on
  // screen.
  source->sceneObject()->SetActive(false);
  sink->sceneObject()->SetActive(false);
  Frame();
  Take();
  auto* near = Target("Near", nullptr, {100, 100}, {0, 0});
  Frame();
  Mouse({400, 300}, true);
  Take();
  Mouse({409, 300});
  EXPECT_EQ(Take(), (std::vector<std::string>{})) << "9 pixels stay under the 10-pixel threshold";
  // Exactly 10 pixels from the press at x = 400, so a distance equal to the threshold already
  // starts the drag.
  Mouse({410, 300});
  EXPECT_EQ(Take(), (std::vector<std::string>{"Near:begin", "Near:drag"}));
  Mouse({410, 300}, false);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Near:up", "Near:click", "Near:end"})) << "a drag that ends on its source still clicks";
  (void)near;
}

TEST_F(EventSystemTest, ASecondFingerNeverDragsWhatTheFirstHolds) {
  Target("List", nullptr, {400, 400}, {0, 0});
  Frame();
  auto touch = [](int id, Vector2 p, TouchPhase ph) {
    Touch t;
    t.fingerId = id;
    t.position = p;
    t.phase = ph;
    return t;
  };
  Input::SetTouches({touch(0, {400, 300}, TouchPhase::Began)});
  Frame();
  // The first finger moves 40 pixels and starts its drag while the second lands on the same list.
  // Those events are thrown away below, so the next frame shows plain movement only.
  Input::SetTouches({touch(0, {400, 340}, TouchPhase::Moved), touch(1, {450, 300}, TouchPhase::Began)});
  Frame();
  Take();
  // The second finger has now moved 60 pixels, far past the threshold. A drag of its own would add
  // a begin and a second drag entry.
  Input::SetTouches({touch(0, {400, 380}, TouchPhase::Moved), touch(1, {450, 360}, TouchPhase::Moved)});
  Frame();
  EXPECT_EQ(Take(), (std::vector<std::string>{"List:drag"})) << "only the first finger drags";
  Input::SetTouches({touch(0, {400, 380}, TouchPhase::Ended), touch(1, {450, 360}, TouchPhase::Ended)});
  Frame();
  auto got = Take();
  EXPECT_EQ(std::count(got.begin(), got.end(), "List:end"), 1);
}

TEST_F(EventSystemTest, AFailingOrSelfDestroyingHandlerEndsOnlyItself) {
  auto* a = Target("A", nullptr, {100, 100}, {0, 0});
  // Two recorders on one object share its name, so a click that reaches both is logged twice as
  // "A:click".
  auto* second = a->sceneObject()->AddComponent<Recorder>();
  second->log = &log;
  a->onClick = [](PointerEventData&) { throw std::runtime_error("boom"); };
  std::vector<std::string> errors;
  // Collects only errors, since the exception thrown in the handler is expected to surface as one
  // console error and not to leave Frame().
  int id = Console::AddListener([&](std::string_view m, std::string_view, LogType t) {
    if (t == LogType::Error) errors.emplace_back(m);
  });
  Frame();
  Mouse({400, 300}, true);
  Mouse({400, 300}, false);
  EXPECT_EQ(std::count(log.begin(), log.end(), "A:click"), 2) << "the second handler still runs";
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("boom"), std::string::npos);
  Take();
  // pointerPress is the pressed object itself, so both recorders go away while the click is still
  // being dispatched. The first has already logged its entry; the second must not be called any
  // more.
  a->onClick = [](PointerEventData& d) { DestroyImmediate(d.pointerPress.get()); };
  Mouse({400, 300}, true);
  Mouse({400, 300}, false);
  EXPECT_EQ(std::count(log.begin(), log.end(), "A:click"), 1) << "destroyed by its own click: the rest is skipped";
  // One more frame with the pressed object gone: the event system must cope with a target that no
  // longer exists.
  Frame();
  // The listener refers to the local `errors`, so it is taken off before that vector goes out of
  // scope.
  Console::RemoveListener(id);
}

TEST_F(EventSystemTest, ClickCountScrollAndSelection) {
  auto* t = Target("T", nullptr, {100, 100}, {0, 0});
  Frame();
  for (int i = 0; i < 2; ++i) {
    Mouse({400, 300}, true);
    Mouse({400, 300}, false);
  }
  // Id -1 is the pointer that mouse button 0 drives here. Its data outlives the release, so the
  // count can still be read afterwards.
  EXPECT_EQ(EventSystem::current()->GetPointerData(-1)->clickCount, 2) << "two presses within the multi-click time";
  // A second without a press is longer than the multi-click time, so the next press counts from 1
  // again.
  eng.Step(1.0);
  Mouse({400, 300}, true);
  EXPECT_EQ(EventSystem::current()->GetPointerData(-1)->clickCount, 1);
  Mouse({400, 300}, false);
  Take();
  Input::AddMouseScrollDelta({0, 1});
  Frame();
  EXPECT_EQ(Take(), (std::vector<std::string>{"T:scroll"}));
  // Selection is dispatched inside the call: the log is checked without a frame in between.
  EventSystem::current()->SetSelectedGameObject(t->sceneObject());
  EXPECT_EQ(Take(), (std::vector<std::string>{"T:select"}));
  // Nothing lies under (10, 10). The press clears the selection, and the deselect comes before the
  // exit of the same frame.
  Mouse({10, 10}, true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"T:deselect", "T:exit"})) << "a press elsewhere deselects";
  EXPECT_EQ(EventSystem::current()->currentSelectedGameObject(), nullptr);
  Mouse({10, 10}, false);
}

}  // namespace
