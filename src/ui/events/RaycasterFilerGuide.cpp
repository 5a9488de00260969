/*
 * Inverts the rectangle test for each raycast query, so a target that is destroyed or has no
 * rectangle leaves the element catching touches everywhere.
 */
#include "ui/events/RaycasterFilerGuide.h"

#include "ui/events/ScreenRect.h"

void RaycasterFilerGuide::SetTargetObj(engine::SceneObject* target) {
  objTarget = target ? engine::Ref<engine::SceneObject>(target) : engine::Ref<engine::SceneObject>();
}

bool RaycasterFilerGuide::IsRaycastLocationValid(engine::Vector2 screenPoint) const {
  const engine::SceneObject* target = objTarget.get();
  if (!target) return true;
  return !uievents::RectContainsScreenPoint(target, screenPoint);
}
