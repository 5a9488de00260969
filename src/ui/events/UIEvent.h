// Press-down and press-up events of a UI element, for scripts.
#pragma once

#include "engine/core/event.h"
#include "engine/core/scene_object.h"
#include "engine/ui/event_system.h"

class UIEvent : public engine::Behaviour,
                public engine::IPointerDownHandler,
                public engine::IPointerUpHandler,
                public engine::IPointerExitHandler,
                public engine::IPointerClickHandler,
                public engine::IBeginDragHandler {
 public:
  std::string_view TypeName() const override { return "UIEvent"; }
  engine::Event<> m_OnPressUp;
  engine::Event<> m_OnPressDown;

  void OnPointerDown(engine::PointerEventData&) override;
  void OnPointerUp(engine::PointerEventData&) override;
  // Taken so that they stop here, as the element's own events; nothing is raised for them.
  void OnPointerExit(engine::PointerEventData&) override {}
  void OnPointerClick(engine::PointerEventData&) override {}
  void OnBeginDrag(engine::PointerEventData&) override {}
};
