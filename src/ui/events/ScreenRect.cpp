#include "ui/events/ScreenRect.h"

#include "engine/core/scene_object.h"
#include "engine/ui/controls.h"

namespace uievents {

bool RectContainsScreenPoint(const engine::SceneObject* o, engine::Vector2 screenPoint) {
  if (!o || o->IsDestroyed()) return false;
  const engine::RectTransform* rt = o->rectTransform();
  engine::Vector2 local;
  if (!rt || !engine::ScreenPointToLocalPointInRectangle(*rt, screenPoint, local)) return false;
  auto r = rt->rect();
  // Left and lower edges inside, right and upper edges outside, as graphics are hit.
  return local.x >= r.x && local.x < r.x + r.width && local.y >= r.y && local.y < r.y + r.height;
}

std::string Describe(const engine::Object* o) {
  if (!o) return "null";
  return o->Name() + " (" + std::string(o->TypeName()) + ")";
}

}  // namespace uievents
