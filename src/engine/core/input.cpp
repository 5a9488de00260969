/*
 * Keeps one process-wide record of pointer, key, text and wheel state, written by the feeding
 * calls and read in two ways. The per-frame getters compare a stored frame number with the
 * engine's current one, so an edge expires by itself when the frame count moves on. The Take calls
 * instead hand over whatever has gathered since the last take and empty it, whatever the frame.
 * Running totals serve readers that must not consume anything. There is no locking, so feeding and
 * reading belong on one thread.
 */
#include "engine/core/input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>

#include "engine/core/engine.h"

namespace engine {

namespace {

struct Button {
  bool down = false;
  // The initial -1 differs from the 0 that Frame() gives without an engine, so an untouched button
  // does not read as just released.
  int64_t changedFrame = -1;  // the frame of the last press or release
};

struct State {
  std::vector<Touch> touches;
  bool pressureSupported = false;
  Vector2 mouse{0, 0};
  std::array<Button, 3> buttons;
  // Stays set until TakeMouseButtonEdges clears it, so both flags can be true after a quick click.
  std::array<Input::ButtonEdges, 3> edges;
  std::array<int64_t, 3> presses{};
  std::map<int, Button> keys;
  std::vector<KeyEvent> keyEvents;
  std::string text, pendingText;
  int64_t textFrame = -1;
  Vector2 scroll{0, 0}, pendingScroll{0, 0}, totalScroll{0, 0};
  int64_t scrollFrame = -1;
};

State& Current() {
  static State s;
  return s;
}

// With no engine the answer is 0 each time, so an edge fed then goes on counting as this frame's.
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

// The button must still be down. A press and release both fed in frame 7 give false here and true
// from GetMouseButtonUp, while the edges and the press count keep the press.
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
  // Feeding the state a button already has is no edge, so a held button can be reported repeatedly
  // without renewing its frame or its press count.
  if (b.down == down) return;
  b.down = down;
  b.changedFrame = Frame();
  auto& e = Current().edges[static_cast<size_t>(button)];
  (down ? e.pressed : e.released) = true;
  if (down) ++Current().presses[static_cast<size_t>(button)];
}

int64_t Input::mouseButtonPressCount(int button) {
  if (button < 0 || button >= 3) return 0;
  return Current().presses[static_cast<size_t>(button)];
}

KeyCode KeyCodeFromName(std::string_view name) {
  std::string n(name);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes outside ASCII can have where char is signed.
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Named {
    const char* name;
    KeyCode key;
  };
  static const Named kNames[] = {
      {"return", KeyCode::Return},       {"enter", KeyCode::Return},         {"backspace", KeyCode::Backspace},
      {"tab", KeyCode::Tab},             {"escape", KeyCode::Escape},        {"esc", KeyCode::Escape},
      {"space", KeyCode::Space},         {"delete", KeyCode::Delete},        {"up", KeyCode::UpArrow},
      {"down", KeyCode::DownArrow},      {"left", KeyCode::LeftArrow},       {"right", KeyCode::RightArrow},
      {"home", KeyCode::Home},           {"end", KeyCode::End},              {"shift", KeyCode::LeftShift},
      {"control", KeyCode::LeftControl}, {"ctrl", KeyCode::LeftControl},     {"keypadenter", KeyCode::KeypadEnter},
  };
  for (const auto& k : kNames)
    if (n == k.name) return k.key;
  // Letters and digits need no table entry because their codes are the ASCII values: "Q" is
  // lowered to 'q' and becomes 113.
  if (n.size() == 1 && ((n[0] >= 'a' && n[0] <= 'z') || (n[0] >= '0' && n[0] <= '9'))) return static_cast<KeyCode>(n[0]);
  return KeyCode::None;
}

bool Input::GetKey(KeyCode key) {
  auto& k = Current().keys;
  auto it = k.find(static_cast<int>(key));
  return it != k.end() && it->second.down;
}

bool Input::GetKeyDown(KeyCode key) {
  auto& k = Current().keys;
  auto it = k.find(static_cast<int>(key));
  return it != k.end() && it->second.down && it->second.changedFrame == Frame();
}

bool Input::GetKeyUp(KeyCode key) {
  auto& k = Current().keys;
  auto it = k.find(static_cast<int>(key));
  return it != k.end() && !it->second.down && it->second.changedFrame == Frame();
}

void Input::SetKey(KeyCode key, bool down) {
  // Indexing creates an entry in the up state for a new key, so releasing a key that was never
  // pressed returns at the next check.
  Button& b = Current().keys[static_cast<int>(key)];
  if (b.down == down) return;
  b.down = down;
  b.changedFrame = Frame();
  if (down) {
    // The new state is already stored, so pressing a shift key gives an event with shift set.
    bool shift = GetKey(KeyCode::LeftShift) || GetKey(KeyCode::RightShift);
    bool control = GetKey(KeyCode::LeftControl) || GetKey(KeyCode::RightControl);
    Current().keyEvents.push_back({key, shift, control});
  }
}

void Input::PressKey(KeyCode key) {
  // A tap: the UI sees one key event; scripts see the key held until the feeder releases it.
  SetKey(key, false);
  // The release before this makes it a real change even for a held key; otherwise SetKey would
  // return early and queue no event.
  SetKey(key, true);
}

std::string Input::inputString() {
  State& s = Current();
  return s.textFrame == Frame() ? s.text : std::string();
}

Vector2 Input::mouseScrollDelta() {
  State& s = Current();
  return s.scrollFrame == Frame() ? s.scroll : Vector2(0, 0);
}

void Input::AddInputString(std::string_view utf8) {
  State& s = Current();
  // Only the per-frame text is dropped when the frame changes; pendingText waits for TakeText.
  // With "a" fed in frame 4 and "b" in frame 5, inputString gives "b" and TakeText gives "ab".
  if (s.textFrame != Frame()) s.text.clear();
  s.text += utf8;
  s.textFrame = Frame();
  s.pendingText += utf8;
}

void Input::AddMouseScrollDelta(Vector2 delta) {
  State& s = Current();
  if (s.scrollFrame != Frame()) s.scroll = {0, 0};
  s.scroll += delta;
  s.scrollFrame = Frame();
  s.pendingScroll += delta;
  s.totalScroll += delta;
}

Input::ButtonEdges Input::TakeMouseButtonEdges(int button) {
  if (button < 0 || button >= 3) return {};
  auto& e = Current().edges[static_cast<size_t>(button)];
  ButtonEdges out = e;
  e = {};
  return out;
}

std::vector<KeyEvent>& Input::TakeKeyEvents(std::vector<KeyEvent>& out) {
  out.clear();
  // The queue gets the caller's emptied vector in exchange, so passing the same vector each time
  // reuses both buffers.
  out.swap(Current().keyEvents);
  return out;
}

std::string Input::TakeText() {
  std::string out;
  out.swap(Current().pendingText);
  return out;
}

Vector2 Input::TakeScrollDelta() {
  Vector2 d = Current().pendingScroll;
  Current().pendingScroll = {0, 0};
  return d;
}

namespace {
// Kept apart from State, so Reset leaves the installed query in place.
std::function<bool()>& CaptureQuery() {
  static std::function<bool()> q;
  return q;
}
}  // namespace

void Input::SetPointerCaptureQuery(std::function<bool()> query) { CaptureQuery() = std::move(query); }

bool Input::PointerCapturedByOverlay() { return CaptureQuery() && CaptureQuery()(); }

Vector2 Input::totalScrollDelta() { return Current().totalScroll; }

// The running totals and press counts return to zero too, so a reader that compares against an
// earlier reading has to take a new one.
void Input::Reset() { Current() = State{}; }

}  // namespace engine
