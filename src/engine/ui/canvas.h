// Canvases, the graphic raycaster on them and the screen rectangles of UI elements.
// Only screen-space overlay canvases are placed on the screen: there are no cameras yet, so
// camera and world-space canvases are not raycast. Rotations of UI elements are not applied.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/ui/controls.h"

namespace engine {

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

// The root of a UI tree. A screen-space overlay canvas covers the screen whatever its own
// rectangle says; its children are laid out inside the screen rectangle.
class Canvas : public Behaviour {
 public:
  std::string_view TypeName() const override { return "Canvas"; }
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  int sortingOrder = 0;  // higher orders draw in front
  // A nested canvas draws with its parent canvas's order unless it overrides it.
  bool overrideSorting = false;
  // The camera a screen-space camera canvas draws through (a Camera component); without one the
  // canvas draws like an overlay.
  Ref<Component> worldCamera;
  float planeDistance = 100;

  // The outermost canvas above (or at) this one.
  Canvas* rootCanvas() const;
  bool isRootCanvas() const { return rootCanvas() == this; }
  // The order this canvas draws with.
  int effectiveSortingOrder() const;
};

struct RaycastResult {
  Ref<Graphic> graphic;
  Ref<SceneObject> sceneObject;
  int sortingOrder = 0;  // of the graphic's canvas
  int canvasOrder = 0;   // scene order of the root canvas, for canvases of equal sorting order
  int depth = 0;         // drawing order inside the root canvas: later is in front
  Vector2 screenPosition{0, 0};
};

// Finds the graphics of its canvas under a screen point.
class GraphicRaycaster : public Behaviour {
 public:
  std::string_view TypeName() const override { return "GraphicRaycaster"; }
  // Appends the hits of this raycaster's canvas, front first: active, enabled graphics with
  // raycastTarget on whose screen rectangle holds the point (pixels from the lower left).
  void Raycast(Vector2 screenPosition, Vector2 screenSize, std::vector<RaycastResult>& results) const;
};

// The screen rectangle (pixels from the lower left) of a rectangle transform under a
// screen-space overlay canvas; empty when it is under none. Anchors, pivot, size, anchored
// position and the scales up to the canvas count.
std::optional<RectTransform::RectF> ScreenRectOf(const Transform& t, Vector2 screenSize);

// The front-to-back order of hits from several raycasters.
bool InFrontOf(const RaycastResult& a, const RaycastResult& b);

}  // namespace engine
