/*
 * Connects the engine's ScrollRect to the tree. GetScrollRect finds and hooks the control lazily,
 * and the sizing and zoom methods go through it first, so they work even before Start has run.
 * Scroll events and the end of UpdateShow both lead to OnScrollRectValueChange, which passes the
 * content's position to JiaZuTree::UpdateByView.
 */
#include "visuals/familytree/UIScrollViewNode.h"

#include <algorithm>

#include "engine/core/console.h"
#include "engine/ui/layout.h"
#include "visuals/familytree/JiaZuTree.h"

engine::ScrollRect* UIScrollViewNode::GetScrollRect() {
  if (hooked_) {
    if (auto* s = scrollRect.get()) return s;
    hooked_ = false;  // the control went away; look again
  }
  const std::string who = sceneObject() ? "'" + sceneObject()->Name() + "'" : std::string("(detached)");
  auto* s = GetComponent<engine::ScrollRect>();
  if (!s) throw FamilyTreeError("UIScrollViewNode " + who + " has no ScrollRect on its object");
  if (!s->content) throw FamilyTreeError("UIScrollViewNode " + who + ": the ScrollRect has no content");
  scrollRect = engine::Ref<engine::ScrollRect>(s);
  _scroviewRect = engine::Ref<engine::RectTransform>(sceneObject()->rectTransform());
  _contentRect = s->content;
  listener_ = s->onValueChanged.AddListener([this](engine::Vector2 v) { OnScrollRectValueChange(v); });
  hooked_ = true;
  return s;
}

// A set-up error is only a warning here; the next call that needs the control searches again and
// throws to its caller.
void UIScrollViewNode::Start() {
  try {
    GetScrollRect();
  } catch (const FamilyTreeError& e) {
    engine::Console::Warning(e.what());
  }
}

void UIScrollViewNode::OnDestroy() {
  if (auto* s = scrollRect.get(); s && hooked_) s->onValueChanged.RemoveListener(listener_);
  hooked_ = false;
}

engine::Vector2 UIScrollViewNode::GetViewSize() {
  GetScrollRect();
  auto r = _scroviewRect->rect();
  return {r.width, r.height};
}

void UIScrollViewNode::ScaleView(float factor) {
  GetScrollRect();
  engine::RectTransform* content = _contentRect.get();
  content->localScale = {factor, factor, 1};
  engine::LayoutRebuilder::ForceRebuildLayoutImmediate(content);
}

void UIScrollViewNode::UpdateShow(engine::Vector2 startPos, float w, float h) {
  engine::ScrollRect* scroll = GetScrollRect();
  engine::RectTransform* content = _contentRect.get();
  const engine::Vector2 view = GetViewSize();
  // Axis 0 is the width and 1 the height. The content is never smaller than the view.
  content->SetSizeWithCurrentAnchors(0, std::max(view.x, w));
  content->SetSizeWithCurrentAnchors(1, std::max(view.y, h));
  engine::LayoutRebuilder::ForceRebuildLayoutImmediate(content);
  engine::RectTransform* root = treeRootNode.get();
  if (!root) throw FamilyTreeError("UIScrollViewNode '" + sceneObject()->Name() + "': treeRootNode is not set");
  root->anchoredPosition = startPos;
  if (isFirst_) {
    // Left edge, half way up: the first generation, centred on row 0.
    scroll->SetNormalizedPosition({0, 0.5f});
    isFirst_ = false;
  }
  // Draws even if nothing above moved the scroll position; the argument is not used.
  OnScrollRectValueChange({0, 0});
}

void UIScrollViewNode::OnScrollRectValueChange(engine::Vector2 /*vect*/) {
  JiaZuTree* tree = jiazutree.get();
  engine::RectTransform* content = _contentRect.get();
  if (tree && content) tree->UpdateByView(content->anchoredPosition);
}
