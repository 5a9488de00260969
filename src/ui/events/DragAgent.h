// Relays the drag events of its object to listeners (scripts add theirs through the binding).
#pragma once

#include "engine/core/event.h"
#include "engine/core/scene_object.h"
#include "engine/ui/event_system.h"

// Implementing all four interfaces makes the object a receiver for begin, drag, end and drop
// alike, even while no listener is attached; the callback then does nothing.
class DragAgent : public engine::Behaviour,
                  public engine::IBeginDragHandler,
                  public engine::IDragHandler,
                  public engine::IEndDragHandler,
                  public engine::IDropHandler {
 public:
  std::string_view TypeName() const override { return "DragAgent"; }
  using OnBeginDragHandler_CallBack = engine::Event<engine::PointerEventData&>;
  using OnDragHandler_CallBack = engine::Event<engine::PointerEventData&>;
  using OnEndDragHandler_CallBack = engine::Event<engine::PointerEventData&>;
  using OnDropHandler_CallBack = engine::Event<engine::PointerEventData&>;

  // Listeners receive the event data by mutable reference, so a change made by one is visible to
  // whoever reads the same data afterwards.
  OnBeginDragHandler_CallBack onBeginDragHandler;
  OnDragHandler_CallBack onDragHandler;
  OnEndDragHandler_CallBack onEndDragHandler;
  // Spelled without the final "r", unlike the other three; the error log uses the same spelling.
  OnDropHandler_CallBack onDropHandle;

  void OnBeginDrag(engine::PointerEventData& d) override;
  void OnDrag(engine::PointerEventData& d) override;
  void OnEndDrag(engine::PointerEventData& d) override;
  void OnDrop(engine::PointerEventData& d) override;
};
