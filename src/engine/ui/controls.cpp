/*
 * Runs the state, colour and input handling of the basic controls. Enabled controls put themselves
 * on one shared list, which key navigation searches for a neighbour by position. Events set three
 * flags (inside, down, selected), currentSelectionState ranks them, and ApplyTransition writes the
 * resulting colour to the target graphic's renderer. Value controls send user input and script
 * calls alike through a private Set, which limits the value, stores it, redraws and only then
 * raises onValueChanged.
 */
#include "engine/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/canvas.h"

namespace engine {

namespace {

// Holds raw pointers in the order the controls were enabled. OnEnable and OnDisable must stay
// paired, or FindSelectable would walk over a dead control.
std::vector<Selectable*>& Selectables() {
  static std::vector<Selectable*> v;
  return v;
}

// Alpha is scaled too: a multiplier of 2 turns an alpha of 0.5 into 1.
Color Mul(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }

bool LeftButton(const PointerEventData& d) { return d.button == PointerEventData::InputButton::Left; }

// The rectangle a control's moving part slides in: the part's parent.
RectTransform* Container(const Ref<RectTransform>& part) {
  RectTransform* rt = part.get();
  // The IsRect test is what makes the static_cast below valid. A null result tells the drag code
  // that there is nothing to slide in.
  if (!rt || !rt->parent() || !rt->parent()->IsRect()) return nullptr;
  return static_cast<RectTransform*>(rt->parent());
}

}  // namespace

bool ScreenPointToLocalPointInRectangle(const RectTransform& rt, Vector2 screen, Vector2& local) {
  Matrix4x4 m = rt.localToWorldMatrix();
  // Drops z from the transform: the columns are the x axis, the y axis and the translation, so the
  // inverse maps a flat screen point straight back to local x and y.
  glm::mat3 a(m[0][0], m[0][1], 0, m[1][0], m[1][1], 0, m[3][0], m[3][1], 1);
  float det = glm::determinant(a);
  // A rectangle scaled to zero on an axis, or turned edge-on, has a determinant near zero and no
  // inverse. `local` is left untouched then, so callers must test the result.
  if (!std::isfinite(det) || std::abs(det) < 1e-12f) return false;
  glm::vec3 l = glm::inverse(a) * glm::vec3(screen, 1);
  local = {l.x, l.y};
  return true;
}

// ---- Selectable

const std::vector<Selectable*>& Selectable::allSelectables() { return Selectables(); }

void Selectable::Awake() {
  // A graphic assigned beforehand is kept; otherwise the one on the same object is tinted.
  if (!targetGraphic) targetGraphic = Ref<Graphic>(GetComponent<Graphic>());
}

void Selectable::OnEnable() {
  Selectables().push_back(this);
  ApplyTransition();
}

void Selectable::OnDisable() {
  auto& v = Selectables();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  // The flags are cleared because the matching up, exit or deselect event may not reach a disabled
  // control, which would come back looking pressed or hovered.
  pointerInside_ = pointerDown_ = hasSelection_ = false;
  ApplyTransition();
}

// The order of the tests is the priority. A control that was clicked and is still under the
// pointer shows Selected, not Highlighted, and a disabled one ignores all three flags.
Selectable::SelectionState Selectable::currentSelectionState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pointerDown_) return SelectionState::Pressed;
  if (hasSelection_) return SelectionState::Selected;
  if (pointerInside_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

// Runs after each flag change and again every LateUpdate, which is how direct writes to
// `interactable` or `colors` become visible without a setter. With Transition::None the renderer's
// tint is left alone.
void Selectable::ApplyTransition() {
  if (transition != Transition::ColorTint) return;
  Graphic* g = targetGraphic.get();
  CanvasRenderer* cr = g ? g->canvasRenderer() : nullptr;
  if (!cr) return;
  Color c = colors.normalColor;
  switch (currentSelectionState()) {
    case SelectionState::Normal: c = colors.normalColor; break;
    case SelectionState::Highlighted: c = colors.highlightedColor; break;
    case SelectionState::Pressed: c = colors.pressedColor; break;
    case SelectionState::Selected: c = colors.selectedColor; break;
    case SelectionState::Disabled: c = colors.disabledColor; break;
  }
  cr->tint = Mul(c, colors.colorMultiplier);
}

void Selectable::Select() {
  EventSystem* es = EventSystem::current();
  // SetSelectedGameObject logs an error when called from inside a select or deselect handler, so
  // that case is filtered out here. hasSelection_ is not set here; it follows from the OnSelect
  // event.
  if (es && !es->alreadySelecting()) es->SetSelectedGameObject(sceneObject());
}

void Selectable::OnPointerDown(PointerEventData& d) {
  if (!LeftButton(d)) return;
  if (IsInteractable()) Select();
  // Recorded even when the control is not interactable; currentSelectionState tests Disabled
  // first, so the press does not show.
  pointerDown_ = true;
  ApplyTransition();
}

void Selectable::OnPointerUp(PointerEventData& d) {
  if (!LeftButton(d)) return;
  // Not tied to IsInteractable, so a control disabled in the middle of a press does not stay
  // pressed.
  pointerDown_ = false;
  ApplyTransition();
}

void Selectable::OnPointerEnter(PointerEventData&) {
  pointerInside_ = true;
  ApplyTransition();
}

void Selectable::OnPointerExit(PointerEventData&) {
  pointerInside_ = false;
  ApplyTransition();
}

void Selectable::OnSelect(BaseEventData&) {
  hasSelection_ = true;
  ApplyTransition();
}

void Selectable::OnDeselect(BaseEventData&) {
  hasSelection_ = false;
  ApplyTransition();
}

// Scores each candidate by along / distance², which equals the cosine of its angle divided by its
// distance. Looking right, a control at (100, 0) scores 100/10000 = 0.01 and one at (60, 60)
// scores 60/7200 = 0.0083, so the first wins. On a tie the control enabled earlier is kept.
Selectable* Selectable::FindSelectable(Vector2 dir) const {
  RectTransform* me = sceneObject()->rectTransform();
  // A zero direction cannot be normalized.
  if (!me || glm::length(dir) == 0) return nullptr;
  dir = glm::normalize(dir);
  auto centre = [](const RectTransform& rt) {
    auto r = rt.rect();
    return Vector2(rt.localToWorldMatrix() * Vector4(r.x + r.width / 2, r.y + r.height / 2, 0, 1));
  };
  Vector2 from = centre(*me);
  Selectable* best = nullptr;
  float bestScore = 0;
  for (Selectable* s : Selectables()) {
    if (s == this || !s->IsInteractable() || !s->sceneObject()->rectTransform()) continue;
    Vector2 to = centre(*s->sceneObject()->rectTransform()) - from;
    float along = glm::dot(dir, to);
    // Skips what lies behind or exactly sideways, and also a control with the same centre, which
    // would make the division below 0/0.
    if (along <= 0) continue;
    // Prefer what lies straight ahead and near: the same score the direction and distance give.
    float score = along / glm::dot(to, to);
    if (score > bestScore) {
      bestScore = score;
      best = s;
    }
  }
  return best;
}

// An explicit neighbour replaces the search altogether: if it is set but not interactable, the
// selection stays and the event is left unused.
void Selectable::OnMove(AxisEventData& d) {
  Selectable* next = nullptr;
  switch (d.moveDir) {
    case MoveDirection::Up: next = selectOnUp ? selectOnUp.get() : FindSelectable({0, 1}); break;
    case MoveDirection::Down: next = selectOnDown ? selectOnDown.get() : FindSelectable({0, -1}); break;
    case MoveDirection::Left: next = selectOnLeft ? selectOnLeft.get() : FindSelectable({-1, 0}); break;
    case MoveDirection::Right: next = selectOnRight ? selectOnRight.get() : FindSelectable({1, 0}); break;
    case MoveDirection::None: break;
  }
  if (next && next->IsInteractable()) {
    d.Use();
    next->Select();
  }
}

// ---- Button

void Button::Press() {
  if (IsInteractable()) onClick.Invoke();
}

void Button::OnPointerClick(PointerEventData& d) {
  if (LeftButton(d)) Press();
}

// ---- Toggle and ToggleGroup

void ToggleGroup::RegisterToggle(Toggle* t) {
  // SetGroup and OnEnable both register, so the same toggle can arrive twice.
  for (auto& r : toggles_)
    if (r.get() == t) return;
  toggles_.emplace_back(t);
}

void ToggleGroup::UnregisterToggle(Toggle* t) {
  // Empty references, left by toggles that are gone, are swept out on the same pass.
  toggles_.erase(std::remove_if(toggles_.begin(), toggles_.end(), [&](const Ref<Toggle>& r) { return !r || r.get() == t; }), toggles_.end());
}

void ToggleGroup::NotifyToggleOn(Toggle* t, bool sendCallback) {
  // Walks a copy because callbacks raised by Set may register or unregister toggles. `t` must
  // already be on and registered: a group that forbids switching off lets the others go off only
  // because it finds `t` on.
  for (auto& r : std::vector<Ref<Toggle>>(toggles_))
    if (Toggle* o = r.get(); o && o != t && o->isOn()) o->Set(false, sendCallback);
}

bool ToggleGroup::AnyTogglesOn() const {
  for (auto& r : toggles_)
    if (r && r->isOn()) return true;
  return false;
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> out;
  for (auto& r : toggles_)
    if (r && r->isOn()) out.push_back(r.get());
  return out;
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
  bool keep = allowSwitchOff;
  // Without this, Set would refuse to switch off the last toggle. Callbacks raised in the loop see
  // the flag as true.
  allowSwitchOff = true;
  for (auto& r : std::vector<Ref<Toggle>>(toggles_))
    if (r) r->Set(false, sendCallback);
  allowSwitchOff = keep;
}

void Toggle::SetGroup(ToggleGroup* g) {
  if (ToggleGroup* old = group_.get()) old->UnregisterToggle(this);
  group_ = g ? Ref<ToggleGroup>(g) : Ref<ToggleGroup>();
  // An inactive toggle only remembers the group; OnEnable registers it later.
  if (g && isActiveAndEnabled()) {
    g->RegisterToggle(this);
    if (is_on_) g->NotifyToggleOn(this);
  }
}

void Toggle::OnEnable() {
  Selectable::OnEnable();
  if (ToggleGroup* g = group_.get()) {
    g->RegisterToggle(this);
    // When several toggles of a group start on, each one enabled switches off those before it, so
    // the last one enabled stays on.
    if (is_on_) g->NotifyToggleOn(this);
  }
  ShowGraphic();
}

void Toggle::OnDisable() {
  // A disabled toggle keeps is_on_ but no longer counts for its group.
  if (ToggleGroup* g = group_.get()) g->UnregisterToggle(this);
  Selectable::OnDisable();
}

void Toggle::SetIsOn(bool on) { Set(on, true); }
void Toggle::SetIsOnWithoutNotify(bool on) { Set(on, false); }

void Toggle::Set(bool on, bool notify) {
  if (on == is_on_) return;
  ToggleGroup* g = group_.get();
  // A group that must keep one toggle on refuses to switch off its last one.
  if (g && g->isActiveAndEnabled() && isActiveAndEnabled() && !on && !g->allowSwitchOff) {
    // With A on and B off, switching A off finds no other and is refused without a callback.
    // Switching B on sets B first, then A's switch-off finds B on and passes.
    bool another = false;
    for (auto& r : g->toggles())
      if (r && r.get() != this && r->isOn()) another = true;
    if (!another) return;
  }
  // Must come before NotifyToggleOn, whose calls on the other toggles look for this one being on.
  // Their callbacks therefore run before this toggle's own.
  is_on_ = on;
  if (g && g->isActiveAndEnabled() && isActiveAndEnabled() && on) g->NotifyToggleOn(this, notify);
  ShowGraphic();
  if (notify) onValueChanged.Invoke(on);
}

void Toggle::ShowGraphic() {
  // Only alpha changes, so the mark keeps its tint colour.
  if (Graphic* g = graphic.get())
    if (CanvasRenderer* cr = g->canvasRenderer()) cr->tint.a = is_on_ ? 1.0f : 0.0f;
}

void Toggle::OnPointerClick(PointerEventData& d) {
  if (LeftButton(d)) Press();
}

// ---- Slider

float Slider::Clamp(float v) const {
  if (!std::isfinite(v)) v = minValue;
  // std::clamp needs lo <= hi, while minValue may be the larger one for a range that runs
  // backwards.
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  return wholeNumbers ? std::round(v) : v;
}

void Slider::Set(float v, bool notify) {
  v = Clamp(v);
  if (v == value_) {
    // The value is the same, but the range or direction may have changed since the last drawing.
    UpdateVisuals();
    return;
  }
  value_ = v;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(v);
}

void Slider::SetValue(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

float Slider::normalizedValue() const {
  // Avoids 0/0 on an empty range. A backwards range works: 7.5 in 10..0 gives -2.5 / -10 = 0.25.
  if (maxValue == minValue) return 0.0f;
  return (value_ - minValue) / (maxValue - minValue);
}

void Slider::SetNormalizedValue(float v) { SetValue(minValue + (maxValue - minValue) * std::clamp(v, 0.0f, 1.0f)); }

void Slider::OnEnable() {
  Selectable::OnEnable();
  UpdateVisuals();
}

// Moves the parts by anchors on the sliding axis only. At 0.3 from left to right the fill spans 0
// to 0.3 with the handle at 0.3; from right to left it spans 0.7 to 1 with the handle at 0.7.
void Slider::UpdateVisuals() {
  float n = std::clamp(normalizedValue(), 0.0f, 1.0f);
  int axis = direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft ? 0 : 1;
  bool reverse = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
  if (RectTransform* f = fillRect.get()) {
    f->anchorMin[axis] = reverse ? 1 - n : 0;
    f->anchorMax[axis] = reverse ? 1 : n;
  }
  if (RectTransform* h = handleRect.get()) {
    h->anchorMin[axis] = h->anchorMax[axis] = reverse ? 1 - n : n;
  }
}

void Slider::UpdateDrag(const PointerEventData& d) {
  RectTransform* area = Container(handleRect);
  if (!area) area = Container(fillRect);
  if (!area) return;
  Vector2 local;
  if (!ScreenPointToLocalPointInRectangle(*area, d.position, local)) return;
  auto r = area->rect();
  int axis = direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft ? 0 : 1;
  float size = axis == 0 ? r.width : r.height;
  // Written as a negation so that NaN is rejected along with zero.
  if (!(size > 0)) return;
  // r.x is the rectangle's low edge in its own space. With r.x = -100, width 200 and local.x =
  // -50, t is 50/200 = 0.25, or 0.75 from right to left.
  float t = ((axis == 0 ? local.x - r.x : local.y - r.y)) / size;
  t = std::clamp(t, 0.0f, 1.0f);
  if (direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom) t = 1 - t;
  SetNormalizedValue(t);
}

void Slider::OnPointerDown(PointerEventData& d) {
  if (!LeftButton(d) || !IsInteractable()) return;
  // The base call comes first, so the slider is selected and shown pressed before a value callback
  // can run.
  Selectable::OnPointerDown(d);
  UpdateDrag(d);
}

void Slider::OnDrag(PointerEventData& d) {
  if (!LeftButton(d) || !IsInteractable()) return;
  UpdateDrag(d);
}

// Keys along the slider's axis change the value; keys across it fall through to navigation, as
// does any key when the slider is not interactable.
void Slider::OnMove(AxisEventData& d) {
  if (!IsInteractable()) {
    Selectable::OnMove(d);
    return;
  }
  bool horizontal = direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
  bool reverse = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
  float step = wholeNumbers ? 1.0f : (maxValue - minValue) * 0.1f;
  int sign = 0;
  if (horizontal && d.moveDir == MoveDirection::Right) sign = 1;
  if (horizontal && d.moveDir == MoveDirection::Left) sign = -1;
  if (!horizontal && d.moveDir == MoveDirection::Up) sign = 1;
  if (!horizontal && d.moveDir == MoveDirection::Down) sign = -1;
  if (sign == 0) {
    Selectable::OnMove(d);
    return;
  }
  // The sign flips for reversed directions so the handle moves the way the key points. The event
  // is used even at the end of the range, so the selection does not jump away there.
  SetValue(value_ + step * static_cast<float>(reverse ? -sign : sign));
  d.Use();
}

// ---- Scrollbar

void Scrollbar::Set(float v, bool notify) {
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, 0.0f, 1.0f);
  // Snaps to evenly spaced stops that include both ends. With 5 steps, 0.6 becomes round(2.4) / 4
  // = 0.5.
  if (numberOfSteps > 1) v = std::round(v * static_cast<float>(numberOfSteps - 1)) / static_cast<float>(numberOfSteps - 1);
  bool changed = v != value_;
  value_ = v;
  UpdateVisuals();
  if (changed && notify) onValueChanged.Invoke(v);
}

void Scrollbar::SetValue(float v) { Set(v, true); }
void Scrollbar::SetValueWithoutNotify(float v) { Set(v, false); }

void Scrollbar::SetSize(float s) {
  size_ = std::isfinite(s) ? std::clamp(s, 0.0f, 1.0f) : 0.0f;
  UpdateVisuals();
}

void Scrollbar::UpdateVisuals() {
  RectTransform* h = handleRect.get();
  if (!h) return;
  int axis = direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1;
  bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  // The handle's low edge can only travel over 1 - size_. Value 0.5 with size 0.2 gives 0.4 to
  // 0.6; reversed, value 0.25 gives 1 - 0.2 - 0.2 = 0.6 to 0.8.
  float start = value_ * (1 - size_);
  if (reverse) start = 1 - start - size_;
  h->anchorMin[axis] = start;
  h->anchorMax[axis] = start + size_;
}

void Scrollbar::OnPointerDown(PointerEventData& d) {
  if (!LeftButton(d) || !IsInteractable()) return;
  Selectable::OnPointerDown(d);
  // Reset on each press, so a jump on the track centres the handle on the pointer instead of using
  // an earlier grab point.
  offset_ = {0, 0};
  RectTransform* h = handleRect.get();
  Vector2 local;
  // Pressing the handle drags it from where it was taken; pressing the track jumps there.
  if (h && ScreenPointToLocalPointInRectangle(*h, d.position, local)) {
    auto r = h->rect();
    if (local.x >= r.x && local.y >= r.y && local.x < r.x + r.width && local.y < r.y + r.height)
      offset_ = local - Vector2(r.x + r.width / 2, r.y + r.height / 2);
    else
      OnDrag(d);
  }
}

void Scrollbar::OnBeginDrag(PointerEventData&) {}

void Scrollbar::OnDrag(PointerEventData& d) {
  if (!LeftButton(d) || !IsInteractable()) return;
  RectTransform* area = Container(handleRect);
  if (!area) return;
  Vector2 local;
  if (!ScreenPointToLocalPointInRectangle(*area, d.position, local)) return;
  auto r = area->rect();
  int axis = direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1;
  // The distance the handle can travel. A handle that fills its track has none, and the drag is
  // ignored.
  float length = (axis == 0 ? r.width : r.height) * (1 - size_);
  if (!(length > 0)) return;
  // Taking off half the handle makes this its low edge, measured from the track's low edge. On a
  // 200 wide track with size 0.2 and the pointer at 100, it is 100 - 20 = 80, and 80/160 gives
  // 0.5.
  float handleCentre = (axis == 0 ? local.x - offset_.x - r.x : local.y - offset_.y - r.y) - (axis == 0 ? r.width : r.height) * size_ / 2;
  float v = handleCentre / length;
  if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) v = 1 - v;
  SetValue(v);
}

void Scrollbar::OnMove(AxisEventData& d) {
  bool horizontal = direction == Direction::LeftToRight || direction == Direction::RightToLeft;
  // One key press moves exactly one stop when there are steps (0.25 with 5), otherwise a tenth of
  // the range.
  float step = numberOfSteps > 1 ? 1.0f / static_cast<float>(numberOfSteps - 1) : 0.1f;
  int sign = 0;
  if (horizontal && d.moveDir == MoveDirection::Right) sign = 1;
  if (horizontal && d.moveDir == MoveDirection::Left) sign = -1;
  if (!horizontal && d.moveDir == MoveDirection::Up) sign = 1;
  if (!horizontal && d.moveDir == MoveDirection::Down) sign = -1;
  if (sign == 0 || !IsInteractable()) {
    Selectable::OnMove(d);
    return;
  }
  SetValue(value_ + step * static_cast<float>(sign));
  d.Use();
}

}  // namespace engine
