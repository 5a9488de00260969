// The basic UI controls: selectables with colour-tint transitions and navigation, button,
// toggle with groups, slider and scrollbar. They react to the event system's events.
#pragma once

#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace engine {

struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color selectedColor{0.96f, 0.96f, 0.96f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  float colorMultiplier = 1;
};

// Anything the pointer or keys can operate.
class Selectable : public Behaviour,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IMoveHandler {
 public:
  enum class Transition { None = 0, ColorTint = 1 };
  enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };
  bool interactable = true;
  Transition transition = Transition::ColorTint;
  ColorBlock colors;
  Ref<Graphic> targetGraphic;
  // Explicit neighbours for key navigation; empty ones are found by position.
  Ref<Selectable> selectOnUp, selectOnDown, selectOnLeft, selectOnRight;

  bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
  SelectionState currentSelectionState() const;
  void Select();
  // The nearest interactable selectable in a direction (screen space), or null.
  Selectable* FindSelectable(Vector2 direction) const;
  static const std::vector<Selectable*>& allSelectables();

  void OnPointerDown(PointerEventData& d) override;
  void OnPointerUp(PointerEventData& d) override;
  void OnPointerEnter(PointerEventData& d) override;
  void OnPointerExit(PointerEventData& d) override;
  void OnSelect(BaseEventData& d) override;
  void OnDeselect(BaseEventData& d) override;
  void OnMove(AxisEventData& d) override;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override { ApplyTransition(); }

 protected:
  void ApplyTransition();
  bool pointerInside_ = false, pointerDown_ = false, hasSelection_ = false;
};

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
 public:
  std::string_view TypeName() const override { return "Button"; }
  Event<> onClick;
  // A click as the event system delivers it: ignored when not interactable or inactive.
  void Press();
  void OnPointerClick(PointerEventData& d) override;
  void OnSubmit(BaseEventData&) override { Press(); }
};

class Toggle;

// At most one toggle of a group is on; with allowSwitchOff false, exactly one once any is.
class ToggleGroup : public Behaviour {
 public:
  std::string_view TypeName() const override { return "ToggleGroup"; }
  bool allowSwitchOff = false;
  void RegisterToggle(Toggle* t);
  void UnregisterToggle(Toggle* t);
  void NotifyToggleOn(Toggle* t, bool sendCallback = true);
  bool AnyTogglesOn() const;
  std::vector<Toggle*> ActiveToggles() const;
  void SetAllTogglesOff(bool sendCallback = true);
  const std::vector<Ref<Toggle>>& toggles() const { return toggles_; }

 private:
  std::vector<Ref<Toggle>> toggles_;
};

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
 public:
  std::string_view TypeName() const override { return "Toggle"; }
  // The check mark: shown while on.
  Ref<Graphic> graphic;
  bool isOn() const { return is_on_; }
  void SetIsOn(bool on);  // raises onValueChanged when the value changes
  void SetIsOnWithoutNotify(bool on);
  void Press() {
    if (IsInteractable()) SetIsOn(!is_on_);
  }
  ToggleGroup* group() const { return group_.get(); }
  void SetGroup(ToggleGroup* g);
  Event<bool> onValueChanged;

  void OnPointerClick(PointerEventData& d) override;
  void OnSubmit(BaseEventData&) override { Press(); }
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class ToggleGroup;
  void Set(bool on, bool notify);
  void ShowGraphic();
  Ref<ToggleGroup> group_;
  bool is_on_ = true;
};

enum class SliderDirection { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
 public:
  std::string_view TypeName() const override { return "Slider"; }
  float minValue = 0.0f;
  float maxValue = 1.0f;
  bool wholeNumbers = false;
  SliderDirection direction = SliderDirection::LeftToRight;
  Ref<RectTransform> fillRect, handleRect;
  float value() const { return value_; }
  // Clamped to [minValue, maxValue]; raises onValueChanged when the value changes.
  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  float normalizedValue() const;
  void SetNormalizedValue(float v);
  Event<float> onValueChanged;

  void OnPointerDown(PointerEventData& d) override;
  void OnDrag(PointerEventData& d) override;
  void OnInitializePotentialDrag(PointerEventData& d) override { d.useDragThreshold = false; }
  void OnMove(AxisEventData& d) override;
  void OnEnable() override;

 private:
  float Clamp(float v) const;
  void Set(float v, bool notify);
  void UpdateVisuals();
  void UpdateDrag(const PointerEventData& d);
  float value_ = 0.0f;
};

class Scrollbar : public Selectable, public IDragHandler, public IBeginDragHandler, public IInitializePotentialDragHandler {
 public:
  std::string_view TypeName() const override { return "Scrollbar"; }
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };
  Direction direction = Direction::LeftToRight;
  Ref<RectTransform> handleRect;
  float value() const { return value_; }
  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  float size() const { return size_; }
  void SetSize(float s);
  int numberOfSteps = 0;  // 0: continuous
  Event<float> onValueChanged;

  void OnPointerDown(PointerEventData& d) override;
  void OnBeginDrag(PointerEventData& d) override;
  void OnDrag(PointerEventData& d) override;
  void OnInitializePotentialDrag(PointerEventData& d) override { d.useDragThreshold = false; }
  void OnMove(AxisEventData& d) override;

 private:
  void Set(float v, bool notify);
  void UpdateVisuals();
  float value_ = 0, size_ = 0.2f;
  Vector2 offset_{0, 0};
};

// A point in screen pixels in rt's local space, through the transforms the last layout pass
// placed; false when the transform cannot be inverted.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rt, Vector2 screen, Vector2& local);

}  // namespace engine
