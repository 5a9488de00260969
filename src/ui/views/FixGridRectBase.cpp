/*
 * Stops the list when a drag ends and tweens its content to a multiple of the cell step along the
 * drag axis. The list record may arrive before or after Start: Prepare does its work once both
 * have happened, and derives the half item size and the content transform that OnEndDrag relies
 * on.
 */
#include "ui/views/FixGridRectBase.h"

#include <cmath>

#include "engine/core/console.h"
#include "engine/tween/tween.h"
#include "engine/ui/scroll_rect.h"
#include "ui/views/UiPlacement.h"

void FixGridRectBase::InitContent(const UIContent& content) {
  m_uiContent = content;
  if (m_bWidgetReady) Prepare();
}

void FixGridRectBase::Start() {
  m_bWidgetReady = true;
  Prepare();
}

void FixGridRectBase::Prepare() {
  if (!m_uiContent) return;
  if (m_uiContent->ItemSize <= 0) {
    engine::Console::Error("请设置Item的宽度");
    return;
  }
  halfItemLength = m_uiContent->ItemSize / 2;
  engine::SceneObject* c = m_uiContent->ScrollRectContent.get();
  contentRectTf = engine::Ref<engine::RectTransform>(c ? c->rectTransform() : nullptr);
}

void FixGridRectBase::OnEndDrag(engine::PointerEventData&) {
  // Not prepared (no record, or no item size): nothing to snap to.
  if (!m_uiContent || !contentRectTf) return;
  const UIContent& ui = *m_uiContent;
  engine::ScrollRect* scroll = ui.m_ScorllRect.get();
  if (!scroll) return;
  // Ends the scroll's own motion, which would otherwise compete with the tween for the content's
  // position.
  scroll->StopMovement();
  const float step = ui.ItemSize + ui.ItemSpaceLength;
  // A spacing that cancels the item size leaves no cells to count.
  if (!(step > 0)) return;
  const bool vertical = ui.m_DragDirection == DragDirection::Vertical;
  const float normalized = vertical ? scroll->verticalNormalizedPosition() : scroll->horizontalNormalizedPosition();
  if (normalized <= 0 || normalized >= 1) return;  // resting at an end of the list
  const int axis = vertical ? 1 : 0;
  engine::RectTransform* rt = contentRectTf.get();
  const float local = ui::UiLocalPosition(*rt)[axis];
  const float b = std::abs(local - ui.Margin);
  // With ItemSize 100, spacing 20 and margin 0, step is 120. Content at 290 gives d = 2, and 290
  // is not beyond 240 + 50, so the target is 240; at 291 it is 360. The threshold is half an item,
  // not half a step.
  const float d = std::trunc(b / step);
  float target = step * d;
  if (b > step * d + halfItemLength) target = step * (d + 1);
  // Horizontal content moves towards negative x as the list advances, so the sign dropped by abs
  // is put back.
  if (!vertical) target = -target;
  engine::Ref<engine::RectTransform> ref(rt);
  // The content may be destroyed while the tween runs, so each step goes through the Ref.
  engine::tween::FloatTo(local, target, kSnapSeconds, [ref, axis](float v) {
    engine::RectTransform* t = ref.get();
    if (!t) return;
    engine::Vector3 p = ui::UiLocalPosition(*t);
    p[axis] = v;
    ui::SetUiLocalPosition(*t, p);
  })->SetTarget(engine::Ref<engine::Object>(rt->sceneObject()));
}
