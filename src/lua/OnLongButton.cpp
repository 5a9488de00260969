/*
 * Turns a press into a down event, held ticks paced by game time, and an up event on release.
 */
#include "lua/OnLongButton.h"

#include "engine/core/engine.h"

namespace FrameWorkUI {

namespace {
float GameTime() {
  engine::Engine* e = engine::Engine::Current();
  return e ? static_cast<float>(e->time().time) : 0.0f;
}
}  // namespace

void OnLongButton::OnPointerDown(engine::PointerEventData&) {
  isDragging = false;
  m_OnPressDown.Invoke();
  // The first tick fires with the press itself, without waiting for interval.
  m_OnLongpress.Invoke();
  isPointDown = true;
  lastInvokeTime = GameTime();
}

void OnLongButton::OnPointerUp(engine::PointerEventData& d) {
  isPointDown = false;
  isDragging = d.dragging;
  m_OnPressUp.Invoke();
}

void OnLongButton::Update() {
  if (!isPointDown) return;
  const float now = GameTime();
  if (now - lastInvokeTime > interval) {
    m_OnLongpress.Invoke();
    // Restarting from now means no catching up: a 0.2 s frame gives one tick, not four.
    lastInvokeTime = now;
  }
}

}  // namespace FrameWorkUI
