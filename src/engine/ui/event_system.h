// The UI event system: an input module over pointers (mouse buttons as ids -1, -2, -3, touches
// by finger id), keys and text; raycasts into what the canvases last laid out; and dispatch of the
// event types to the handlers found up the parent chain, with selection and navigation.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/input.h"
#include "engine/ui/canvas.h"

namespace engine {

// Numbered as event triggers number them.
enum class EventTriggerType {
  PointerEnter = 0,
  PointerExit = 1,
  PointerDown = 2,
  PointerUp = 3,
  PointerClick = 4,
  Drag = 5,
  Drop = 6,
  Scroll = 7,
  UpdateSelected = 8,
  Select = 9,
  Deselect = 10,
  Move = 11,
  InitializePotentialDrag = 12,
  BeginDrag = 13,
  EndDrag = 14,
  Submit = 15,
  Cancel = 16,
};
constexpr int kEventTriggerTypeCount = 17;

class EventSystem;

class BaseEventData {
 public:
  virtual ~BaseEventData() = default;
  // A handler that uses the event stops a parent from seeing it where dispatch asks.
  bool used = false;
  void Use() { used = true; }
  void Reset() { used = false; }
  SceneObject* selectedObject() const;
};

enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

class AxisEventData : public BaseEventData {
 public:
  Vector2 moveVector{0, 0};
  MoveDirection moveDir = MoveDirection::None;
};

class PointerEventData : public BaseEventData {
 public:
  enum class InputButton { Left = 0, Right = 1, Middle = 2 };
  int pointerId = -1;
  InputButton button = InputButton::Left;
  Vector2 position{0, 0};       // screen pixels from the lower left
  Vector2 delta{0, 0};          // since the last frame
  Vector2 pressPosition{0, 0};
  Vector2 scrollDelta{0, 0};
  int clickCount = 0;
  double clickTime = 0;         // unscaled time of the last press
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  Ref<SceneObject> pointerEnter;
  Ref<SceneObject> pointerPress;     // the object that got the press (or would get the click)
  Ref<SceneObject> rawPointerPress;  // what was under the pointer at the press
  Ref<SceneObject> lastPress;
  Ref<SceneObject> pointerDrag;
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  std::vector<Ref<SceneObject>> hovered;

  bool IsPointerMoving() const { return delta.x != 0 || delta.y != 0; }
  bool IsScrolling() const { return scrollDelta.x != 0 || scrollDelta.y != 0; }
};

// Handler interfaces: a component implementing one receives that event type.
struct IEventSystemHandler {
  virtual ~IEventSystemHandler() = default;
};
struct IPointerEnterHandler : virtual IEventSystemHandler { virtual void OnPointerEnter(PointerEventData&) = 0; };
struct IPointerExitHandler : virtual IEventSystemHandler { virtual void OnPointerExit(PointerEventData&) = 0; };
struct IPointerDownHandler : virtual IEventSystemHandler { virtual void OnPointerDown(PointerEventData&) = 0; };
struct IPointerUpHandler : virtual IEventSystemHandler { virtual void OnPointerUp(PointerEventData&) = 0; };
struct IPointerClickHandler : virtual IEventSystemHandler { virtual void OnPointerClick(PointerEventData&) = 0; };
struct IDragHandler : virtual IEventSystemHandler { virtual void OnDrag(PointerEventData&) = 0; };
struct IDropHandler : virtual IEventSystemHandler { virtual void OnDrop(PointerEventData&) = 0; };
struct IScrollHandler : virtual IEventSystemHandler { virtual void OnScroll(PointerEventData&) = 0; };
struct IUpdateSelectedHandler : virtual IEventSystemHandler { virtual void OnUpdateSelected(BaseEventData&) = 0; };
struct ISelectHandler : virtual IEventSystemHandler { virtual void OnSelect(BaseEventData&) = 0; };
struct IDeselectHandler : virtual IEventSystemHandler { virtual void OnDeselect(BaseEventData&) = 0; };
struct IMoveHandler : virtual IEventSystemHandler { virtual void OnMove(AxisEventData&) = 0; };
struct IInitializePotentialDragHandler : virtual IEventSystemHandler { virtual void OnInitializePotentialDrag(PointerEventData&) = 0; };
struct IBeginDragHandler : virtual IEventSystemHandler { virtual void OnBeginDrag(PointerEventData&) = 0; };
struct IEndDragHandler : virtual IEventSystemHandler { virtual void OnEndDrag(PointerEventData&) = 0; };
struct ISubmitHandler : virtual IEventSystemHandler { virtual void OnSubmit(BaseEventData&) = 0; };
struct ICancelHandler : virtual IEventSystemHandler { virtual void OnCancel(BaseEventData&) = 0; };

class ExecuteEvents {
 public:
  // Calls every active, enabled handler of the type on target. A handler that throws ends only
  // its own call (the error is logged). True when some handler was called.
  static bool Execute(SceneObject* target, BaseEventData& data, EventTriggerType type);
  // The nearest object from root upwards that handles the type.
  static SceneObject* GetEventHandler(SceneObject* root, EventTriggerType type);
  // Executes on that object; returns it (null when none handles the type).
  static SceneObject* ExecuteHierarchy(SceneObject* root, BaseEventData& data, EventTriggerType type);
  static bool CanHandle(const Component& c, EventTriggerType type);
  // Called around every dispatched event, for tests and the event log of scripted runs.
  static std::function<void(SceneObject*, EventTriggerType)>& observer();
};

// Runs the input module once per frame in the input phase. Without an EventSystem component in
// the scene a built-in one serves, so canvases always receive input.
class EventSystem : public Behaviour {
 public:
  std::string_view TypeName() const override { return "EventSystem"; }
  static EventSystem* current();

