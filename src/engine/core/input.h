// Pointer input for the frame: touches and the mouse. A device layer feeds it; tests and
// `pethost run` simulate it. Edges (pressed or released this frame) follow the engine's frame count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace engine {

// Keys by the numbers scripts use (letters and digits are their lower-case ASCII codes).
enum class KeyCode {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,
  Space = 32,
  Alpha0 = 48,
  Alpha9 = 57,
  A = 97,
  Z = 122,
  Delete = 127,
  KeypadEnter = 271,
  UpArrow = 273,
  DownArrow = 274,
  RightArrow = 275,
  LeftArrow = 276,
  Home = 278,
  End = 279,
  RightShift = 303,
  LeftShift = 304,
  RightControl = 305,
  LeftControl = 306,
};

// "Return", "Enter", "Backspace", "Tab", "Escape", "Space", "Delete", "Up", "Down", "Left",
// "Right", "Home", "End", "Shift", "Control", a letter or a digit; None when unknown.
KeyCode KeyCodeFromName(std::string_view name);

// A key press as the UI sees it, in the order typed.
struct KeyEvent {
  KeyCode key = KeyCode::None;
  bool shift = false;
  bool control = false;
};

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

  // Keys: held, pressed this frame, released this frame.
  static bool GetKey(KeyCode key);
  static bool GetKeyDown(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  // Text typed this frame (UTF-8) and the wheel's movement this frame.
  static std::string inputString();
  static Vector2 mouseScrollDelta();
  // Every wheel movement fed since the last Reset: readers that must not take it from the UI
  // keep their own reading and look at the difference.
  static Vector2 totalScrollDelta();
  // Presses of a mouse button since the last Reset, for the same kind of reader: a press and
  // release fed between two frames still count.
  static int64_t mouseButtonPressCount(int button);

  // Feeding the state.
  static void SetTouches(std::vector<Touch> touches, bool pressureSupported = false);
  static void SetMousePosition(Vector2 position);
  static void SetMouseButton(int button, bool down);
  // A key going down (again, if it was held): one key event for the UI.
  static void PressKey(KeyCode key);
  static void SetKey(KeyCode key, bool down);
  static void AddInputString(std::string_view utf8);
  static void AddMouseScrollDelta(Vector2 delta);
  static void Reset();

  // An overlay above the UI (the immediate-mode GUI) that holds the pointer: while the query
  // answers true, new presses and wheel movement do not reach the UI's event system (presses
  // that began on the UI still end there). Null: no overlay.
  static void SetPointerCaptureQuery(std::function<bool()> query);
  static bool PointerCapturedByOverlay();

  // What the UI's event system takes once per frame: everything fed since it last looked, so a
  // press and release between two frames still make a click.
  struct ButtonEdges {
    bool pressed = false, released = false;
  };
  static ButtonEdges TakeMouseButtonEdges(int button);
  static std::vector<KeyEvent>& TakeKeyEvents(std::vector<KeyEvent>& out);
  static std::string TakeText();
  static Vector2 TakeScrollDelta();
};

}  // namespace engine
