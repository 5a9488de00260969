// A scroll view: content dragged or wheeled inside a viewport, with elastic or clamped edges,
// inertia, scrollbars and normalised positions. Content is a child of the viewport.
#pragma once

#include "engine/ui/controls.h"

namespace engine {

class ScrollRect : public Behaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
 public:
  std::string_view TypeName() const override { return "ScrollRect"; }
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  Ref<RectTransform> content;
  Ref<RectTransform> viewport;  // empty: this object's rectangle
  bool horizontal = true;
  bool vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;  // seconds the spring takes back
  bool inertia = true;
  float decelerationRate = 0.135f;  // velocity kept after one second
  float scrollSensitivity = 1.0f;
  Ref<Scrollbar> horizontalScrollbar, verticalScrollbar;
  Event<Vector2> onValueChanged;  // the normalised position

  Vector2 velocity{0, 0};
  bool dragging() const { return dragging_; }
  Vector2 normalizedPosition() const { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }
  void SetNormalizedPosition(Vector2 p);
  float horizontalNormalizedPosition() const;
  float verticalNormalizedPosition() const;
  void SetHorizontalNormalizedPosition(float v) { SetNormalized(v, 0); }
  void SetVerticalNormalizedPosition(float v) { SetNormalized(v, 1); }
  void StopMovement() { velocity = {0, 0}; }

  void OnInitializePotentialDrag(PointerEventData& d) override;
  void OnBeginDrag(PointerEventData& d) override;
  void OnDrag(PointerEventData& d) override;
  void OnEndDrag(PointerEventData& d) override;
  void OnScroll(PointerEventData& d) override;
  void LateUpdate() override;
  void OnEnable() override;
  void OnDisable() override;

  // How far the content would have to move back to be inside the view after moving by delta.
  Vector2 CalculateOffset(Vector2 delta) const;

 private:
  struct Bounds {
    Vector2 min{0, 0}, max{0, 0};
    Vector2 size() const { return max - min; }
  };
  RectTransform* viewRect() const;
  Bounds ViewBounds() const;
  Bounds ContentBounds() const;  // in the view's space, grown to the view's size at the pivot
  void SetContentAnchoredPosition(Vector2 p);
  void SetNormalized(float v, int axis);
  void UpdateScrollbars();
  void HookScrollbars();

  bool dragging_ = false;
  Vector2 pointerStart_{0, 0}, contentStart_{0, 0}, prevPosition_{0, 0};
  Vector2 lastNormalized_{-1, -1};
  bool hooked_ = false;
  int hId_ = 0, vId_ = 0;
  Scrollbar* hookedH_ = nullptr;  // identity only; the refs say whether they still live
  Scrollbar* hookedV_ = nullptr;
  Ref<Scrollbar> hookedHRef_, hookedVRef_;
};

}  // namespace engine