  int pixelDragThreshold = 10;
  bool sendNavigationEvents = true;
  Ref<SceneObject> firstSelectedGameObject;
  // A second press on the same object within this time counts up the click count.
  float multiClickTime = 0.3f;

  SceneObject* currentSelectedGameObject() const { return selected_.get(); }
  void SetSelectedGameObject(SceneObject* go);
  void SetSelectedGameObject(SceneObject* go, BaseEventData& data);
  bool alreadySelecting() const { return selecting_; }

  // Whether a pointer (default: the left mouse button) is over a UI graphic.
  bool IsPointerOverGameObject(int pointerId = -1) const;
  // Every hit at a screen position, front to back, over what was last laid out.
  void RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& out) const;
  const PointerEventData* GetPointerData(int pointerId) const;

  // Keys and text the input module took this frame, in order (text fields read them when selected).
  const std::vector<KeyEvent>& frameKeys() const { return keys_; }
  const std::string& frameText() const { return text_; }

  // One step of the input module (the engine's input phase calls this).
  void Process();
  static void ProcessCurrent();

  void OnEnable() override;
  void OnDisable() override;

 private:
  PointerEventData& Pointer(int id);
  void ProcessPress(PointerEventData& d, bool pressed, bool released);
  void ProcessMove(PointerEventData& d);
  void ProcessDrag(PointerEventData& d);
  void HandlePointerExitAndEnter(PointerEventData& d, SceneObject* newEnter);
  void ProcessKeys();
  void Raycast(PointerEventData& d);
  bool DragOwnedByOther(const PointerEventData& d, SceneObject* drag) const;

  std::map<int, PointerEventData> pointers_;
  Ref<SceneObject> selected_;
  bool selecting_ = false;
  bool hadTouches_ = false;
  Vector2 lastMouse_{0, 0};
  bool mouseSeen_ = false;
  std::vector<RaycastResult> hits_;
  std::vector<KeyEvent> keys_;
  std::string text_;
};

// Forwards any event type on its object to the entries' callbacks.
class EventTrigger : public Behaviour,
                     public IPointerEnterHandler,
                     public IPointerExitHandler,
                     public IPointerDownHandler,
                     public IPointerUpHandler,
                     public IPointerClickHandler,
                     public IDragHandler,
                     public IDropHandler,
                     public IScrollHandler,
                     public IUpdateSelectedHandler,
                     public ISelectHandler,
                     public IDeselectHandler,
                     public IMoveHandler,
                     public IInitializePotentialDragHandler,
                     public IBeginDragHandler,
                     public IEndDragHandler,
                     public ISubmitHandler,
                     public ICancelHandler {
 public:
  std::string_view TypeName() const override { return "EventTrigger"; }
  struct Entry {
    virtual ~Entry() = default;
    EventTriggerType eventID = EventTriggerType::PointerClick;
    Event<BaseEventData&> callback;
  };
  std::vector<std::shared_ptr<Entry>> triggers;
  // Adds a listener to the first entry of the type, creating the entry when there is none.
  int AddListener(EventTriggerType type, std::function<void(BaseEventData&)> fn);

  void OnPointerEnter(PointerEventData& d) override { Fire(EventTriggerType::PointerEnter, d); }
  void OnPointerExit(PointerEventData& d) override { Fire(EventTriggerType::PointerExit, d); }
  void OnPointerDown(PointerEventData& d) override { Fire(EventTriggerType::PointerDown, d); }
  void OnPointerUp(PointerEventData& d) override { Fire(EventTriggerType::PointerUp, d); }
  void OnPointerClick(PointerEventData& d) override { Fire(EventTriggerType::PointerClick, d); }
  void OnDrag(PointerEventData& d) override { Fire(EventTriggerType::Drag, d); }
  void OnDrop(PointerEventData& d) override { Fire(EventTriggerType::Drop, d); }
  void OnScroll(PointerEventData& d) override { Fire(EventTriggerType::Scroll, d); }
  void OnUpdateSelected(BaseEventData& d) override { Fire(EventTriggerType::UpdateSelected, d); }
  void OnSelect(BaseEventData& d) override { Fire(EventTriggerType::Select, d); }
  void OnDeselect(BaseEventData& d) override { Fire(EventTriggerType::Deselect, d); }
  void OnMove(AxisEventData& d) override { Fire(EventTriggerType::Move, d); }
  void OnInitializePotentialDrag(PointerEventData& d) override { Fire(EventTriggerType::InitializePotentialDrag, d); }
  void OnBeginDrag(PointerEventData& d) override { Fire(EventTriggerType::BeginDrag, d); }
  void OnEndDrag(PointerEventData& d) override { Fire(EventTriggerType::EndDrag, d); }
  void OnSubmit(BaseEventData& d) override { Fire(EventTriggerType::Submit, d); }
  void OnCancel(BaseEventData& d) override { Fire(EventTriggerType::Cancel, d); }

 private:
  void Fire(EventTriggerType type, BaseEventData& d);
};

// All hits at a screen position (pixels from the lower left), front to back, with every canvas
// laid out first: higher sorting orders first, then later canvases, then later-drawn graphics.
std::vector<RaycastResult> RaycastAll(Vector2 screenPosition, Vector2 screenSize);

}  // namespace engine
