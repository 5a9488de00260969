/*
 * Sizes and places rectangles by the layout groups, fitters and elements on their scene objects.
 * Wishes are gathered from the leaves up: GetSizes asks a group to Calculate, which asks GetSizes
 * for its children. Results are written from the top down by LayoutAxis, so a nested group divides
 * a rectangle its parent has already set. The x axis is finished for a whole subtree before y
 * starts, because a height may depend on a width, as a grid's row count does. Changes only queue
 * the topmost affected rectangle, and RebuildQueued later lays out what has gathered.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace engine {

namespace {

// One NaN or infinity would spread through the sums and maxima of a whole group, so it counts as
// 0.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Layout walks ask every object for its groups and fitters; a failed dynamic_cast compares type
// names level by level, so plain components (transforms, canvas renderers) are skipped first.
template <class T>
T* Enabled(const SceneObject& o) {
  // The IsBehaviour test below would skip any other kind of component, so a wrong T is refused at
  // compile time. When several match, the first enabled one wins.
  static_assert(std::is_base_of_v<Behaviour, T>);
  for (auto& c : o.components())
    if (c->IsBehaviour() && !c->IsDestroyed())
      if (auto* t = dynamic_cast<T*>(c.get()); t && t->enabled()) return t;
  return nullptr;
}

bool HasController(const SceneObject& o) { return Enabled<LayoutGroup>(o) || Enabled<ContentSizeFitter>(o); }

// Null at the top of the tree or under a plain transform, which ends the climb in
// MarkLayoutForRebuild.
RectTransform* ParentRect(const RectTransform& rt) {
  Transform* p = rt.parent();
  return p && p->IsRect() ? static_cast<RectTransform*>(p) : nullptr;
}

Vector2 SizeOf(const RectTransform& rt) {
  auto r = rt.rect();
  return {Finite(r.width), Finite(r.height)};
}

// A queued rectangle can be gone before the rebuild, so `items` holds Refs that are tested for
// null then. `scratch` holds the plain pointers of the last run.
struct Queue {
  std::vector<Ref<RectTransform>> items;
  std::vector<RectTransform*> scratch;
};

Queue& TheQueue() {
  static Queue q;
  return q;
}

int Depth(const Transform* t) {
  int d = 0;
  for (; t; t = t->parent()) ++d;
  return d;
}

// One axis of a subtree, top-down: a fitter sizes its own rectangle, then a group places its children.
void LayoutAxis(RectTransform& rt, int axis) {
  SceneObject* o = rt.sceneObject();
  if (!o || !o->activeInHierarchy()) return;
  // The fitter goes first because the group below divides the rectangle's size, which the fitter
  // may change.
  if (auto* fit = Enabled<ContentSizeFitter>(*o)) {
    auto mode = axis == 0 ? fit->horizontalFit : fit->verticalFit;
    if (mode != ContentSizeFitter::FitMode::Unconstrained) {
      LayoutSizes s = LayoutUtility::GetSizes(rt, axis);
      rt.SetSizeWithCurrentAnchors(axis, mode == ContentSizeFitter::FitMode::MinSize ? s.min : s.preferred);
    }
  }
  if (auto* group = Enabled<LayoutGroup>(*o)) group->SetChildren(axis);
  // Children come after their parent's group has placed them, so a fitter on a child has the last
  // word on that child's size.
  for (auto& child : o->children())
    if (child->transform()->IsRect()) LayoutAxis(*child->rectTransform(), axis);
}

}  // namespace

// ---- layout sizes

bool LayoutUtility::IgnoresLayout(const RectTransform& rt) {
  auto* le = rt.sceneObject() ? Enabled<LayoutElement>(*rt.sceneObject()) : nullptr;
  return le && le->ignoreLayout;
}

LayoutSizes LayoutUtility::GetSizes(const RectTransform& rt, int axis) {
  LayoutSizes s;
  const SceneObject* o = rt.sceneObject();
  if (!o) return s;
  // A group speaks for its object, and graphics beside it are then not asked. Without a group, the
  // largest wish among the enabled graphics counts.
  if (auto* g = Enabled<LayoutGroup>(*o)) {
    s = g->Calculate(axis);
  } else {
    for (auto& c : o->components()) {
      if (!c->IsBehaviour()) continue;
      auto* gr = dynamic_cast<Graphic*>(c.get());
      if (!gr || gr->IsDestroyed() || !gr->enabled()) continue;
      float mn = 0, pref = 0;
      if (gr->LayoutInput(axis, mn, pref)) {
        s.min = std::max(s.min, Finite(mn));
        s.preferred = std::max(s.preferred, Finite(pref));
      }
    }
  }
  if (auto* le = Enabled<LayoutElement>(*o)) {
    float mn = axis == 0 ? le->minWidth : le->minHeight;
    float pref = axis == 0 ? le->preferredWidth : le->preferredHeight;
    float flex = axis == 0 ? le->flexibleWidth : le->flexibleHeight;
    // A negative value on the element means "not set". A set one replaces the measured size, even
    // with a smaller one.
    if (mn >= 0) s.min = mn;
    if (pref >= 0) s.preferred = pref;
    if (flex >= 0) s.flexible = flex;
  }
  // The groups clamp and interpolate between min and preferred, so min must not be the larger: min
  // 50 with preferred 30 gives 50 for both.
  s.preferred = std::max(s.preferred, s.min);
  return s;
}

// ---- components that mark their layout

void LayoutElement::OnEnable() { LayoutRebuilder::MarkLayoutForRebuild(sceneObject()->rectTransform()); }
void LayoutElement::OnDisable() { LayoutRebuilder::MarkLayoutForRebuild(sceneObject()->rectTransform()); }
void LayoutGroup::OnEnable() { LayoutRebuilder::MarkLayoutForRebuild(sceneObject()->rectTransform()); }
void LayoutGroup::OnDisable() { LayoutRebuilder::MarkLayoutForRebuild(sceneObject()->rectTransform()); }
void ContentSizeFitter::OnEnable() { LayoutRebuilder::MarkLayoutForRebuild(sceneObject()->rectTransform()); }
void ContentSizeFitter::OnDisable() { LayoutRebuilder::MarkLayoutForRebuild(sceneObject()->rectTransform()); }

// ---- groups

void LayoutGroup::Children(std::vector<RectTransform*>& out) const {
  out.clear();
  for (auto& child : sceneObject()->children()) {
    // Inactive children and those that ignore layout take no cell and no spacing, as if they were
    // absent.
    if (child->IsDestroyed() || !child->activeSelf() || !child->transform()->IsRect()) continue;
    RectTransform* rt = child->rectTransform();
    if (!LayoutUtility::IgnoresLayout(*rt)) out.push_back(rt);
  }
}

float LayoutGroup::StartOffset(int axis, float requiredWithoutPadding) const {
  float required = requiredWithoutPadding + (axis == 0 ? padding.left + padding.right : padding.top + padding.bottom);
  float available = SizeOf(*sceneObject()->rectTransform())[axis];
  int a = static_cast<int>(childAlignment);
  // The alignment is a 3 × 3 grid counted row by row, so the remainder gives the column and the
  // quotient the row, each as 0, 0.5 or 1. Centred content of 100 in a width of 200 with padding
  // 10 on both sides starts at 10 + (200 - 120) * 0.5 = 50. Content that is too large gives a
  // negative share and spills by the same alignment.
  float align = axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
  return (axis == 0 ? padding.left : padding.top) + (available - required) * align;
}

// Children are placed from the group's upper-left corner: x grows right, y grows down.
void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos, float size) {
  // With both anchors on one edge, sizeDelta is the size itself. For pos 20, size 40 and a pivot
  // of 0.5, x becomes 40 and y becomes -40. The other axis is left alone.
  child.anchorMin[axis] = child.anchorMax[axis] = axis == 0 ? 0.0f : 1.0f;
  child.sizeDelta[axis] = size;
  child.anchoredPosition[axis] = axis == 0 ? pos + size * child.pivot.x : -pos - size * (1 - child.pivot.y);
}

void LayoutGroup::SetChildAlongAxisKeepSize(RectTransform& child, int axis, float pos) {
  SetChildAlongAxis(child, axis, pos, child.sizeDelta[axis]);
}

LayoutSizes HorizontalOrVerticalLayoutGroup::Calculate(int axis) const {
  thread_local std::vector<RectTransform*> kids;
  Children(kids);
  // GetSizes below can enter Calculate of a nested group on the same thread, which refills `kids`;
  // looping over it directly would break.
  std::vector<RectTransform*> mine(kids);  // nested groups reuse the scratch list
  // True for x in a horizontal group and for y in a vertical one: the axis on which children
  // follow each other.
  bool along = (axis == 1) == vertical();
  bool control = axis == 0 ? childControlWidth : childControlHeight;
  bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  float pad = axis == 0 ? padding.left + padding.right : padding.top + padding.bottom;
  LayoutSizes total;
  for (RectTransform* c : mine) {
    LayoutSizes s;
    if (control) s = LayoutUtility::GetSizes(*c, axis);
    else s.min = s.preferred = Finite(c->sizeDelta[axis]);
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    // Along the axis sizes add up; across it the largest child decides.
    if (along) {
      total.min += s.min + spacing;
      total.preferred += s.preferred + spacing;
      total.flexible += s.flexible;
    } else {
      total.min = std::max(total.min, s.min);
      total.preferred = std::max(total.preferred, s.preferred);
      total.flexible = std::max(total.flexible, s.flexible);
    }
  }
  if (along && !mine.empty()) {
    // Each child added one spacing, but there is one gap fewer than children. Three children of 50
    // with spacing 10 give 180, then 170 before padding.
    total.min -= spacing;
    total.preferred -= spacing;
  }
  total.preferred = std::max(total.preferred, total.min);
  total.min += pad;
  total.preferred += pad;
  return total;
}

void HorizontalOrVerticalLayoutGroup::SetChildren(int axis) {
  std::vector<RectTransform*> kids;
  Children(kids);
  // Turns only the order of placing; the totals from Calculate do not depend on order.
  if (reverseArrangement) std::reverse(kids.begin(), kids.end());
  bool along = (axis == 1) == vertical();
  bool control = axis == 0 ? childControlWidth : childControlHeight;
  bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  float size = SizeOf(*sceneObject()->rectTransform())[axis];
  float pad = axis == 0 ? padding.left + padding.right : padding.top + padding.bottom;
  int a = static_cast<int>(childAlignment);
  float align = axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
  auto sizesOf = [&](RectTransform* c) {
    LayoutSizes s;
    if (control) s = LayoutUtility::GetSizes(*c, axis);
    else s.min = s.preferred = Finite(c->sizeDelta[axis]);
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    return s;
  };
  if (!along) {
    float inner = size - pad;
    for (RectTransform* c : kids) {
      LayoutSizes s = sizesOf(c);
      // With size 100 and padding 20, a flexible child gets the inner 80, a fixed one with
      // preferred 50 gets 50, and one with min 90 gets 90 and runs into the padding. std::clamp
      // needs its lower bound not above the upper, which GetSizes and the max ensure.
      float required = std::clamp(inner, s.min, s.flexible > 0 ? std::max(size, s.min) : s.preferred);
      float start = StartOffset(axis, required);
      if (control) SetChildAlongAxis(*c, axis, start, required);
      else SetChildAlongAxisKeepSize(*c, axis, start + (required - c->sizeDelta[axis]) * align);
    }
    return;
  }
  LayoutSizes total = Calculate(axis);
  float pos = axis == 0 ? static_cast<float>(padding.left) : static_cast<float>(padding.top);
  float flexMultiplier = 0;
  float surplus = size - total.preferred;
  if (surplus > 0) {
    // StartOffset adds the padding itself, so it is taken off here. With flexible children the
    // spare room is shared out instead and nothing is left to align: 100 spare over a flexible
    // total of 2 gives 50 for each unit.
    if (total.flexible == 0) pos = StartOffset(axis, total.preferred - pad);
    else flexMultiplier = surplus / total.flexible;
  }
  // Short of room, children shrink from preferred towards min by the same fraction: total min 100,
  // preferred 200 and size 150 give 0.5. Below the total min it stays 0 and the children overflow.
  // The comparison avoids a division by zero.
  float lerp = total.min != total.preferred ? std::clamp((size - total.min) / (total.preferred - total.min), 0.0f, 1.0f) : 0.0f;
  for (RectTransform* c : kids) {
    LayoutSizes s = sizesOf(c);
    float childSize = s.min + (s.preferred - s.min) * lerp + s.flexible * flexMultiplier;
    if (control) SetChildAlongAxis(*c, axis, pos, childSize);
    else SetChildAlongAxisKeepSize(*c, axis, pos + (childSize - c->sizeDelta[axis]) * align);
    pos += childSize + spacing;
  }
}

void GridLayoutGroup::Grid(int n, int& columns, int& rows) const {
  int count = std::max(constraintCount, 1);
  if (constraint == Constraint::FixedColumnCount) {
    columns = count;
    // Rounds up, so the last row may be part full: 10 children in 3 columns need 4 rows.
    rows = (n + count - 1) / count;
  } else if (constraint == Constraint::FixedRowCount) {
    rows = count;
    columns = (n + count - 1) / count;
  } else {
    Vector2 size = SizeOf(*sceneObject()->rectTransform());
    // N cells have N - 1 gaps, so one spacing is added to make each cell count with its own. Width
    // 320 without padding, cells of 100 and spacing 10 give 330 / 110 = 3 columns. The 0.001 keeps
    // rounding from losing a column that just fits.
    float w = size.x - padding.left - padding.right + spacing.x;
    float cell = cellSize.x + spacing.x;
    columns = cell > 0 ? std::max(1, static_cast<int>(std::floor(w / cell + 0.001f))) : 1;
    rows = (n + columns - 1) / columns;
  }
  // Filling downwards, the height fixes the rows and the columns follow, replacing the width-based
  // counts above.
  if (startAxis == Axis::Vertical && constraint == Constraint::Flexible) {
    Vector2 size = SizeOf(*sceneObject()->rectTransform());
    float h = size.y - padding.top - padding.bottom + spacing.y;
    float cell = cellSize.y + spacing.y;
    rows = cell > 0 ? std::max(1, static_cast<int>(std::floor(h / cell + 0.001f))) : 1;
    columns = (n + rows - 1) / rows;
  }
  columns = std::max(columns, 0);
  rows = std::max(rows, 0);
}

LayoutSizes GridLayoutGroup::Calculate(int axis) const {
  std::vector<RectTransform*> kids;
  Children(kids);
  int n = static_cast<int>(kids.size());
  LayoutSizes s;
  float pad = axis == 0 ? padding.left + padding.right : padding.top + padding.bottom;
  int count = std::max(constraintCount, 1);
  if (axis == 0) {
    // A flexible grid cannot ask its width here, as that is what is being worked out. It can
    // shrink to one column and prefers a near-square: 10 children want 4 columns.
    int minCols = 1, prefCols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    if (constraint == Constraint::FixedColumnCount) minCols = prefCols = count;
    else if (constraint == Constraint::FixedRowCount) minCols = prefCols = (n + count - 1) / count;
    s.min = pad + (cellSize.x + spacing.x) * minCols - spacing.x;
    s.preferred = pad + (cellSize.x + spacing.x) * prefCols - spacing.x;
  } else {
    int columns = 0, rows = 0;
    // Grid may read the current width to count columns, so the x axis must have been laid out
    // before y is asked.
    Grid(n, columns, rows);
    s.min = s.preferred = pad + (cellSize.y + spacing.y) * rows - spacing.y;
  }
  // Without children the formulas above would still count a cell or take off a spacing.
  if (n == 0) s.min = s.preferred = pad;
  return s;
}

void GridLayoutGroup::SetChildren(int axis) {
  std::vector<RectTransform*> kids;
  Children(kids);
  int n = static_cast<int>(kids.size());
  if (n == 0) return;
  int columns = 0, rows = 0;
  Grid(n, columns, rows);
  // The corner's low bit mirrors x and its high bit mirrors y, in the two tests inside the loop.
  int corner = static_cast<int>(startCorner);
  // Three children in a grid of five columns use three, and the alignment centres those three
  // rather than the five.
  int cellsX = startAxis == Axis::Horizontal ? std::min(columns, n) : columns;
  int cellsY = startAxis == Axis::Vertical ? std::min(rows, n) : rows;
  Vector2 required{cellsX * cellSize.x + std::max(cellsX - 1, 0) * spacing.x,
                   cellsY * cellSize.y + std::max(cellsY - 1, 0) * spacing.y};
  float start = StartOffset(axis, required[axis]);
  for (int i = 0; i < n; ++i) {
    int x, y;
    if (startAxis == Axis::Horizontal) {
      // With 3 columns, child 3 starts the second row at x 0, y 1; mirrored in x it lands at 2.
      // Both coordinates are worked out on each pass, though only the asked axis is written.
      x = i % std::max(columns, 1);
      y = i / std::max(columns, 1);
    } else {
      x = i / std::max(rows, 1);
      y = i % std::max(rows, 1);
    }
    if (corner % 2 == 1) x = cellsX - 1 - x;
    if (corner / 2 == 1) y = cellsY - 1 - y;
    int cell = axis == 0 ? x : y;
    SetChildAlongAxis(*kids[static_cast<size_t>(i)], axis, start + (cellSize[axis] + spacing[axis]) * cell, cellSize[axis]);
  }
}

// ---- rebuild queue

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform* rt) {
  if (!rt || !rt->sceneObject()) return;
  // Climb while the parent arranges its children; the highest such rectangle is the layout root.
  RectTransform* root = nullptr;
  // The rectangle counts as a root by its own group or fitter, even when no parent arranges it.
  if (HasController(*rt->sceneObject())) root = rt;
  for (RectTransform* p = ParentRect(*rt); p && p->sceneObject() && Enabled<LayoutGroup>(*p->sceneObject());
       p = ParentRect(*p))
    root = p;
  // No group or fitter is concerned, so there is nothing to lay out.
  if (!root) return;
  // A fitter above a group sizes the group too.
  if (RectTransform* p = ParentRect(*root); p && p->sceneObject() && Enabled<ContentSizeFitter>(*p->sceneObject())) root = p;
  auto& q = TheQueue();
  // A root is queued once however many of its descendants are marked.
  for (auto& r : q.items)
    if (r.get() == root) return;
  q.items.emplace_back(root);
  CanvasUpdate::MarkCanvasesDirty();
}

// Lays out at once without touching the queue, so a rectangle that is also queued is laid out
// again later.
void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rt) {
  if (!rt) return;
  LayoutAxis(*rt, 0);
  LayoutAxis(*rt, 1);
}

bool LayoutRebuilder::HasQueued() { return !TheQueue().items.empty(); }

bool LayoutRebuilder::HasLayoutController(const SceneObject& o) { return HasController(o); }

// The list is reused: the next RebuildQueued clears it, even when nothing is queued.
const std::vector<RectTransform*>& LayoutRebuilder::lastRebuilt() { return TheQueue().scratch; }

int LayoutRebuilder::RebuildQueued() {
  auto& q = TheQueue();
  q.scratch.clear();
  if (q.items.empty()) return 0;
  // Rectangles destroyed since they were marked are dropped here and are not in the returned
  // count.
  for (auto& r : q.items)
    if (RectTransform* rt = r.get()) q.scratch.push_back(rt);
  q.items.clear();
  // Outer layouts first, so inner ones see their final rectangles.
  std::stable_sort(q.scratch.begin(), q.scratch.end(), [](auto* a, auto* b) { return Depth(a) < Depth(b); });
  for (RectTransform* rt : q.scratch) ForceRebuildLayoutImmediate(rt);
  int ran = static_cast<int>(q.scratch.size());
  q.items.clear();  // what the layouts themselves marked is already laid out
  return ran;
}

}  // namespace engine
