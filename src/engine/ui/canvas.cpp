#include "engine/ui/canvas.h"

#include <algorithm>

namespace engine {

namespace {

using RectF = RectTransform::RectF;

// Where a node sits on the screen: its pivot, its scale up the chain, and its own rectangle
// (size and lower-left corner relative to the pivot, in its local units).
struct Frame {
  Vector2 origin;
  Vector2 scale;
  Vector2 size;
  Vector2 rectMin;
};

Frame ScreenFrame(Vector2 screen) { return {screen * 0.5f, {1, 1}, screen, -screen * 0.5f}; }

Frame ChildFrame(const Frame& p, const Transform& t) {
  if (!t.IsRect()) {
    // A plain transform inside a canvas is a point at its local position.
    return {p.origin + p.scale * Vector2(t.localPosition), p.scale * Vector2(t.localScale), {0, 0}, {0, 0}};
  }
  const auto& r = static_cast<const RectTransform&>(t);
  Vector2 size = r.sizeDelta + (r.anchorMax - r.anchorMin) * p.size;
  Vector2 anchor = p.rectMin + p.size * (r.anchorMin + (r.anchorMax - r.anchorMin) * r.pivot);
  return {p.origin + p.scale * (anchor + r.anchoredPosition), p.scale * Vector2(r.localScale), size, -r.pivot * size};
}

RectF ScreenRect(const Frame& f) {
  Vector2 a = f.origin + f.scale * f.rectMin;
  Vector2 b = f.origin + f.scale * (f.rectMin + f.size);
  Vector2 lo = glm::min(a, b), hi = glm::max(a, b);
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

bool Contains(const RectF& r, Vector2 p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

Canvas* NearestCanvas(const SceneObject* o) {
  for (; o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>()) return c;
  return nullptr;
}

struct Walk {
  const Canvas* canvas;
  int sortingOrder;
  Vector2 point;
  std::vector<RaycastResult>& out;
  int depth = 0;

  void Visit(const SceneObject& o, const Frame& frame, const Canvas* owner) {
    if (o.IsDestroyed() || !o.activeSelf()) return;
    int myDepth = depth++;
    if (auto* c = o.GetComponent<Canvas>()) owner = c;
    if (owner == canvas) {
      RectF rect = ScreenRect(frame);
      for (auto& comp : o.components()) {
        auto* g = dynamic_cast<Graphic*>(comp.get());
        if (!g || !g->raycastTarget || !g->isActiveAndEnabled() || !Contains(rect, point)) continue;
        RaycastResult r;
        r.graphic = Ref<Graphic>(g);
        r.sceneObject = Ref<SceneObject>(const_cast<SceneObject*>(&o));
        r.sortingOrder = sortingOrder;
        r.depth = myDepth;
        r.screenPosition = point;
        out.push_back(std::move(r));
      }
    }
    for (auto& child : o.children()) Visit(*child, ChildFrame(frame, *child->transform()), owner);
  }
};

}  // namespace

Canvas* Canvas::rootCanvas() const {
  const Canvas* root = this;
  for (const SceneObject* o = sceneObject() ? sceneObject()->parent() : nullptr; o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>()) root = c;
  return const_cast<Canvas*>(root);
}

int Canvas::effectiveSortingOrder() const {
  if (overrideSorting || !sceneObject()) return sortingOrder;
  Canvas* parent = NearestCanvas(sceneObject()->parent());
  return parent ? parent->effectiveSortingOrder() : sortingOrder;
}

std::optional<RectF> ScreenRectOf(const Transform& t, Vector2 screenSize) {
  std::vector<const SceneObject*> chain;
  const SceneObject* rootCanvasObject = nullptr;
  for (const SceneObject* o = t.sceneObject(); o; o = o->parent()) {
    chain.push_back(o);
    if (auto* c = o->GetComponent<Canvas>()) {
      rootCanvasObject = o;
      if (c->renderMode != RenderMode::ScreenSpaceOverlay) rootCanvasObject = nullptr;
    }
  }
  if (!rootCanvasObject) return std::nullopt;
  while (chain.back() != rootCanvasObject) chain.pop_back();
  Frame f = ScreenFrame(screenSize);
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) f = ChildFrame(f, *(*it)->transform());
  return ScreenRect(f);
}

bool InFrontOf(const RaycastResult& a, const RaycastResult& b) {
  if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
  if (a.canvasOrder != b.canvasOrder) return a.canvasOrder > b.canvasOrder;
  return a.depth > b.depth;
}

void GraphicRaycaster::Raycast(Vector2 screenPosition, Vector2 screenSize, std::vector<RaycastResult>& results) const {
  if (!isActiveAndEnabled()) return;
  const Canvas* canvas = sceneObject()->GetComponent<Canvas>();
  if (!canvas || !canvas->isActiveAndEnabled()) return;
  const Canvas* root = canvas->rootCanvas();
  if (root->renderMode != RenderMode::ScreenSpaceOverlay) return;
  size_t first = results.size();
  Walk walk{canvas, canvas->effectiveSortingOrder(), screenPosition, results};
  // Depths count from the root canvas, so nested canvases interleave with their parent's graphics.
  walk.Visit(*root->sceneObject(), ScreenFrame(screenSize), root);
  std::stable_sort(results.begin() + static_cast<std::ptrdiff_t>(first), results.end(), InFrontOf);
}

}  // namespace engine
