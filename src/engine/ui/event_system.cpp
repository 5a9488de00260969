#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/core/engine.h"

namespace engine {

namespace {

struct Collect {
  Vector2 point, screen;
  std::vector<RaycastResult>& out;
  int order = 0;

  void Visit(const SceneObject& o, int rootCanvasOrder) {
    if (o.IsDestroyed() || !o.activeSelf()) return;
    int mine = order++;
    if (rootCanvasOrder < 0 && o.GetComponent<Canvas>()) rootCanvasOrder = mine;
    for (auto& c : o.components())
      if (auto* r = dynamic_cast<GraphicRaycaster*>(c.get()); r && !r->IsDestroyed()) {
        size_t first = out.size();
        r->Raycast(point, screen, out);
        for (size_t i = first; i < out.size(); ++i) out[i].canvasOrder = rootCanvasOrder;
      }
    for (auto& child : o.children()) Visit(*child, rootCanvasOrder);
  }
};

}  // namespace

std::vector<RaycastResult> RaycastAll(Vector2 screenPosition, Vector2 screenSize) {
  std::vector<RaycastResult> out;
  Engine* e = Engine::Current();
  if (!e) return out;
  Collect walk{screenPosition, screenSize, out};
  for (Scene* scene : e->loadedScenes())
    for (auto& root : scene->roots()) walk.Visit(*root, -1);
  std::stable_sort(out.begin(), out.end(), InFrontOf);
  return out;
}

}  // namespace engine
