// Canvases, their scaler and rect masks, the per-frame layout pass, and the graphic raycaster.
// An overlay canvas's world space is the screen in pixels (lower-left origin): the pass places
// its transform there, scaled by the canvas scaler. A camera canvas has no camera to follow in
// this engine and is placed like an overlay; a world-space canvas keeps its own transform.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/ui/graphic.h"

namespace engine {

struct CanvasPlacer;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

// The root of a UI tree. A screen-space canvas covers the screen whatever its own rectangle says.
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
  float referencePixelsPerUnit = 100.0f;

  // The outermost canvas above (or at) this one.
  Canvas* rootCanvas() const;
  bool isRootCanvas() const { return rootCanvas() == this; }
  // The order this canvas draws with.
  int effectiveSortingOrder() const;
  // Screen pixels per UI unit, set by the canvas scaler (1 without one).
  float scaleFactor() const { return scaleFactor_; }

  // Graphics of this root canvas in draw order, as the last pass found them (null entries are
  // graphics disabled since).
  const std::vector<Graphic*>& drawOrder() const { return drawOrder_; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class CanvasUpdate;
  friend struct CanvasPlacer;
  friend class Graphic;
  // What the pass saw of each transform last time, in walk order: a difference marks layout dirty.
  struct NodeState {
    const Transform* t = nullptr;
    Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Vector3 scale;
    Quaternion rotation;
    Vector2 size;
    bool operator==(const NodeState&) const = default;
  };
  std::vector<NodeState> nodes_, previousNodes_;
  std::vector<Graphic*> drawOrder_;
  // A grid of screen cells listing the graphics whose bounds touch them, for raycasts.
  friend class GraphicRaycaster;
  static constexpr int kGrid = 32;
  void BuildGrid();
  bool gridDirty_ = true;
  Vector2 gridCell_{1, 1};
  std::vector<int> gridStart_, gridItems_, gridFill_;
  float scaleFactor_ = 1.0f;
  Vector2 laidOutScreen_{-1, -1};
  bool everLaidOut_ = false;
  uint64_t seenStructure_ = 0;
  RenderMode laidOutMode_ = RenderMode::ScreenSpaceOverlay;
};

// Scales an overlay canvas with the screen: constant pixel size, or a reference resolution
// matched by width or height (or between them).
class CanvasScaler : public Behaviour {
 public:
  std::string_view TypeName() const override { return "CanvasScaler"; }
  enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1.0f;  // constant pixel size
  Vector2 referenceResolution{1920, 1080};
  // 0 matches width, 1 matches height; between them blends logarithmically.
  float matchWidthOrHeight = 0.0f;
  float referencePixelsPerUnit = 100.0f;

  float ComputeScale(Vector2 screen) const;
};

// Clips the graphics below it to its rectangle.
class RectMask2D : public Behaviour {
 public:
  std::string_view TypeName() const override { return "RectMask2D"; }
  Vector4 padding{0, 0, 0, 0};  // left, bottom, right, top, shrinking the clip
  void OnEnable() override;
  void OnDisable() override;
};

// The UI phase of the frame: layouts queued for rebuild, then transforms placed, then dirty
// graphics rebuilt. Hooks itself into the running engine when the first canvas appears.
class CanvasUpdate {
 public:
  // The screen the pass lays out for; zero means the platform profile's screen.
  static void SetScreenSize(Vector2 size);
  static Vector2 ScreenSize();
  // Runs the whole pass now for every active root canvas (what the Layout phase does).
  static void PerformUpdate();
  // Lays one root canvas out now (raycasts and screen rectangles asked for mid-frame).
  static void UpdateCanvas(Canvas& root, Vector2 screen, bool rebuildGraphics);
  static void MarkCanvasesDirty();
  // Counters for tests and benchmarks: meshes rebuilt and layouts run by the last pass.
  struct Stats {
    int graphicsRebuilt = 0;
    int layoutsRebuilt = 0;
    int nodesChanged = 0;
  };
  static const Stats& lastStats();
  // Hooks the pass (and the event system's input step) into the running engine, once per engine.
  static void Attach();
  // Enabled canvases in the order they were enabled.
  static const std::vector<Canvas*>& canvases();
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
  // Whether a graphic that is hit hides the ones behind it from this raycaster.
  bool blockingObjects = true;
  bool ignoreReversedGraphics = true;
  // Appends the hits of this raycaster's canvas, front first: active, enabled graphics with
  // raycastTarget on that contain the point (pixels from the lower left) and accept it through
  // IsRaycastLocationValid. Lays the canvas out first, so mid-frame changes count.
  void Raycast(Vector2 screenPosition, Vector2 screenSize, std::vector<RaycastResult>& results) const;
  // The same over what the last layout pass placed (the event system's per-frame raycast).
  void RaycastLaidOut(Vector2 screenPosition, std::vector<RaycastResult>& results) const;
};

// The screen rectangle (pixels from the lower left, bounds of the rotated corners) of a rectangle
// transform under a screen-space canvas; empty when it is under none.
std::optional<RectTransform::RectF> ScreenRectOf(const Transform& t, Vector2 screenSize);
// The four corners (lower-left, upper-left, upper-right, lower-right) in world space as the last
// pass placed the transforms; for screen-space canvases world space is screen pixels.
void GetWorldCorners(const RectTransform& rt, Vector3 (&corners)[4]);

// The front-to-back order of hits from several raycasters.
bool InFrontOf(const RaycastResult& a, const RaycastResult& b);

}  // namespace engine
