// Automatic layout: layout elements, horizontal, vertical and grid groups, the content size
// fitter, and the rebuild queue the canvas pass works through once per frame.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"

namespace engine {

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

// Overrides what a rectangle asks of its parent's layout; negative values leave a size unset.
class LayoutElement : public Behaviour {
 public:
  std::string_view TypeName() const override { return "LayoutElement"; }
  bool ignoreLayout = false;
  float minWidth = -1, minHeight = -1;
  float preferredWidth = -1, preferredHeight = -1;
  float flexibleWidth = -1, flexibleHeight = -1;
  void OnEnable() override;
  void OnDisable() override;
};

// Sizes along one axis as a layout sees them.
struct LayoutSizes {
  float min = 0, preferred = 0, flexible = 0;
};

class LayoutGroup : public Behaviour {
 public:
  struct Padding {
    int left = 0, right = 0, top = 0, bottom = 0;
  };
  Padding padding;
  TextAnchor childAlignment = TextAnchor::UpperLeft;

  // What the group asks of its own parent, from its children.
  virtual LayoutSizes Calculate(int axis) const = 0;
  // Places the children along one axis inside the group's rectangle.
  virtual void SetChildren(int axis) = 0;

  void OnEnable() override;
  void OnDisable() override;

 protected:
  // The children that take part: active, not ignoring layout.
  void Children(std::vector<RectTransform*>& out) const;
  float StartOffset(int axis, float requiredWithoutPadding) const;
  static void SetChildAlongAxis(RectTransform& child, int axis, float pos, float size);
  static void SetChildAlongAxisKeepSize(RectTransform& child, int axis, float pos);
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0;
  bool childForceExpandWidth = true;
  bool childForceExpandHeight = true;
  bool childControlWidth = true;
  bool childControlHeight = true;
  bool reverseArrangement = false;

  LayoutSizes Calculate(int axis) const override;
  void SetChildren(int axis) override;

 protected:
  virtual bool vertical() const = 0;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  std::string_view TypeName() const override { return "HorizontalLayoutGroup"; }

 protected:
  bool vertical() const override { return false; }
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  std::string_view TypeName() const override { return "VerticalLayoutGroup"; }

 protected:
  bool vertical() const override { return true; }
};

class GridLayoutGroup : public LayoutGroup {
 public:
  std::string_view TypeName() const override { return "GridLayoutGroup"; }
  enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };
  Vector2 cellSize{100, 100};
  Vector2 spacing{0, 0};
  Corner startCorner = Corner::UpperLeft;
  Axis startAxis = Axis::Horizontal;
  Constraint constraint = Constraint::Flexible;
  int constraintCount = 2;

  LayoutSizes Calculate(int axis) const override;
  void SetChildren(int axis) override;

 private:
  // Columns and rows for n children in the current rectangle.
  void Grid(int n, int& columns, int& rows) const;
};

// Sizes its own rectangle to its content's minimum or preferred size.
class ContentSizeFitter : public Behaviour {
 public:
  std::string_view TypeName() const override { return "ContentSizeFitter"; }
  enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;
  void OnEnable() override;
  void OnDisable() override;
};

class LayoutUtility {
 public:
  // What a rectangle asks of its parent along an axis: its layout group, its graphics, and any
  // LayoutElement override, in that order.
  static LayoutSizes GetSizes(const RectTransform& rt, int axis);
  static float GetMinSize(const RectTransform& rt, int axis) { return GetSizes(rt, axis).min; }
  static float GetPreferredSize(const RectTransform& rt, int axis) { return GetSizes(rt, axis).preferred; }
  static float GetFlexibleSize(const RectTransform& rt, int axis) { return GetSizes(rt, axis).flexible; }
  static bool IgnoresLayout(const RectTransform& rt);
};

class LayoutRebuilder {
 public:
  // Queues the layout that rt belongs to: the outermost chain of layout groups above it, or rt
  // itself when it has a layout controller.
  static void MarkLayoutForRebuild(RectTransform* rt);
  // Lays rt's subtree out now: all widths, then all heights.
  static void ForceRebuildLayoutImmediate(RectTransform* rt);
  // Runs the queued layouts (the canvas pass does this first); returns how many ran.
  static int RebuildQueued();
  // The layout roots the last RebuildQueued laid out.
  static const std::vector<RectTransform*>& lastRebuilt();
  static bool HasQueued();
  // Whether the object has an enabled layout group or content size fitter.
  static bool HasLayoutController(const SceneObject& o);
};

}  // namespace engine
