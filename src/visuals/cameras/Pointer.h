// The primary pointer as camera scripts read it: the first touch on a touch screen, otherwise
// the mouse with its left button (touch screens do not also move a mouse pointer).
#pragma once

#include "engine/core/input.h"

namespace cameras {

struct Pointer {
  engine::Vector2 position{0, 0};  // screen pixels from the lower left
  bool pressed = false;
  int touches = 0;
};

inline Pointer ReadPointer() {
  Pointer p;
  p.touches = engine::Input::touchCount();
  if (p.touches > 0) {
    const engine::Touch t = engine::Input::GetTouch(0);
    p.position = t.position;
    p.pressed = t.phase != engine::TouchPhase::Ended && t.phase != engine::TouchPhase::Canceled;
  } else {
    const engine::Vector3 m = engine::Input::mousePosition();
    p.position = {m.x, m.y};
    p.pressed = engine::Input::GetMouseButton(0);
  }
  return p;
}

}  // namespace cameras
