/*
 * Turns each frame's input into events on scene objects. Process handles selection and keys first,
 * then touches or, when there are none, the mouse: it casts a ray into the canvases, and press,
 * hover and drag handling compare the hit with what the pointer's PointerEventData remembers from
 * earlier frames. Delivery goes through ExecuteEvents, which finds the components that implement
 * an event's interface and calls them. Handlers may destroy objects or components, so targets are
 * held or looked up again around the calls.
 */
#include "engine/ui/event_system.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/console.h"
#include "engine/core/engine.h"

namespace engine {

namespace {

// The last system in `enabled` is the current one. The fallback serves scenes without any and is
// tied to the engine whose serial it was made under.
struct Systems {
  std::vector<EventSystem*> enabled;
  std::shared_ptr<EventSystem> fallback;
  uint64_t fallbackEngine = 0;
};

Systems& TheSystems() {
  static Systems s;
  return s;
}

// Calls one handler method; an exception ends that call only.
template <class I, class D>
void Call(Component& c, D& data, void (I::*method)(D&)) {
  // A component without the interface is passed over in silence.
  if (auto* h = dynamic_cast<I*>(&c)) {
    try {
      (h->*method)(data);
    } catch (const std::exception& e) {
      Console::Error(std::string("Exception in a UI event handler on '") + (c.sceneObject() ? c.sceneObject()->Name() : std::string("?")) +
                     "': " + e.what());
    }
  }
}

void Dispatch(Component& c, BaseEventData& data, EventTriggerType type) {
  // Pointer events need pointer data, moves need axis data; anything else gets empty ones.
  auto* pp = dynamic_cast<PointerEventData*>(&data);
  // Gives the handler something to refer to when the data is of another kind; whatever it writes
  // there is lost.
  PointerEventData none;
  auto& p = pp ? *pp : none;
  switch (type) {
    case EventTriggerType::PointerEnter: Call(c, p, &IPointerEnterHandler::OnPointerEnter); break;
    case EventTriggerType::PointerExit: Call(c, p, &IPointerExitHandler::OnPointerExit); break;
    case EventTriggerType::PointerDown: Call(c, p, &IPointerDownHandler::OnPointerDown); break;
    case EventTriggerType::PointerUp: Call(c, p, &IPointerUpHandler::OnPointerUp); break;
    case EventTriggerType::PointerClick: Call(c, p, &IPointerClickHandler::OnPointerClick); break;
    case EventTriggerType::Drag: Call(c, p, &IDragHandler::OnDrag); break;
    case EventTriggerType::Drop: Call(c, p, &IDropHandler::OnDrop); break;
    case EventTriggerType::Scroll: Call(c, p, &IScrollHandler::OnScroll); break;
    case EventTriggerType::InitializePotentialDrag: Call(c, p, &IInitializePotentialDragHandler::OnInitializePotentialDrag); break;
    case EventTriggerType::BeginDrag: Call(c, p, &IBeginDragHandler::OnBeginDrag); break;
    case EventTriggerType::EndDrag: Call(c, p, &IEndDragHandler::OnEndDrag); break;
    case EventTriggerType::UpdateSelected: Call(c, data, &IUpdateSelectedHandler::OnUpdateSelected); break;
    case EventTriggerType::Select: Call(c, data, &ISelectHandler::OnSelect); break;
    case EventTriggerType::Deselect: Call(c, data, &IDeselectHandler::OnDeselect); break;
    case EventTriggerType::Submit: Call(c, data, &ISubmitHandler::OnSubmit); break;
    case EventTriggerType::Cancel: Call(c, data, &ICancelHandler::OnCancel); break;
    case EventTriggerType::Move: {
      auto* a = dynamic_cast<AxisEventData*>(&data);
      AxisEventData still;
      Call(c, a ? *a : still, &IMoveHandler::OnMove);
      break;
    }
  }
}

// Returns the deepest object that is at or above both, or null when either is null or they share
// no ancestor. For Panel/Button/Icon and Panel/Button/Label it is Button.
SceneObject* FindCommonRoot(SceneObject* a, SceneObject* b) {
  for (SceneObject* x = a; x; x = x->parent())
    for (SceneObject* y = b; y; y = y->parent())
      if (x == y) return x;
  return nullptr;
}

}  // namespace

SceneObject* BaseEventData::selectedObject() const {
  // Looked up at the time of the call, so the answer can change while one event is being handled.
  EventSystem* es = EventSystem::current();
  return es ? es->currentSelectedGameObject() : nullptr;
}

// ---- dispatch

std::function<void(SceneObject*, EventTriggerType)>& ExecuteEvents::observer() {
  static std::function<void(SceneObject*, EventTriggerType)> o;
  return o;
}

// Must list the same types as Dispatch: Execute asks here first, so a type missing here is not
// delivered. The const_cast only serves the casts below; nothing is changed through it.
bool ExecuteEvents::CanHandle(const Component& c, EventTriggerType type) {
  auto* comp = const_cast<Component*>(&c);
  switch (type) {
    case EventTriggerType::PointerEnter: return dynamic_cast<IPointerEnterHandler*>(comp);
    case EventTriggerType::PointerExit: return dynamic_cast<IPointerExitHandler*>(comp);
    case EventTriggerType::PointerDown: return dynamic_cast<IPointerDownHandler*>(comp);
    case EventTriggerType::PointerUp: return dynamic_cast<IPointerUpHandler*>(comp);
    case EventTriggerType::PointerClick: return dynamic_cast<IPointerClickHandler*>(comp);
    case EventTriggerType::Drag: return dynamic_cast<IDragHandler*>(comp);
    case EventTriggerType::Drop: return dynamic_cast<IDropHandler*>(comp);
    case EventTriggerType::Scroll: return dynamic_cast<IScrollHandler*>(comp);
    case EventTriggerType::UpdateSelected: return dynamic_cast<IUpdateSelectedHandler*>(comp);
    case EventTriggerType::Select: return dynamic_cast<ISelectHandler*>(comp);
    case EventTriggerType::Deselect: return dynamic_cast<IDeselectHandler*>(comp);
    case EventTriggerType::Move: return dynamic_cast<IMoveHandler*>(comp);
    case EventTriggerType::InitializePotentialDrag: return dynamic_cast<IInitializePotentialDragHandler*>(comp);
    case EventTriggerType::BeginDrag: return dynamic_cast<IBeginDragHandler*>(comp);
    case EventTriggerType::EndDrag: return dynamic_cast<IEndDragHandler*>(comp);
    case EventTriggerType::Submit: return dynamic_cast<ISubmitHandler*>(comp);
    case EventTriggerType::Cancel: return dynamic_cast<ICancelHandler*>(comp);
  }
  return false;
}

// Returns true when at least one active component could take the event, whether or not its handler
// threw or used the event. A null target is allowed and counts as unhandled, which callers rely on
// when a stored reference has gone empty.
bool ExecuteEvents::Execute(SceneObject* target, BaseEventData& data, EventTriggerType type) {
  if (!target || target->IsDestroyed()) return false;
  // Held copies: a handler may add or destroy components (or its object) while we walk.
  std::vector<ComponentPtr> handlers;
  for (auto& c : target->components())
    if (!c->IsDestroyed() && c->isActiveAndEnabled() && CanHandle(*c, type)) handlers.push_back(c);
  if (handlers.empty()) return false;
  // Told once per event and object, before the handlers run, and not at all when there are none.
  if (auto& o = observer()) o(target, type);
  for (auto& c : handlers) {
    // Tested again because a handler earlier in this loop may have destroyed or disabled this one.
    if (c->IsDestroyed() || !c->isActiveAndEnabled()) continue;
    Dispatch(*c, data, type);
  }
  return true;
}

// Starts at `root` itself and climbs, so the nearest handler wins: a press on a button's label
// reaches the button. A destroyed object on the way ends the search.
SceneObject* ExecuteEvents::GetEventHandler(SceneObject* root, EventTriggerType type) {
  for (SceneObject* o = root; o; o = o->parent()) {
    if (o->IsDestroyed()) return nullptr;
    for (auto& c : o->components())
      if (!c->IsDestroyed() && c->isActiveAndEnabled() && CanHandle(*c, type)) return o;
  }
  return nullptr;
}

SceneObject* ExecuteEvents::ExecuteHierarchy(SceneObject* root, BaseEventData& data, EventTriggerType type) {
  SceneObject* h = GetEventHandler(root, type);
  if (!h) return nullptr;
  // Keeps the object's memory valid for the IsDestroyed test after its own handlers have run.
  auto keep = h->shared();
  Execute(h, data, type);
  // A handler that destroyed its own object handled the event, but the object is gone.
  return h->IsDestroyed() ? nullptr : h;
}

// ---- the event system

EventSystem* EventSystem::current() {
  auto& s = TheSystems();
  // The system enabled last wins; when it is disabled, the one before it takes over again.
  if (!s.enabled.empty()) return s.enabled.back();
  Engine* e = Engine::Current();
  uint64_t serial = e ? e->serial() : 0;
  // A new engine gets a new fallback, so selection and pointer state from the previous one do not
  // leak into it. The fallback is not put in `enabled`, so a real system replaces it as soon as
  // one is enabled.
  if (!s.fallback || s.fallbackEngine != serial) {
    s.fallback = std::make_shared<EventSystem>();
    s.fallbackEngine = serial;
  }
  return s.fallback.get();
}

void EventSystem::ProcessCurrent() {
  if (EventSystem* es = current()) es->Process();
}

void EventSystem::OnEnable() {
  CanvasUpdate::Attach();
  TheSystems().enabled.push_back(this);
}

void EventSystem::OnDisable() {
  auto& v = TheSystems().enabled;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void EventSystem::SetSelectedGameObject(SceneObject* go) {
  BaseEventData d;
  SetSelectedGameObject(go, d);
}

void EventSystem::SetSelectedGameObject(SceneObject* go, BaseEventData& data) {
  // A select or deselect handler that selects something else would nest inside this change and
  // leave the two out of step, so it is refused. Selectable::Select checks alreadySelecting
  // beforehand to avoid the message.
  if (selecting_) {
    Console::Error("Attempting to select " + (go ? go->Name() : std::string("nothing")) + " while already selecting an object.");
    return;
  }
  if (go == selected_.get()) return;
  selecting_ = true;
  SceneObject* old = selected_.get();
  // Deselect runs while selected_ still names the old object, and Select runs after it names the
  // new one. Either target may be null, which Execute ignores.
  ExecuteEvents::Execute(old, data, EventTriggerType::Deselect);
  selected_ = go ? Ref<SceneObject>(go) : Ref<SceneObject>();
  ExecuteEvents::Execute(go, data, EventTriggerType::Select);
  selecting_ = false;
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  auto it = pointers_.find(pointerId);
  // A touch's entry is erased when the finger lifts, so a lifted finger is over nothing.
  return it != pointers_.end() && it->second.pointerEnter.get() != nullptr;
}

// The result points into the stored state. Don't keep it across frames, since a touch's entry goes
// away with the finger.
const PointerEventData* EventSystem::GetPointerData(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : &it->second;
}

// Mouse buttons use the ids -1 (left), -2 (right) and -3 (middle), and touches use their finger
// id. Any id other than -2 and -3 counts as the left button, which is why controls that test for
// it also answer to touch.
PointerEventData& EventSystem::Pointer(int id) {
  auto it = pointers_.find(id);
  if (it == pointers_.end()) {
    it = pointers_.emplace(id, PointerEventData{}).first;
    it->second.pointerId = id;
    it->second.button = id == -2 ? PointerEventData::InputButton::Right
                        : id == -3 ? PointerEventData::InputButton::Middle
                                   : PointerEventData::InputButton::Left;
  }
  return it->second;
}

void EventSystem::RaycastAll(const PointerEventData& d, std::vector<RaycastResult>& out) const {
  out.clear();
  const auto& canvases = CanvasUpdate::canvases();
  for (size_t i = 0; i < canvases.size(); ++i) {
    Canvas* c = canvases[i];
    if (!c->isActiveAndEnabled()) continue;
    for (auto& comp : c->sceneObject()->components()) {
      auto* r = dynamic_cast<GraphicRaycaster*>(comp.get());
      if (!r || r->IsDestroyed()) continue;
      size_t first = out.size();
      r->RaycastLaidOut(d.position, out);
      Canvas* root = c->rootCanvas();
      // Hits are ranked by the root canvas's place in the list, so those of a nested canvas sort
      // together with its root's.
      int order = static_cast<int>(std::find(canvases.begin(), canvases.end(), root) - canvases.begin());
      // Only the hits this raycaster just added are stamped.
      for (size_t k = first; k < out.size(); ++k) out[k].canvasOrder = order;
    }
  }
  // Insertion sort: stable like std::stable_sort, without its buffer (hits are few, and this runs
  // every frame).
  for (size_t i = 1; i < out.size(); ++i)
    for (size_t j = i; j > 0 && InFrontOf(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
}

void EventSystem::Raycast(PointerEventData& d) {
  RaycastAll(d, hits_);
  // An empty result replaces the old one when nothing is hit, so the pointer does not stay over
  // its last target.
  d.pointerCurrentRaycast = hits_.empty() ? RaycastResult{} : hits_.front();
}

bool EventSystem::DragOwnedByOther(const PointerEventData& d, SceneObject* drag) const {
  for (auto& [id, p] : pointers_)
    if (id != d.pointerId && drag && p.pointerDrag.get() == drag) return true;
  return false;
}

// Sends exit and enter only to the parts of the two ancestor chains that differ. Going from
// Button/Icon to Button/Label, Icon exits and Label enters, while Button, still under the pointer,
// hears nothing.
void EventSystem::HandlePointerExitAndEnter(PointerEventData& d, SceneObject* newEnter) {
  // Handlers may destroy objects of either chain: both are held before any of them runs.
  SceneObjectPtr enterKeep = newEnter ? newEnter->shared() : nullptr;
  // With no old or no new target, nothing is shared, so everything still in `hovered` exits. This
  // also covers an entered object that was destroyed: its surviving ancestors exit here and the
  // new chain enters from the top.
  if (!newEnter || !d.pointerEnter) {
    // Moved out first, so the list is already empty while the exit handlers run.
    auto hovered = std::move(d.hovered);
    d.hovered.clear();
    for (auto& h : hovered) ExecuteEvents::Execute(h.get(), d, EventTriggerType::PointerExit);
    if (!newEnter) {
      d.pointerEnter = {};
      return;
    }
  }
  if (d.pointerEnter.get() == newEnter && newEnter) return;
  SceneObject* common = FindCommonRoot(d.pointerEnter.get(), newEnter);
  auto chain = [common](SceneObject* from) {
    std::vector<SceneObjectPtr> out;
    for (SceneObject* t = from; t && t != common; t = t->parent()) out.push_back(t->shared());
    return out;
  };
  // Both chains are collected before any handler runs, because a handler may move or destroy
  // objects and change the parents.
  std::vector<SceneObjectPtr> exits = chain(d.pointerEnter.get()), enters = chain(newEnter);
  for (auto& t : exits) {
    ExecuteEvents::Execute(t.get(), d, EventTriggerType::PointerExit);
    // Removed one by one, along with references that have gone empty.
    d.hovered.erase(std::remove_if(d.hovered.begin(), d.hovered.end(), [&](const Ref<SceneObject>& r) { return r.get() == t.get() || !r; }),
                    d.hovered.end());
  }
  d.pointerEnter = Ref<SceneObject>(newEnter);
  for (auto& t : enters) {
    if (t->IsDestroyed()) continue;
    // Recorded before the call, so the enter handler finds its own object in `hovered`.
    d.hovered.emplace_back(t.get());
    ExecuteEvents::Execute(t.get(), d, EventTriggerType::PointerEnter);
  }
}

// Press and release may both be true in one call, for a click shorter than a frame. The press part
// runs first and sets up what the release part reads.
void EventSystem::ProcessPress(PointerEventData& d, bool pressed, bool released) {
  SceneObject* over = d.pointerCurrentRaycast.sceneObject.get();
  // Held through the handlers below, any of which may destroy it.
  SceneObjectPtr overKeep = over ? over->shared() : nullptr;
  if (pressed) {
    d.eligibleForClick = true;
    d.delta = {0, 0};
    d.dragging = false;
    d.useDragThreshold = true;
    d.pressPosition = d.position;
    d.pointerPressRaycast = d.pointerCurrentRaycast;
    d.used = false;
    // A press elsewhere deselects, unless it lands on what is selected.
    if (ExecuteEvents::GetEventHandler(over, EventTriggerType::Select) != selected_.get()) SetSelectedGameObject(nullptr, d);
    // A new touch has not hovered before, so enter events are sent here and come ahead of
    // PointerDown.
    if (d.pointerEnter.get() != over) HandlePointerExitAndEnter(d, over);
    SceneObject* press = ExecuteEvents::GetEventHandler(over, EventTriggerType::PointerDown);
    SceneObjectPtr pressKeep = press ? press->shared() : nullptr;
    if (press) ExecuteEvents::Execute(press, d, EventTriggerType::PointerDown);
    // An object that handles clicks but not presses still becomes the pressed object, or its click
    // could not be matched on release.
    if (!press) press = ExecuteEvents::GetEventHandler(over, EventTriggerType::PointerClick);
    double now = Engine::Current() ? Engine::Current()->time().unscaledTime : 0.0;
    // Counts quick repeated presses on one object. The time is measured from press to press on the
    // unscaled clock, so slowing or pausing the game does not change it.
    if (press && press == d.lastPress.get() && now - d.clickTime < multiClickTime) ++d.clickCount;
    else d.clickCount = 1;
    d.clickTime = now;
    // The press handler may have destroyed its own object; pressKeep is what allows asking.
    if (press && press->IsDestroyed()) press = nullptr;
    d.pointerPress = press ? Ref<SceneObject>(press) : Ref<SceneObject>();
    d.lastPress = d.pointerPress;
    d.rawPointerPress = over ? Ref<SceneObject>(over) : Ref<SceneObject>();
    // May be an ancestor of the pressed object, such as a scrolling area around a button.
    // ProcessDrag settles which of the two gets the gesture.
    SceneObject* drag = ExecuteEvents::GetEventHandler(over, EventTriggerType::Drag);
    // One pointer owns a drag handler until it lets go: a second finger never drags it too.
    if (DragOwnedByOther(d, drag)) drag = nullptr;
    d.pointerDrag = drag ? Ref<SceneObject>(drag) : Ref<SceneObject>();
    // Must come after useDragThreshold was set to true above, as handlers may clear it here;
    // Slider and Scrollbar do so to follow the pointer at once.
    if (drag) ExecuteEvents::Execute(drag, d, EventTriggerType::InitializePotentialDrag);
  }
  if (released) {
    // The release goes to the object that took the press, wherever the pointer is now.
    ExecuteEvents::Execute(d.pointerPress.get(), d, EventTriggerType::PointerUp);
    SceneObject* upHandler = ExecuteEvents::GetEventHandler(over, EventTriggerType::PointerClick);
    // A click needs the release to land on the same handler as the press: pressing a button,
    // sliding off and letting go gives only PointerUp. The reference is read again because the
    // PointerUp handler may have destroyed the object.
    if (d.pointerPress.get() && d.pointerPress.get() == upHandler && d.eligibleForClick)
      ExecuteEvents::Execute(d.pointerPress.get(), d, EventTriggerType::PointerClick);
    else if (d.pointerDrag.get() && d.dragging)
      ExecuteEvents::ExecuteHierarchy(over, d, EventTriggerType::Drop);
    d.eligibleForClick = false;
    d.pointerPress = {};
    d.rawPointerPress = {};
    // EndDrag follows the click or drop, and `dragging` is cleared only afterwards, so its handler
    // still sees it set.
    if (d.pointerDrag.get() && d.dragging) ExecuteEvents::Execute(d.pointerDrag.get(), d, EventTriggerType::EndDrag);
    d.dragging = false;
    d.pointerDrag = {};
  }
}

void EventSystem::ProcessMove(PointerEventData& d) { HandlePointerExitAndEnter(d, d.pointerCurrentRaycast.sceneObject.get()); }

void EventSystem::ProcessDrag(PointerEventData& d) {
  SceneObject* drag = d.pointerDrag.get();
  // Without movement no Drag is sent, even while the button is held.
  if (!drag || !d.IsPointerMoving()) return;
  if (!d.dragging) {
    Vector2 moved = d.position - d.pressPosition;
    float t = static_cast<float>(pixelDragThreshold);
    // Compares squares to spare the root. With a threshold of 10, a move of (6, 8) gives 36 + 64 =
    // 100 and starts the drag.
    if (!d.useDragThreshold || moved.x * moved.x + moved.y * moved.y >= t * t) {
      ExecuteEvents::Execute(drag, d, EventTriggerType::BeginDrag);
      d.dragging = true;
    }
  }
  if (d.dragging) {
    // The drag has gone to another object than the one pressed, so the pressed one is released and
    // loses its click. Dragging a scrolling area by one of its buttons therefore does not press
    // the button.
    if (d.pointerPress.get() != d.pointerDrag.get()) {
      ExecuteEvents::Execute(d.pointerPress.get(), d, EventTriggerType::PointerUp);
      d.eligibleForClick = false;
      d.pointerPress = {};
      d.rawPointerPress = {};
    }
    // Read again rather than using `drag`, which the handlers above may have destroyed.
    ExecuteEvents::Execute(d.pointerDrag.get(), d, EventTriggerType::Drag);
  }
}

void EventSystem::ProcessKeys() {
  // Taken before the selection test, so keys pressed while nothing is selected do not act on a
  // later selection.
  Input::TakeKeyEvents(keys_);
  SceneObject* sel = selected_.get();
  if (!sel) return;
  BaseEventData data;
  ExecuteEvents::Execute(sel, data, EventTriggerType::UpdateSelected);
  // The selected object sees the frame first; by using the event, it keeps submit, cancel and
  // arrow keys from being sent.
  if (data.used || !sendNavigationEvents) return;
  for (const KeyEvent& k : keys_) {
    // Read for each key because the one before may have moved the selection: two Down presses in
    // one frame move two controls down.
    sel = selected_.get();
    if (!sel) return;
    AxisEventData axis;
    switch (k.key) {
      case KeyCode::Return:
      case KeyCode::KeypadEnter: ExecuteEvents::Execute(sel, data, EventTriggerType::Submit); break;
      case KeyCode::Escape: ExecuteEvents::Execute(sel, data, EventTriggerType::Cancel); break;
      case KeyCode::LeftArrow: axis.moveDir = MoveDirection::Left, axis.moveVector = {-1, 0}; break;
      case KeyCode::RightArrow: axis.moveDir = MoveDirection::Right, axis.moveVector = {1, 0}; break;
      case KeyCode::UpArrow: axis.moveDir = MoveDirection::Up, axis.moveVector = {0, 1}; break;
      case KeyCode::DownArrow: axis.moveDir = MoveDirection::Down, axis.moveVector = {0, -1}; break;
      default: break;
    }
    if (axis.moveDir != MoveDirection::None) ExecuteEvents::Execute(sel, axis, EventTriggerType::Move);
  }
}

void EventSystem::Process() {
  // Tested every frame, so the first object is selected again whenever the selection becomes
  // empty.
  if (!selected_.get() && firstSelectedGameObject.get()) SetSelectedGameObject(firstSelectedGameObject.get());
  // Stored before ProcessKeys, so handlers of UpdateSelected find this frame's text.
  text_ = Input::TakeText();
  ProcessKeys();

  // An overlay that holds the pointer blocks new presses and scrolling. Releases still pass, so a
  // press begun earlier can end.
  const bool captured = Input::PointerCapturedByOverlay();
  int touches = Input::touchCount();
  for (int i = 0; i < touches; ++i) {
    Touch t = Input::GetTouch(i);
    PointerEventData& d = Pointer(t.fingerId);
    bool pressed = t.phase == TouchPhase::Began && !captured;
    bool released = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    // Must be computed before the position is overwritten on the next line. A new finger has no
    // earlier position to compare with, hence zero.
    d.delta = pressed ? Vector2(0, 0) : t.position - d.position;
    d.position = t.position;
    d.scrollDelta = {0, 0};
    Raycast(d);
    ProcessPress(d, pressed, released);
    if (!released) {
      ProcessMove(d);
      ProcessDrag(d);
    } else {
      // A lifted finger hovers over nothing, so its whole chain exits before the entry is erased.
      // `d` refers into that entry and must not be used after the erase.
      HandlePointerExitAndEnter(d, nullptr);
      pointers_.erase(t.fingerId);
    }
  }

  Vector2 scroll = Input::TakeScrollDelta();
  // Scroll and button edges are taken even when touches end the call early, so they do not act in
  // a later frame.
  Input::ButtonEdges edges[3] = {Input::TakeMouseButtonEdges(0), Input::TakeMouseButtonEdges(1), Input::TakeMouseButtonEdges(2)};
  if (touches > 0) return;  // touch screens do not also move a mouse pointer
  Vector2 mouse = Vector2(Input::mousePosition());
  // The first mouse frame has no previous position, and the pointer would seem to jump there from
  // the origin.
  Vector2 delta = mouseSeen_ ? mouse - lastMouse_ : Vector2(0, 0);
  mouseSeen_ = true;
  lastMouse_ = mouse;
  // This reference is used throughout the loop below while Pointer may add entries for the other
  // buttons, so pointers_ must be a container whose elements stay in place.
  PointerEventData& left = Pointer(-1);
  left.position = mouse;
  left.delta = delta;
  left.scrollDelta = captured ? Vector2(0, 0) : scroll;
  Raycast(left);
  for (int b = 0; b < 3; ++b) {
    // Buttons 0, 1 and 2 map to ids -1, -2 and -3. All three share the left pointer's raycast, as
    // they share one position.
    PointerEventData& d = Pointer(-1 - b);
    if (b > 0) {
      d.position = mouse;
      d.delta = delta;
      d.pointerCurrentRaycast = left.pointerCurrentRaycast;
    }
    ProcessPress(d, edges[b].pressed && !captured, edges[b].released);
    // Only the left pointer tracks hover every frame, so moving the mouse does not send enter and
    // exit three times.
    if (b == 0) ProcessMove(d);
    ProcessDrag(d);
  }
  if (left.IsScrolling())
    ExecuteEvents::ExecuteHierarchy(left.pointerCurrentRaycast.sceneObject.get(), left, EventTriggerType::Scroll);
}

// ---- event trigger

int EventTrigger::AddListener(EventTriggerType type, std::function<void(BaseEventData&)> fn) {
  // Listeners for one type share its first entry; a new entry is made only when there is none. The
  // returned value comes from that entry's callback.
  for (auto& e : triggers)
    if (e && e->eventID == type) return e->callback.AddListener(std::move(fn));
  auto e = std::make_shared<Entry>();
  e->eventID = type;
  triggers.push_back(e);
  return e->callback.AddListener(std::move(fn));
}

void EventTrigger::Fire(EventTriggerType type, BaseEventData& d) {
  // Entries may be added or removed by their own callbacks.
  auto entries = triggers;
  // Iterates over copied shared pointers: an entry removed during the call stays alive and still
  // fires this time, and one added waits for the next Fire.
  for (auto& e : entries)
    if (e && e->eventID == type) e->callback.Invoke(d);
}

// ---- mid-frame raycasts for scripts

namespace {

// Walks a scene tree depth first, parents before children, numbering the active objects as it
// goes. The number of the topmost canvas on a branch becomes the canvasOrder of all hits below it.
struct Collect {
  Vector2 point, screen;
  std::vector<RaycastResult>& out;
  int order = 0;

  void Visit(const SceneObject& o, int rootCanvasOrder) {
    // An inactive object hides its whole subtree, and none of it takes a number.
    if (o.IsDestroyed() || !o.activeSelf()) return;
    int mine = order++;
    // -1 means no canvas has been met above. A canvas nested in another keeps the outer number, so
    // their hits rank as one canvas.
    if (rootCanvasOrder < 0 && o.GetComponent<Canvas>()) rootCanvasOrder = mine;
    for (auto& c : o.components())
      if (auto* r = dynamic_cast<GraphicRaycaster*>(c.get()); r && !r->IsDestroyed()) {
        size_t first = out.size();
        r->Raycast(point, screen, out);
        for (size_t i = first; i < out.size(); ++i) out[i].canvasOrder = rootCanvasOrder;
      }
    for (auto& child : o.children()) Visit(*child, rootCanvasOrder);
  }
};

}  // namespace

// Finds its canvases by walking the loaded scenes rather than the list the event system uses. The
// canvasOrder values are walk numbers here, so compare them only within one result. Without an
// engine the result is empty.
std::vector<RaycastResult> RaycastAll(Vector2 screenPosition, Vector2 screenSize) {
  std::vector<RaycastResult> out;
  Engine* e = Engine::Current();
  if (!e) return out;
  Collect walk{screenPosition, screenSize, out};
  for (Scene* scene : e->loadedScenes())
    for (auto& root : scene->roots()) walk.Visit(*root, -1);
  // A stable sort keeps hits that InFrontOf ranks as equal in the order the walk found them.
  std::stable_sort(out.begin(), out.end(), InFrontOf);
  return out;
}

}  // namespace engine
