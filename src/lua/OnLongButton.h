// A control that reports press, release and repeated "held" ticks while it is pressed.
#pragma once

#include "engine/core/event.h"
#include "engine/ui/event_system.h"

namespace FrameWorkUI {

// isPointDown alone decides whether Update ticks: a press sets it, and release, exit, click or
// enabling clears it.
class OnLongButton : public engine::Behaviour,
                     public engine::IPointerDownHandler,
                     public engine::IPointerUpHandler,
                     public engine::IPointerExitHandler,
                     public engine::IPointerClickHandler,
                     public engine::IBeginDragHandler {
 public:
  std::string_view TypeName() const override { return "OnLongButton"; }

  // Seconds of game time that must be exceeded between two ticks.
  float interval = 0.05f;
  engine::Event<> m_OnLongpress;
  engine::Event<> m_OnPressUp;
  engine::Event<> m_OnPressDown;
  // Cleared by a press, set when a drag begins and taken from the event on release, so it can
  // still be read after the pointer is up.
  bool isDragging = false;
  bool isPointDown = false;
  // Game time of the press or of the latest tick.
  float lastInvokeTime = 0;

  engine::Event<>& onLongPressEvent() { return m_OnLongpress; }
  engine::Event<>& onPressDown() { return m_OnPressDown; }
  engine::Event<>& onPressUp() { return m_OnPressUp; }
  bool IsDragging() const { return isDragging; }

  void OnPointerDown(engine::PointerEventData& d) override;
  void OnPointerUp(engine::PointerEventData& d) override;
  // Leaving the control stops the ticks but fires no release event.
  void OnPointerExit(engine::PointerEventData&) override { isPointDown = false; }
  void OnPointerClick(engine::PointerEventData&) override { isPointDown = false; }
  void OnBeginDrag(engine::PointerEventData&) override { isDragging = true; }
  // A press cut off by disabling does not go on ticking when the control is enabled again.
  void OnEnable() override { isPointDown = false; }
  void Update() override;
};

}  // namespace FrameWorkUI
