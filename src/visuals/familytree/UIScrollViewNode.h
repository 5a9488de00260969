// The scroll view's companion to the family tree: it owns the content size and zoom, places the
// tree's root inside the content and tells the tree when the content moves.
#pragma once

#include "engine/ui/scroll_rect.h"

class JiaZuTree;

class UIScrollViewNode : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "UIScrollViewNode"; }

  engine::Ref<JiaZuTree> jiazutree;
  engine::Ref<engine::RectTransform> _scroviewRect;
  engine::Ref<engine::RectTransform> _contentRect;
  engine::Ref<engine::ScrollRect> scrollRect;
  engine::Ref<engine::RectTransform> treeRootNode;

  bool IsFirst() const { return isFirst_; }
  void SetIsFirst(bool v) { isFirst_ = v; }

  // Finds the scroll control on this object on first use and hooks its value changes. Throws
  // FamilyTreeError when there is none or it has no content.
  engine::ScrollRect* GetScrollRect();
  void ScaleView(float factor);
  engine::Vector2 GetViewSize();
  void UpdateShow(engine::Vector2 startPos, float w, float h);
  void OnScrollRectValueChange(engine::Vector2 vect);
  void UpdateScroView(float /*y*/) {}

  void Start() override;
  void OnDestroy() override;

 private:
  bool isFirst_ = false;
  bool hooked_ = false;
  int listener_ = 0;
};
