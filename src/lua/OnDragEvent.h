// Reports the drag of a control inside a scroll view to one listener and passes the drag on to
// that scroll view, so the list still scrolls while the control is dragged.
#pragma once

#include <functional>

#include "engine/ui/scroll_rect.h"

namespace LuaFramework {

enum class DragState { Start = 0, DragMoving = 1, End = 2 };

class OnDragEvent : public engine::Behaviour,
                    public engine::IInitializePotentialDragHandler,
                    public engine::IBeginDragHandler,
                    public engine::IDragHandler,
                    public engine::IEndDragHandler {
 public:
  std::string_view TypeName() const override { return "OnDragEvent"; }

  engine::Ref<engine::ScrollRect> scrollView;
  engine::Ref<engine::ScrollRect> draggablePanel;  // older name of scrollView
  engine::Ref<engine::Transform> mTrans;
  engine::Ref<engine::ScrollRect> mScroll;
  bool mAutoFind = false;
  bool mStarted = false;
  std::function<void(DragState, engine::PointerEventData&)> OnEventDrag;

  void AddDragEvent(std::function<void(DragState, engine::PointerEventData&)> listener) { OnEventDrag = std::move(listener); }

  void OnEnable() override;
  void Start() override;
  void OnInitializePotentialDrag(engine::PointerEventData& d) override;
  void OnBeginDrag(engine::PointerEventData& d) override;
  void OnDrag(engine::PointerEventData& d) override;
  void OnEndDrag(engine::PointerEventData& d) override;

 private:
  void FindScrollView();
  void Notify(DragState state, engine::PointerEventData& d);
  // The primary mouse button (-1) and the first finger (0) drag; other pointers are ignored.
  static bool Tracked(const engine::PointerEventData& d) { return d.pointerId == -1 || d.pointerId == 0; }
};

}  // namespace LuaFramework
