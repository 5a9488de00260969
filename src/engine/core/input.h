// Pointer input for the frame: touches and the mouse. A device layer feeds it; tests and
// `pethost run` simulate it. Edges (pressed or released this frame) follow the engine's frame count.
#pragma once

#include <vector>

#include "engine/core/math.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position{0, 0};       // pixels from the lower left of the screen
  Vector2 deltaPosition{0, 0};  // since the last frame
  TouchPhase phase = TouchPhase::Began;
  float pressure = 1.0f;  // 1 is an average press
  float maximumPossiblePressure = 1.0f;
  int tapCount = 1;
};

class Input {
 public:
  static int touchCount();
  // Throws std::out_of_range for an index at or past touchCount().
  static Touch GetTouch(int index);
  static bool touchPressureSupported();

  static Vector3 mousePosition();
  // Buttons 0 (left), 1 (right), 2 (middle); others are never down.
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);

  // Feeding the state.
  static void SetTouches(std::vector<Touch> touches, bool pressureSupported = false);
  static void SetMousePosition(Vector2 position);
  static void SetMouseButton(int button, bool down);
  static void Reset();
};

}  // namespace engine
