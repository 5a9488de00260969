/*
 * Each drag callback passes its event data to the matching public event through Relay, which logs
 * a listener's exception to the console under that event's name.
 */
#include "ui/events/DragAgent.h"

#include "engine/core/console.h"

namespace {

void Relay(engine::Event<engine::PointerEventData&>& e, engine::PointerEventData& d, const char* what) {
  if (e.ListenerCount() == 0) return;
  // Capturing the bare pointer is enough because callers pass string literals.
  e.InvokeEach([what](const std::exception& ex) { engine::Console::Error(std::string("DragAgent ") + what + " listener failed: " + ex.what()); }, d);
}

}  // namespace

void DragAgent::OnBeginDrag(engine::PointerEventData& d) { Relay(onBeginDragHandler, d, "onBeginDragHandler"); }
void DragAgent::OnDrag(engine::PointerEventData& d) { Relay(onDragHandler, d, "onDragHandler"); }
void DragAgent::OnEndDrag(engine::PointerEventData& d) { Relay(onEndDragHandler, d, "onEndDragHandler"); }
void DragAgent::OnDrop(engine::PointerEventData& d) { Relay(onDropHandle, d, "onDropHandle"); }
