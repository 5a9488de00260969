// Snaps a vertical or horizontal list to whole cells when a drag ends.
#pragma once

#include <optional>

#include "engine/ui/event_system.h"

namespace engine {
class ScrollRect;
}

class FixGridRectBase : public engine::Behaviour, public engine::IEndDragHandler {
 public:
  std::string_view TypeName() const override { return "FixGridRectBase"; }
  static constexpr float kSnapSeconds = 0.2f;

  enum class DragDirection : int { Horizontal = 0, Vertical = 1 };
  // What the list is made of: set in the scene or handed in by InitContent.
  struct UIContent {
    engine::Ref<engine::SceneObject> ScrollRectContent;
    engine::Ref<engine::ScrollRect> m_ScorllRect;
    float ItemSize = 0;
    float ItemSpaceLength = 0;
    float Margin = 0;
    DragDirection m_DragDirection = DragDirection::Vertical;
  };

  engine::Ref<engine::RectTransform> contentRectTf;
  float halfItemLength = 0;
  std::optional<UIContent> m_uiContent;
  bool m_bWidgetReady = false;

  void InitContent(const UIContent& content);
  void Start() override;
  void OnEndDrag(engine::PointerEventData& eventData) override;

 private:
  void Prepare();
};
