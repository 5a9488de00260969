#include "engine/core/input.h"

#include <array>
#include <stdexcept>
#include <string>

#include "engine/core/engine.h"

namespace engine {

namespace {

struct Button {
  bool down = false;
  int64_t changedFrame = -1;  // the frame of the last press or release
};

struct State {
  std::vector<Touch> touches;
  bool pressureSupported = false;
  Vector2 mouse{0, 0};
  std::array<Button, 3> buttons;
};

State& Current() {
  static State s;
  return s;
}

int64_t Frame() {
  Engine* e = Engine::Current();
  return e ? e->time().frameCount : 0;
}

const Button* ButtonAt(int button) {
  if (button < 0 || button >= static_cast<int>(Current().buttons.size())) return nullptr;
  return &Current().buttons[static_cast<size_t>(button)];
}

}  // namespace

int Input::touchCount() { return static_cast<int>(Current().touches.size()); }

Touch Input::GetTouch(int index) {
  const auto& t = Current().touches;
  if (index < 0 || index >= static_cast<int>(t.size()))
    throw std::out_of_range("touch index " + std::to_string(index) + " of " + std::to_string(t.size()));
  return t[static_cast<size_t>(index)];
}

bool Input::touchPressureSupported() { return Current().pressureSupported; }

Vector3 Input::mousePosition() { return Vector3(Current().mouse, 0.0f); }

bool Input::GetMouseButton(int button) {
  const Button* b = ButtonAt(button);
  return b && b->down;
}

bool Input::GetMouseButtonDown(int button) {
  const Button* b = ButtonAt(button);
  return b && b->down && b->changedFrame == Frame();
}

bool Input::GetMouseButtonUp(int button) {
  const Button* b = ButtonAt(button);
  return b && !b->down && b->changedFrame == Frame();
}

void Input::SetTouches(std::vector<Touch> touches, bool pressureSupported) {
  Current().touches = std::move(touches);
  Current().pressureSupported = pressureSupported;
}

void Input::SetMousePosition(Vector2 position) { Current().mouse = position; }

void Input::SetMouseButton(int button, bool down) {
  if (button < 0 || button >= static_cast<int>(Current().buttons.size()))
    throw std::out_of_range("mouse button " + std::to_string(button));
  Button& b = Current().buttons[static_cast<size_t>(button)];
  if (b.down == down) return;
  b.down = down;
  b.changedFrame = Frame();
}

void Input::Reset() { Current() = State{}; }

}  // namespace engine
