/*
 * Lays out UI trees under their root canvases, rebuilds changed graphics and finds the graphics
 * under a screen point. Components that come or go bump a shared structure counter, and the
 * engine's Layout phase runs PerformUpdate, which hands each active root to UpdateCanvas. There a
 * checking walk compares the tree with the node states stored by the last placing walk, and a new
 * placement follows only if something differs. Placing gives each graphic its screen bounds, clip
 * and depth in the root's draw order, from which BuildGrid later makes a lookup grid for raycasts.
 * RaycastLaidOut and GetWorldCorners read what an earlier pass left, while Raycast and
 * ScreenRectOf run UpdateCanvas first.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"

namespace engine {

namespace {

using RectF = RectTransform::RectF;

// Turns NaN and infinity into 0, so one bad value in a rectangle does not spread through the
// matrices to everything below it.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
Vector2 Finite(Vector2 v) { return {Finite(v.x), Finite(v.y)}; }

struct UpdateState {
  uint64_t engineSerial = 0;
  int hook = 0;
  std::vector<Canvas*> canvases;
  Vector2 screen{0, 0};
  CanvasUpdate::Stats stats;
  // Scratch list of the UpdateCanvas call in progress, cleared at its start and end and before
  // each placement.
  std::vector<Graphic*> rebuild;
  // Starts at 1 while a canvas's seenStructure_ starts at 0, so a new canvas differs from it at
  // once.
  uint64_t structure = 1;  // bumped when graphics, canvases or masks come and go
};

UpdateState& State() {
  static UpdateState s;
  return s;
}

// The search starts at o itself and passes over disabled canvases, so a nested canvas that is
// switched off hands its role to the next enabled one above.
Canvas* NearestCanvas(const SceneObject* o) {
  for (; o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) return c;
  return nullptr;
}

// Plain components are skipped before the cast: a failed dynamic_cast is not cheap.
template <class T>
T* EnabledOn(const SceneObject& o) {
  static_assert(std::is_base_of_v<Behaviour, T>);
  for (auto& c : o.components())
    if (c->IsBehaviour() && !c->IsDestroyed())
      if (auto* t = dynamic_cast<T*>(c.get()); t && t->enabled()) return t;
  return nullptr;
}

// Applies scale first, then rotation, then translation: with scale 2, no rotation and position 10,
// a point at x = 1 lands at 12.
Matrix4x4 Trs(Vector3 pos, const Quaternion& rot, Vector3 scale) {
  return glm::translate(Matrix4x4(1.0f), pos) * glm::mat4_cast(rot) * glm::scale(Matrix4x4(1.0f), scale);
}

}  // namespace

// The transforms' placement below a root canvas: computes each rectangle from its parent's,
// writes the anchored local positions, and records where each graphic landed.
struct CanvasPlacer {
  Canvas& root;
  Matrix4x4 rootToScreen;  // root-canvas local space to screen pixels (overlay and camera canvases)
  bool onScreen;
  Vector2 rootMin;  // lower-left of the root rectangle in its local space
  std::vector<Canvas::NodeState>* nodes;
  std::vector<Graphic*>* order;
  std::vector<Graphic*>* rebuild;
  bool store;  // record node states (the placing walk) or compare them (the checking walk)
  // Position in the checking walk. It must advance exactly where Place pushes a node, because the
  // two walks are matched by index.
  int index = 0;
  int changed = 0;
  const std::vector<Canvas::NodeState>* previous = nullptr;  // the last placement, to see resizes
  std::vector<RectTransform*> resized = {};  // layout controllers whose rectangle changed size
  int inlineLayouts = 0;
  std::vector<Graphic*> graphics_ = {};  // scratch for one node (children are visited after its use)

  // Whether t lies in a layout the queue just ran (it needs no second run).
  static bool LaidOutThisPass(const Transform& t) {
    const auto& done = LayoutRebuilder::lastRebuilt();
    if (done.empty()) return false;
    // Ancestors count as well as t itself, since a layout run on a parent already covers what lies
    // below it.
    for (const Transform* x = &t; x; x = x->parent())
      if (std::find(done.begin(), done.end(), x) != done.end()) return true;
    return false;
  }

  static Canvas::NodeState StateOf(const Transform& t, Vector2 size) {
    Canvas::NodeState s;
    // Check compares states with memcmp, so padding bytes must be equal too; without the zeroing,
    // unchanged nodes could look changed.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.t = &t;
    if (t.IsRect()) {
      // A rectangle's localPosition is left out on purpose: Place writes it, and recording it
      // would make the pass's own output look like a script's change.
      auto& r = static_cast<const RectTransform&>(t);
      s.anchorMin = r.anchorMin;
      s.anchorMax = r.anchorMax;
      s.pivot = r.pivot;
      s.anchoredPosition = r.anchoredPosition;
      s.sizeDelta = r.sizeDelta;
    } else {
      s.anchoredPosition = Vector2(t.localPosition);
    }
    s.scale = t.localScale;
    s.rotation = t.localRotation;
    s.size = size;
    return s;
  }

  // Checking walk: compares what scripts may have changed since the last placing walk.
  void Check(const SceneObject& o) {
    // Same test as at the top of Place. If the two differed, the indices would shift and later
    // nodes would be compared with the wrong states.
    if (o.IsDestroyed() || !o.activeSelf()) return;
    size_t i = static_cast<size_t>(index++);
    Canvas::NodeState now = StateOf(*o.transform(), {0, 0});
    bool differs = i >= nodes->size();
    if (!differs) {
      Canvas::NodeState was = (*nodes)[i];
      // Sizes are known only while placing, so they are blanked on both sides here; Place looks at
      // size changes itself.
      was.size = {0, 0};
      differs = std::memcmp(&was, &now, sizeof now) != 0;
    }
    if (differs) {
      ++changed;
      // Queues the layout before UpdateCanvas runs the queue, so a moved or resized child is
      // arranged again in the same pass. A node inserted early in the tree shifts the later ones,
      // which then normally count as changed too.
      if (o.transform()->IsRect()) LayoutRebuilder::MarkLayoutForRebuild(o.rectTransform());
    }
    for (auto& child : o.children()) Check(*child);
  }

  // The same clip in two spaces: the root-space pair goes to the CanvasRenderer, the screen pair
  // to the graphic's placement. Place takes it by value, so a mask narrows its own subtree and not
  // its siblings.
  struct Clip {
    bool on = false;
    Vector2 rootMin, rootMax;      // in root space, lower-left origin
    Vector2 screenMin, screenMax;  // in screen pixels
  };

  // rectMin and rectSize describe o's own rectangle in its local space with the pivot at the
  // origin, already worked out by the parent's call; toRoot maps that space to the root canvas.
  void Place(SceneObject& o, const Matrix4x4& toRoot, Vector2 rectMin, Vector2 rectSize, Canvas* canvas, Clip clip) {
    if (o.IsDestroyed() || !o.activeSelf()) return;
    Transform& t = *o.transform();
    // The slot this node takes in the new list. A resize is recognised only if the previous list
    // holds the same transform in the same slot.
    size_t at = nodes->size();
    nodes->push_back(StateOf(t, rectSize));
    // A layout whose rectangle changed size through its parents lays its children out again.
    if (previous && at < previous->size() && (*previous)[at].t == &t && (*previous)[at].size != rectSize && t.IsRect() &&
        LayoutRebuilder::HasLayoutController(o) && !LaidOutThisPass(t)) {
      auto* rt = static_cast<RectTransform*>(&t);
      // A group keeps its own size: lay its children out now, before they are placed. A fitter
      // would change the size just placed, so that one waits for a second placement.
      if (EnabledOn<ContentSizeFitter>(o)) {
        resized.push_back(rt);
      } else {
        LayoutRebuilder::ForceRebuildLayoutImmediate(rt);
        ++inlineLayouts;
      }
    }
    // One cast per behaviour: this walk visits every UI object when anything changed.
    RectMask2D* mask = nullptr;
    // Graphics are gathered first and placed after the loop, so a canvas or mask on the same
    // object applies to them whatever the component order. Child calls reuse this vector, so it
    // must not be read after the recursion below.
    graphics_.clear();
    for (auto& comp : o.components()) {
      Component* c = comp.get();
      if (!c->IsBehaviour() || c->IsDestroyed() || !static_cast<Behaviour*>(c)->enabled()) continue;
      if (auto* g = dynamic_cast<Graphic*>(c)) graphics_.push_back(g);
      else if (auto* cv = dynamic_cast<Canvas*>(c)) canvas = cv;
      else if (auto* m = dynamic_cast<RectMask2D*>(c); m && !mask) mask = m;
    }

    // Padding is left, bottom, right, top: a rectangle from x = 0 to 100 with left 10 and right 20
    // clips from 10 to 80. A rotated mask clips to the upright bounds of its corners.
    if (mask) {
      Vector2 lo = rectMin + Vector2(mask->padding.x, mask->padding.y);
      Vector2 hi = rectMin + rectSize - Vector2(mask->padding.z, mask->padding.w);
      Vector2 rmn, rmx, smn, smx;
      Bounds(toRoot, lo, hi, rmn, rmx);
      Bounds(rootToScreen * toRoot, lo, hi, smn, smx);
      // Moves the origin from the root's pivot to its lower-left corner: with rootMin.x = -960, x
      // = -960 becomes 0.
      rmn -= rootMin;
      rmx -= rootMin;
      // Nested masks intersect, so an inner mask can narrow the outer clip but not widen it.
      if (clip.on) {
        rmn = glm::max(rmn, clip.rootMin);
        rmx = glm::min(rmx, clip.rootMax);
        smn = glm::max(smn, clip.screenMin);
        smx = glm::min(smx, clip.screenMax);
      }
      clip = {true, rmn, rmx, smn, smx};
    }

    // An object's own graphics enter the draw order before its children's, so children draw in
    // front of their parent.
    for (Graphic* g : graphics_) PlaceGraphic(*g, toRoot, rectMin, rectSize, canvas, clip);

    for (auto& childPtr : o.children()) {
      SceneObject& child = *childPtr;
      if (child.IsDestroyed() || !child.activeSelf()) continue;
      Transform& ct = *child.transform();
      Vector2 cMin{0, 0}, cSize{0, 0};
      Vector3 pos = ct.localPosition;
      if (ct.IsRect()) {
        auto& r = static_cast<RectTransform&>(ct);
        Vector2 amin = Finite(r.anchorMin), amax = Finite(r.anchorMax), pivot = Finite(r.pivot);
        // Anchors stretch the size with the parent. Under a 1920x1080 parent with rectMin (-960,
        // -540), anchors (0,0) to (1,1), pivot 0.5 and sizeDelta (-20, -20) give size (1900,
        // 1060), position (0, 0) and cMin (-950, -530).
        cSize = Finite(r.sizeDelta) + (amax - amin) * rectSize;
        Vector2 anchor = rectMin + rectSize * (amin + (amax - amin) * pivot) + Finite(r.anchoredPosition);
        if (pos.x != anchor.x || pos.y != anchor.y) {
          r.localPosition.x = anchor.x;
          r.localPosition.y = anchor.y;
        }
        pos = {anchor, Finite(r.localPosition.z)};
        cMin = -pivot * cSize;
      }
      Vector3 scale = ct.localScale;
      // One bad component resets the whole scale to 1; turning it into 0 as Finite does would
      // collapse the subtree.
      if (!std::isfinite(scale.x) || !std::isfinite(scale.y) || !std::isfinite(scale.z)) scale = {1, 1, 1};
      Quaternion rot = ct.localRotation;
      if (!std::isfinite(rot.w) || !std::isfinite(rot.x) || !std::isfinite(rot.y) || !std::isfinite(rot.z)) rot = IdentityRotation();
      Place(child, toRoot * Trs(pos, rot, scale), cMin, cSize, canvas, clip);
    }
  }

  // Transforms all four corners, because after a rotation any of them may be the extreme one. The
  // limits start inverted so the first corner replaces both.
  static void Bounds(const Matrix4x4& m, Vector2 lo, Vector2 hi, Vector2& mn, Vector2& mx) {
    Vector2 pts[4] = {{lo.x, lo.y}, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
    mn = Vector2(1e30f);
    mx = Vector2(-1e30f);
    for (auto p : pts) {
      Vector2 q = Vector2(m * Vector4(p, 0, 1));
      mn = glm::min(mn, q);
      mx = glm::max(mx, q);
    }
  }

  void PlaceGraphic(Graphic& g, const Matrix4x4& toRoot, Vector2 rectMin, Vector2 rectSize, Canvas* canvas, const Clip& clip) {
    auto& pl = g.placement_;
    pl.rect = {rectMin.x, rectMin.y, rectSize.x, rectSize.y};
    pl.canvas = canvas;
    pl.root = &root;
    pl.placed = onScreen;
    Matrix4x4 toScreen = rootToScreen * toRoot;
    Bounds(toScreen, rectMin, rectMin + rectSize, pl.screenMin, pl.screenMax);
    // The 2D part of the placement, inverted for hit tests.
    glm::mat3 fwd(toScreen[0][0], toScreen[0][1], 0, toScreen[1][0], toScreen[1][1], 0, toScreen[3][0], toScreen[3][1], 1);
    // The determinant is the area scale of the 2D mapping. At scale 0.001 on both axes it is 1e-6
    // and still invertible; near zero the inverse would be meaningless, so the graphic is left out
    // of the grid.
    float det = glm::determinant(fwd);
    if (std::isfinite(det) && std::abs(det) > 1e-12f) pl.worldToLocal = glm::inverse(fwd);
    else pl.placed = false;  // a zero scale leaves nothing to hit
    pl.hasClip = clip.on;
    pl.clipMin = clip.screenMin;
    pl.clipMax = clip.screenMax;

    // Depth is the graphic's index in the draw order, counted from 0 across the whole root, nested
    // canvases included.
    g.depth_ = static_cast<int>(order->size());
    g.listOwner_ = &root;
    g.drawIndex_ = g.depth_;
    order->push_back(&g);
    if (CanvasRenderer* cr = g.canvasRenderer()) {
      cr->absoluteDepth = g.depth_;
      if (clip.on) {
        cr->EnableRectClipping({clip.rootMin.x, clip.rootMin.y, clip.rootMax.x, clip.rootMax.y});
        Vector2 mn, mx;
        Bounds(toRoot, rectMin, rectMin + rectSize, mn, mx);
        mn -= rootMin;
        mx -= rootMin;
        // A graphic that only touches the clip's edge shows no area and is culled as well.
        cr->cull = mx.x <= clip.rootMin.x || mx.y <= clip.rootMin.y || mn.x >= clip.rootMax.x || mn.y >= clip.rootMax.y;
      } else {
        cr->DisableRectClipping();
        cr->cull = false;
      }
    }
    if (g.NeedsRebuild()) rebuild->push_back(&g);
  }
};


// ---- Canvas

Canvas* Canvas::rootCanvas() const {
  const Canvas* root = this;
  // Goes on to the top and keeps the last canvas found. Disabled canvases count here, unlike in
  // NearestCanvas.
  for (const SceneObject* o = sceneObject() ? sceneObject()->parent() : nullptr; o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>()) root = c;
  return const_cast<Canvas*>(root);
}

int Canvas::effectiveSortingOrder() const {
  if (overrideSorting || !sceneObject()) return sortingOrder;
  // Asks the nearest enabled canvas above, which may ask its own parent in turn. A nested canvas
  // with sortingOrder 9 and no override under a root with 5 therefore draws with 5.
  Canvas* parent = NearestCanvas(sceneObject()->parent());
  return parent ? parent->effectiveSortingOrder() : sortingOrder;
}

void Canvas::OnEnable() {
  CanvasUpdate::Attach();
  auto& list = State().canvases;
  // Guards against a second entry, which would make PerformUpdate handle the canvas twice in one
  // frame.
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
  // With no stored states, the next checking walk finds every active node new and forces a
  // placement.
  nodes_.clear();
}

void Canvas::OnDisable() {
  auto& list = State().canvases;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The graphics must let go of this canvas before the list is emptied, or they would still name
  // it as owner of a list they are no longer in.
  for (Graphic* g : drawOrder_)
    if (g) g->listOwner_ = nullptr;
  drawOrder_.clear();
  nodes_.clear();
  everLaidOut_ = false;
  gridDirty_ = true;
  // A root above may still hold graphics assigned to this canvas; the bump makes it place its tree
  // again and assign them anew.
  CanvasUpdate::MarkCanvasesDirty();
}

float CanvasScaler::ComputeScale(Vector2 screen) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return std::isfinite(scaleFactor) && scaleFactor > 0 ? scaleFactor : 1.0f;
  if (screen.x <= 0 || screen.y <= 0 || referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1.0f;
  // Logarithmic blend: halfway between a doubled width and a halved height is no change.
  float w = std::log2(screen.x / referenceResolution.x), h = std::log2(screen.y / referenceResolution.y);
  float m = std::clamp(Finite(matchWidthOrHeight), 0.0f, 1.0f);
  // With reference 1920x1080 and a 3840x1080 screen, w is 1 and h is 0: matching width gives 2,
  // matching height 1, and halfway 2^0.5, about 1.41.
  return std::pow(2.0f, w + (h - w) * m);
}

// The checking walk compares transforms only and would not notice a mask being switched, so the
// structure counter has to carry the news.
void RectMask2D::OnEnable() { CanvasUpdate::MarkCanvasesDirty(); }
void RectMask2D::OnDisable() { CanvasUpdate::MarkCanvasesDirty(); }

// ---- the pass

void CanvasUpdate::Attach() {
  Engine* e = Engine::Current();
  auto& s = State();
  // The serial keeps the hooks to one set per engine and lets a new engine get its own. Without a
  // running engine nothing is recorded, so a later call tries again.
  if (!e || s.engineSerial == e->serial()) return;
  s.engineSerial = e->serial();
  s.hook = e->AddHook(Phase::Layout, [] { CanvasUpdate::PerformUpdate(); });
  e->AddHook(Phase::Input, [] { EventSystem::ProcessCurrent(); });
}

const std::vector<Canvas*>& CanvasUpdate::canvases() { return State().canvases; }

void CanvasUpdate::SetScreenSize(Vector2 size) { State().screen = size; }

Vector2 CanvasUpdate::ScreenSize() {
  Vector2 s = State().screen;
  if (s.x > 0 && s.y > 0) return s;
  const auto& p = Platform::Current();
  return {static_cast<float>(p.screenWidth), static_cast<float>(p.screenHeight)};
}

void CanvasUpdate::MarkCanvasesDirty() {
  // A counter rather than a flag: each root compares it with the value it last saw, so one root
  // catching up does not hide the change from the others.
  ++State().structure;
  Attach();
}

const CanvasUpdate::Stats& CanvasUpdate::lastStats() { return State().stats; }

void CanvasUpdate::PerformUpdate() {
  auto& s = State();
  s.stats = {};
  Vector2 screen = ScreenSize();
  // A canvas disabled by a handler during the pass leaves the list: iterate over a copy's size.
  for (size_t i = 0; i < s.canvases.size(); ++i) {
    Canvas* c = s.canvases[i];
    // Nested canvases are skipped because their root's walk covers them.
    if (c->isActiveAndEnabled() && c->isRootCanvas()) UpdateCanvas(*c, screen, true);
  }
}

void CanvasUpdate::UpdateCanvas(Canvas& root, Vector2 screen, bool rebuildGraphics) {
  auto& s = State();
  // Written as a negated test so that a NaN size also falls back to ScreenSize.
  if (!(screen.x > 0 && screen.y > 0)) screen = ScreenSize();
  SceneObject* ro = root.sceneObject();
  if (!ro || !ro->activeInHierarchy()) return;
  s.rebuild.clear();
  CanvasPlacer pl{root, Matrix4x4(1.0f), true, {0, 0}, &root.nodes_, &root.drawOrder_, &s.rebuild, false};

  // Checking walk: what changed since the last placement.
  float scale = 1.0f;
  if (auto* scaler = EnabledOn<CanvasScaler>(*ro)) scale = scaler->ComputeScale(screen);
  if (!std::isfinite(scale) || scale <= 0) scale = 1.0f;
  bool screenChanged = root.laidOutScreen_ != screen || scale != root.scaleFactor_;
  // Must run before the decision below, since it counts the differences and may put layouts in the
  // queue that is tested there.
  pl.Check(*ro);
  // Graphics come and go only with a structure change, which places everything anew; until then
  // the last draw order lists them all.
  for (Graphic* g : root.drawOrder_)
    if (g && g->NeedsRebuild()) s.rebuild.push_back(g);
  // The node count catches removals at the end of the walk: if the last of three nodes goes
  // inactive, the other two still match, but index is 2 against 3 stored states.
  bool changed = screenChanged || !root.everLaidOut_ || root.seenStructure_ != s.structure || root.laidOutMode_ != root.renderMode || pl.changed > 0 ||
                 static_cast<size_t>(pl.index) != root.nodes_.size() || LayoutRebuilder::HasQueued();
  s.stats.nodesChanged += pl.changed;
  if (changed) {
    Transform& rt = *ro->transform();
    root.scaleFactor_ = scale;
    Vector2 size, rectMin;
    if (root.renderMode != RenderMode::WorldSpace) {
      // The canvas covers the screen: its world space is screen pixels.
      size = screen / scale;
      if (rt.IsRect()) {
        auto& r = static_cast<RectTransform&>(rt);
        // With both anchors at one point, sizeDelta is the size itself. Place records the root
        // after these writes, so they do not count as changes in the next checking walk.
        r.anchorMin = r.anchorMax = {0, 0};
        r.pivot = {0.5f, 0.5f};
        r.sizeDelta = size;
        r.anchoredPosition = screen * 0.5f;
      }
      Vector3 world(screen * 0.5f, 0);
      // A root canvas may sit below an ordinary object; the inverse of that parent's matrix puts
      // the canvas's centre at the middle of the screen all the same.
      rt.localPosition = rt.parent() ? Vector3(glm::inverse(rt.parent()->localToWorldMatrix()) * Vector4(world, 1)) : world;
      rt.localRotation = IdentityRotation();
      rt.localScale = {scale, scale, 1};
      // For a 1920x1080 screen at scale 2 the size is 960x540 and rectMin (-480, -270); the left
      // edge lands at 960 + 2 * -480 = 0 pixels.
      rectMin = -size * 0.5f;
      pl.rootToScreen = glm::translate(Matrix4x4(1.0f), world) * glm::scale(Matrix4x4(1.0f), Vector3(scale, scale, 1));
    } else {
      RectF r = rt.IsRect() ? static_cast<RectTransform&>(rt).rect() : RectF{0, 0, 0, 0};
      size = Finite(Vector2(r.width, r.height));
      rectMin = Finite(Vector2(r.x, r.y));
      pl.rootToScreen = rt.localToWorldMatrix();
      pl.onScreen = false;  // no camera to raycast through
    }
    // Queued layouts run before placing, because the placement reads the anchors and sizes they
    // write.
    s.stats.layoutsRebuilt += LayoutRebuilder::RebuildQueued();
    if (rt.IsRect()) {
      // A layout may have resized the root's children; the root itself stays the screen.
      RectF r = static_cast<RectTransform&>(rt).rect();
      if (root.renderMode == RenderMode::WorldSpace) size = Finite(Vector2(r.width, r.height)), rectMin = Finite(Vector2(r.x, r.y));
    }
    pl.rootMin = rectMin;
    // May run twice in one update. The swap keeps the states of the run before as the reference
    // for spotting resized rectangles, and graphics are released before their list is cleared.
    auto place = [&] {
      for (Graphic* g : root.drawOrder_)
        if (g) g->listOwner_ = nullptr;
      root.drawOrder_.clear();
      root.previousNodes_.swap(root.nodes_);
      root.nodes_.clear();
      s.rebuild.clear();
      pl.previous = &root.previousNodes_;
      pl.resized.clear();
      pl.Place(*ro, Matrix4x4(1.0f), rectMin, size, &root, {});
    };
    place();
    s.stats.layoutsRebuilt += pl.inlineLayouts;
    // Content size fitters change sizes that were already placed, so they run now and the tree is
    // placed once more. There is no third round.
    if (!pl.resized.empty()) {
      for (RectTransform* rt : pl.resized) LayoutRebuilder::MarkLayoutForRebuild(rt);
      s.stats.layoutsRebuilt += LayoutRebuilder::RebuildQueued();
      place();
    }
    root.laidOutScreen_ = screen;
    root.seenStructure_ = s.structure;
    // The screen bounds have moved, so the grid is stale. It is rebuilt by the first raycast that
    // needs it, not here.
    root.gridDirty_ = true;
    root.laidOutMode_ = root.renderMode;
    root.everLaidOut_ = true;
  }
  // Raycasts and rectangle queries need positions, not meshes. Their dirty graphics stay dirty and
  // are collected again by the next full pass.
  if (!rebuildGraphics) return;
  for (Graphic* g : s.rebuild) {
    if (!g->NeedsRebuild()) continue;  // listed twice
    g->Rebuild();
    ++s.stats.graphicsRebuilt;
  }
  s.rebuild.clear();
}

// ---- raycasts and rectangles

bool InFrontOf(const RaycastResult& a, const RaycastResult& b) {
  // Sorting order outranks depth: a hit with order 1 and depth 0 comes before one with order 0 and
  // depth 50. Equal hits give false both ways, as a sort comparison requires.
  if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
  if (a.canvasOrder != b.canvasOrder) return a.canvasOrder > b.canvasOrder;
  return a.depth > b.depth;
}

void Canvas::BuildGrid() {
  gridDirty_ = false;
  Vector2 screen = laidOutScreen_;
  // At 1920x1080 a cell is 60 by 33.75 pixels. The lower limit of 1 keeps the divisions below
  // valid for a canvas not laid out yet, whose stored screen is -1.
  gridCell_ = {std::max(screen.x, 1.0f) / kGrid, std::max(screen.y, 1.0f) / kGrid};
  gridStart_.assign(kGrid * kGrid + 1, 0);
  gridItems_.clear();
  auto cells = [&](const Graphic& g, int& x0, int& y0, int& x1, int& y1) {
    const auto& p = g.placement();
    // A graphic from x = 130 to 250 with 60-pixel cells covers columns 2 to 4. Clamping files
    // graphics beyond the screen under the border cells.
    x0 = std::clamp(static_cast<int>(std::floor(p.screenMin.x / gridCell_.x)), 0, kGrid - 1);
    y0 = std::clamp(static_cast<int>(std::floor(p.screenMin.y / gridCell_.y)), 0, kGrid - 1);
    x1 = std::clamp(static_cast<int>(std::floor(p.screenMax.x / gridCell_.x)), 0, kGrid - 1);
    y1 = std::clamp(static_cast<int>(std::floor(p.screenMax.y / gridCell_.y)), 0, kGrid - 1);
  };
  // Two passes (count, then fill) keep the cells in one array, in draw order within each cell.
  for (Graphic* g : drawOrder_) {
    if (!g || !g->placement().placed) continue;
    int x0, y0, x1, y1;
    cells(*g, x0, y0, x1, y1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) ++gridStart_[static_cast<size_t>(y * kGrid + x + 1)];
  }
  // Counts were stored one slot late, so the running sum yields start offsets: counts 2, 0, 3
  // become 0, 2, 2, 5, and cell 2 owns items 2 to 4.
  for (size_t i = 1; i < gridStart_.size(); ++i) gridStart_[i] += gridStart_[i - 1];
  gridItems_.resize(static_cast<size_t>(gridStart_.back()));
  // Separate write cursors, so that gridStart_ still holds the offsets after the filling.
  gridFill_.assign(gridStart_.begin(), gridStart_.end() - 1);
  // Cells store indices into the draw order instead of pointers, so an entry set to null after the
  // grid was built is noticed by the raycast.
  for (size_t i = 0; i < drawOrder_.size(); ++i) {
    Graphic* g = drawOrder_[i];
    if (!g || !g->placement().placed) continue;
    int x0, y0, x1, y1;
    cells(*g, x0, y0, x1, y1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) gridItems_[static_cast<size_t>(gridFill_[static_cast<size_t>(y * kGrid + x)]++)] = static_cast<int>(i);
  }
}

namespace {

// Lets each other enabled component on the graphic's own object veto the hit. The graphic itself
// is skipped because the caller has already asked it.
bool FiltersAccept(const Graphic& g, Vector2 p) {
  for (auto& c : g.sceneObject()->components()) {
    if (c.get() == &g || c->IsDestroyed() || !c->isActiveAndEnabled()) continue;
    if (auto* f = dynamic_cast<const IRaycastLocationFilter*>(c.get()); f && !f->IsRaycastLocationValid(p)) return false;
  }
  return true;
}

}  // namespace

void GraphicRaycaster::RaycastLaidOut(Vector2 p, std::vector<RaycastResult>& results) const {
  if (!isActiveAndEnabled()) return;
  Canvas* canvas = sceneObject()->GetComponent<Canvas>();
  if (!canvas || !canvas->isActiveAndEnabled()) return;
  Canvas* root = canvas->rootCanvas();
  if (root->renderMode == RenderMode::WorldSpace) return;
  int sorting = canvas->effectiveSortingOrder();
  if (root->gridDirty_) root->BuildGrid();
  // Only the graphics whose bounds touch the point's cell; front to back within it.
  int cx = std::clamp(static_cast<int>(std::floor(p.x / root->gridCell_.x)), 0, Canvas::kGrid - 1);
  // Clamped like the graphics in BuildGrid, so a point outside the screen searches the border cell
  // that also lists graphics lying out there.
  int cy = std::clamp(static_cast<int>(std::floor(p.y / root->gridCell_.y)), 0, Canvas::kGrid - 1);
  size_t cell = static_cast<size_t>(cy * Canvas::kGrid + cx);
  const auto& order = root->drawOrder();
  // Walks the cell backwards, since later items are in front: with start 2 and end 5 it visits 4,
  // 3, 2.
  for (int k = root->gridStart_[cell + 1]; k-- > root->gridStart_[cell];) {
    size_t index = static_cast<size_t>(root->gridItems_[static_cast<size_t>(k)]);
    Graphic* g = index < order.size() ? order[index] : nullptr;
    // The grid belongs to the root and mixes the graphics of nested canvases; the canvas
    // comparison keeps this raycaster to its own. The exact point test is still needed because a
    // cell only says that the bounds come near.
    if (!g || !g->raycastTarget || g->placement().canvas != canvas || !g->ContainsScreenPoint(p)) continue;
    if (!g->IsRaycastLocationValid(p) || !FiltersAccept(*g, p)) continue;
    RaycastResult r;
    r.graphic = Ref<Graphic>(g);
    r.sceneObject = Ref<SceneObject>(g->sceneObject());
    r.sortingOrder = sorting;
    r.depth = g->depth();
    r.screenPosition = p;
    results.push_back(std::move(r));
  }
}

void GraphicRaycaster::Raycast(Vector2 p, Vector2 screenSize, std::vector<RaycastResult>& results) const {
  // Checked here as well as in RaycastLaidOut, so a disabled raycaster does not cause a layout.
  if (!isActiveAndEnabled()) return;
  Canvas* canvas = sceneObject()->GetComponent<Canvas>();
  if (!canvas || !canvas->isActiveAndEnabled()) return;
  CanvasUpdate::UpdateCanvas(*canvas->rootCanvas(), screenSize, false);
  RaycastLaidOut(p, results);
}

std::optional<RectF> ScreenRectOf(const Transform& t, Vector2 screenSize) {
  Canvas* root = nullptr;
  for (const SceneObject* o = t.sceneObject(); o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>()) root = c;
  if (!root || root->renderMode == RenderMode::WorldSpace || !root->sceneObject()->activeInHierarchy()) return std::nullopt;
  // The world matrix read below is in screen pixels only once the root has been placed for this
  // screen size.
  CanvasUpdate::UpdateCanvas(*root, screenSize, false);
  // A plain transform has no rectangle and yields a zero-sized result at its position. For a
  // 100x100 square turned by 45 degrees the bounds are about 141x141.
  RectF local = t.IsRect() ? static_cast<const RectTransform&>(t).rect() : RectF{0, 0, 0, 0};
  Vector2 mn, mx;
  CanvasPlacer::Bounds(t.localToWorldMatrix(), Finite(Vector2(local.x, local.y)), Finite(Vector2(local.x + local.width, local.y + local.height)), mn, mx);
  return RectF{mn.x, mn.y, mx.x - mn.x, mx.y - mn.y};
}

void GetWorldCorners(const RectTransform& rt, Vector3 (&corners)[4]) {
  // The rectangle is relative to the pivot, and the matrix carries position, rotation and scale.
  // The corners keep their order under rotation, so corner 0 need not be the lowest on screen.
  RectF r = rt.rect();
  Matrix4x4 m = rt.localToWorldMatrix();
  Vector2 pts[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
  for (int i = 0; i < 4; ++i) corners[i] = Vector3(m * Vector4(pts[i], 0, 1));
}

}  // namespace engine
