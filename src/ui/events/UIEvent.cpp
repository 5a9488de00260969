/*
 * Turns pointer down and up callbacks into the two script events; a listener's exception is logged
 * under the event's script name.
 */
#include "ui/events/UIEvent.h"

#include "engine/core/console.h"

namespace {

void Raise(engine::Event<>& e, const char* what) {
  e.InvokeEach([what](const std::exception& ex) { engine::Console::Error(std::string("UIEvent ") + what + " listener failed: " + ex.what()); });
}

}  // namespace

void UIEvent::OnPointerDown(engine::PointerEventData&) { Raise(m_OnPressDown, "onPressDown"); }
void UIEvent::OnPointerUp(engine::PointerEventData&) { Raise(m_OnPressUp, "onPressUp"); }
