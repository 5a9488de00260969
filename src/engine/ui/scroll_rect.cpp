/*
 * Moves a content rectangle inside a view by changing its anchoredPosition, from drags, the wheel,
 * scrollbars and scripts. Drag and wheel handlers write the position at once, while LateUpdate
 * adds what needs time: spring back, inertia and the velocity measured during a drag. Both rely on
 * CalculateOffset, which compares content and view bounds in the view's space and says how far the
 * content must return. LateUpdate then refreshes the scrollbars and raises onValueChanged if the
 * normalised position moved. Scrollbar listeners capture this object, so they are hooked on enable
 * and on reassignment, and removed on disable.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/engine.h"

namespace engine {

namespace {

// How far an overshoot shows: it grows ever slower, never past the view's size.
float RubberDelta(float over, float viewSize) {
  // Guards the division below. With a view of 200, an overshoot of 100 shows as (1 - 1 / 1.275) *
  // 200, about 43.
  if (viewSize <= 0) return 0;
  return (1 - 1 / (std::abs(over) * 0.55f / viewSize + 1)) * viewSize * (over < 0 ? -1.0f : 1.0f);
}

// A critically damped spring towards target, taking about smoothTime.
float Dt() {
  // Without a current engine the step is 0, and LateUpdate then skips both movement and velocity
  // tracking.
  Engine* e = Engine::Current();
  return e ? static_cast<float>(e->time().unscaledDeltaTime) : 0.0f;
}

}  // namespace

RectTransform* ScrollRect::viewRect() const {
  if (RectTransform* v = viewport.get()) return v;
  return sceneObject()->rectTransform();
}

ScrollRect::Bounds ScrollRect::ViewBounds() const {
  RectTransform* v = viewRect();
  if (!v) return {};
  auto r = v->rect();
  return {{r.x, r.y}, {r.x + r.width, r.y + r.height}};
}

ScrollRect::Bounds ScrollRect::ContentBounds() const {
  RectTransform* c = content.get();
  RectTransform* v = viewRect();
  if (!c || !v) return {};
  // The content's rectangle in the view's space, from its anchors (current even mid-frame).
  auto pr = v->rect();
  // The rectangle is relative to the content's pivot, so the pivot's place in the view is worked
  // out first and the scaled corners are added to it.
  auto r = c->rect();
  Vector2 anchorRef = c->anchorMin + (c->anchorMax - c->anchorMin) * c->pivot;
  Vector2 pos = Vector2(pr.x, pr.y) + Vector2(pr.width, pr.height) * anchorRef + c->anchoredPosition;
  Vector2 scale(c->localScale);
  Bounds b{pos + Vector2(r.x, r.y) * scale, pos + Vector2(r.x + r.width, r.y + r.height) * scale};
  Bounds view = ViewBounds();
  // Content smaller than the view behaves as if it filled it, anchored at its pivot.
  for (int a = 0; a < 2; ++a) {
    // A view 100 high with content 60 high and pivot y 1 has an excess of 40: min drops by 40 and
    // max stays, so short content rests at the top.
    float excess = view.size()[a] - b.size()[a];
    if (excess > 0) {
      b.min[a] -= excess * c->pivot[a];
      b.max[a] += excess * (1 - c->pivot[a]);
    }
  }
  return b;
}

// A gap at the upper edge gives a positive offset, one at the lower edge a negative one. With a
// view of 0..100 and content of -100..100, a delta of -30 leaves the content at -130..70 and
// returns 30. Both gaps can't occur together, because ContentBounds is at least as large as the
// view.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
  Vector2 offset{0, 0};
  if (movementType == MovementType::Unrestricted) return offset;
  Bounds view = ViewBounds(), c = ContentBounds();
  c.min += delta;
  c.max += delta;
  for (int a = 0; a < 2; ++a) {
    if (a == 0 ? !horizontal : !vertical) continue;
    if (c.max[a] < view.max[a]) offset[a] = view.max[a] - c.max[a];
    else if (c.min[a] > view.min[a]) offset[a] = view.min[a] - c.min[a];
  }
  return offset;
}

// A disabled axis keeps its current value. One non-finite coordinate drops the whole move, so a
// bad value never reaches the transform.
void ScrollRect::SetContentAnchoredPosition(Vector2 p) {
  RectTransform* c = content.get();
  if (!c) return;
  if (!horizontal) p.x = c->anchoredPosition.x;
  if (!vertical) p.y = c->anchoredPosition.y;
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  c->anchoredPosition = p;
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& d) {
  if (d.button != PointerEventData::InputButton::Left) return;
  // Stops coasting before a drag has begun. An elastic overshoot still springs back until
  // OnBeginDrag sets dragging_.
  velocity = {0, 0};
}

void ScrollRect::OnBeginDrag(PointerEventData& d) {
  if (d.button != PointerEventData::InputButton::Left || !isActiveAndEnabled() || !content) return;
  RectTransform* v = viewRect();
  if (!v || !ScreenPointToLocalPointInRectangle(*v, d.position, pointerStart_)) return;
  // OnDrag measures from these two fixed starting points rather than from the last event, so small
  // errors and edge corrections don't add up.
  contentStart_ = content->anchoredPosition;
  dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& d) {
  if (!dragging_ || d.button != PointerEventData::InputButton::Left || !isActiveAndEnabled() || !content) return;
  RectTransform* v = viewRect();
  Vector2 local;
  if (!v || !ScreenPointToLocalPointInRectangle(*v, d.position, local)) return;
  Vector2 pos = contentStart_ + (local - pointerStart_);
  // The bounds reflect the present position, so the offset is asked for the difference still to be
  // applied.
  Vector2 offset = CalculateOffset(pos - content->anchoredPosition);
  pos += offset;
  if (movementType == MovementType::Elastic) {
    Bounds view = ViewBounds();
    // The position now sits exactly on the edge. Part of the overshoot is given back: an offset of
    // -100 in a view of 200 moves it about 43 past the edge again.
    for (int a = 0; a < 2; ++a)
      if (offset[a] != 0) pos[a] -= RubberDelta(offset[a], view.size()[a]);
  }
  SetContentAnchoredPosition(pos);
}

void ScrollRect::OnEndDrag(PointerEventData& d) {
  if (d.button != PointerEventData::InputButton::Left) return;
  // Velocity is kept, so LateUpdate can carry the movement on.
  dragging_ = false;
}

void ScrollRect::OnScroll(PointerEventData& d) {
  if (!isActiveAndEnabled() || !content) return;
  Vector2 delta = d.scrollDelta;
  // The wheel scrolls down the list; a horizontal-only view takes the wheel sideways.
  delta.y *= -1;
  if (vertical && !horizontal) {
    // The larger of the two deltas wins, so a sideways wheel still moves a vertical-only view: x 3
    // and y -1 give y 3.
    if (std::abs(delta.x) > std::abs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (horizontal && !vertical) {
    if (std::abs(delta.y) > std::abs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  Vector2 pos = content->anchoredPosition + delta * scrollSensitivity;
  // Only clamped movement is corrected here; an elastic view may overshoot and LateUpdate brings
  // it back.
  if (movementType == MovementType::Clamped) pos += CalculateOffset(pos - content->anchoredPosition);
  SetContentAnchoredPosition(pos);
  d.Use();
}

void ScrollRect::LateUpdate() {
  RectTransform* c = content.get();
  if (!c) return;
  // Runs each frame because the scrollbar fields are public and can be reassigned without a call.
  HookScrollbars();
  float dt = Dt();
  Vector2 offset = CalculateOffset({0, 0});
  if (!dragging_ && (offset != Vector2(0, 0) || velocity != Vector2(0, 0)) && dt > 0) {
    Vector2 pos = c->anchoredPosition;
    for (int a = 0; a < 2; ++a) {
      if (movementType == MovementType::Elastic && offset[a] != 0) {
        float speed = velocity[a];
        // SmoothDamp updates the speed it is given, so inertia flows into the spring without a
        // jump when the content crosses an edge.
        pos[a] = engine::SmoothDamp(pos[a], pos[a] + offset[a], speed, elasticity, INFINITY, dt);
        if (std::abs(speed) < 1) speed = 0;
        velocity[a] = speed;
      } else if (inertia) {
        // The power makes the decay independent of frame rate: at 0.135, a velocity of 1000 falls
        // to 135 after one second, in however many steps. Below 1 it is cut to 0 so that movement
        // ends.
        velocity[a] *= std::pow(decelerationRate, dt);
        if (std::abs(velocity[a]) < 1) velocity[a] = 0;
        pos[a] += velocity[a] * dt;
      } else {
        velocity[a] = 0;
      }
    }
    if (movementType == MovementType::Clamped) {
      Vector2 o = CalculateOffset(pos - c->anchoredPosition);
      pos += o;
    }
    SetContentAnchoredPosition(pos);
  }
  if (dragging_ && inertia && dt > 0) {
    // Blends a tenth-of-a-second average of the drag speed. A step of 0.02 takes 20% of the new
    // reading; the cap keeps steps over 0.1 from overshooting it.
    Vector2 now = (c->anchoredPosition - prevPosition_) / dt;
    velocity = velocity + (now - velocity) * std::min(dt * 10, 1.0f);
  }
  // Must follow the movement above, so the next frame measures only its own travel.
  prevPosition_ = c->anchoredPosition;
  UpdateScrollbars();
  Vector2 n = normalizedPosition();
  if (n != lastNormalized_) {
    // The starting value of (-1, -1) marks that nothing was recorded yet; the first reading is
    // stored without raising the event.
    bool first = lastNormalized_ == Vector2(-1, -1);
    lastNormalized_ = n;
    if (!first) onValueChanged.Invoke(n);
  }
}

float ScrollRect::horizontalNormalizedPosition() const {
  Bounds view = ViewBounds(), c = ContentBounds();
  float range = c.size().x - view.size().x;
  // Content that fits has no range to divide by, so the result is just 0 or 1, depending on which
  // side it is displaced to.
  if (range <= 0) return view.min.x > c.min.x ? 1.0f : 0.0f;
  return (view.min.x - c.min.x) / range;
}

float ScrollRect::verticalNormalizedPosition() const {
  Bounds view = ViewBounds(), c = ContentBounds();
  float range = c.size().y - view.size().y;
  if (range <= 0) return view.min.y > c.min.y ? 1.0f : 0.0f;
  return (view.min.y - c.min.y) / range;
}

void ScrollRect::SetNormalized(float v, int axis) {
  RectTransform* c = content.get();
  if (!c || !std::isfinite(v)) return;
  Bounds view = ViewBounds(), b = ContentBounds();
  float range = b.size()[axis] - view.size()[axis];
  // With a view starting at 0 and a range of 200, v 0.25 wants the content's lower edge at -50. v
  // isn't clamped, so values outside 0..1 place the content past an edge.
  float wantMin = view.min[axis] - v * range;
  Vector2 p = c->anchoredPosition;
  p[axis] += wantMin - b.min[axis];
  c->anchoredPosition = p;  // scripts may set it on a disabled axis too
  UpdateScrollbars();
}

void ScrollRect::SetNormalizedPosition(Vector2 p) {
  SetNormalized(p.x, 0);
  SetNormalized(p.y, 1);
}

void ScrollRect::HookScrollbars() {
  if (hookedH_ != horizontalScrollbar.get()) {
    // The old bar is reached through its Ref, since the raw pointer serves only for comparison and
    // may outlive the bar.
    if (Scrollbar* old = hookedHRef_.get()) old->onValueChanged.RemoveListener(hId_);
    hookedH_ = horizontalScrollbar.get();
    hookedHRef_ = horizontalScrollbar;
    hId_ = hookedH_ ? hookedH_->onValueChanged.AddListener([this](float v) { SetNormalized(v, 0); }) : 0;
  }
  if (hookedV_ != verticalScrollbar.get()) {
    if (Scrollbar* old = hookedVRef_.get()) old->onValueChanged.RemoveListener(vId_);
    hookedV_ = verticalScrollbar.get();
    hookedVRef_ = verticalScrollbar;
    vId_ = hookedV_ ? hookedV_->onValueChanged.AddListener([this](float v) { SetNormalized(v, 1); }) : 0;
  }
}

void ScrollRect::UpdateScrollbars() {
  Bounds view = ViewBounds(), c = ContentBounds();
  if (Scrollbar* h = horizontalScrollbar.get()) {
    h->SetSize(c.size().x > 0 ? std::clamp(view.size().x / c.size().x, 0.0f, 1.0f) : 1.0f);
    // Setting the value silently keeps the bar from calling SetNormalized back through its
    // listener.
    h->SetValueWithoutNotify(horizontalNormalizedPosition());
  }
  if (Scrollbar* v = verticalScrollbar.get()) {
    v->SetSize(c.size().y > 0 ? std::clamp(view.size().y / c.size().y, 0.0f, 1.0f) : 1.0f);
    v->SetValueWithoutNotify(verticalNormalizedPosition());
  }
}

void ScrollRect::OnEnable() { HookScrollbars(); }

void ScrollRect::OnDisable() {
  dragging_ = false;
  velocity = {0, 0};
  if (Scrollbar* h = hookedHRef_.get()) h->onValueChanged.RemoveListener(hId_);
  if (Scrollbar* v = hookedVRef_.get()) v->onValueChanged.RemoveListener(vId_);
  // Forgetting the bars makes the next OnEnable see a difference and hook them again.
  hookedH_ = hookedV_ = nullptr;
  hookedHRef_ = {};
  hookedVRef_ = {};
  hId_ = vId_ = 0;
}

}  // namespace engine
