// A horizontal scroll view whose content's children are pages: after a drag it glides to the
// nearest page; scripts jump or glide to a page.
#pragma once

#include <functional>
#include <vector>

#include "engine/ui/event_system.h"

namespace engine {
class ScrollRect;
}

class PageView : public engine::Behaviour, public engine::IBeginDragHandler, public engine::IEndDragHandler {
 public:
  std::string_view TypeName() const override { return "PageView"; }

  engine::Ref<engine::ScrollRect> rect;
  float targethorizontal = 0;
  bool isDrag = false;
  std::vector<float> posList;
  int currentPageIndex = -1;
  std::function<void(int)> OnPageChanged;
  engine::Ref<engine::RectTransform> content;
  bool stopMove = true;
  float smooting = 4;
  float sensitivity = 0;
  float startTime = 0;
  bool autoMove = false;
  int autoMovePage = -1;
  float startDragHorizontal = 0;

  void pageTo(int index);
  void AnimPageTo(int index);
  void SetPageIndex(int index);

  void Start() override;
  void Update() override;
  void OnBeginDrag(engine::PointerEventData& eventData) override;
  void OnEndDrag(engine::PointerEventData& eventData) override;

 private:
  bool ValidPage(int index) const { return index >= 0 && index < static_cast<int>(posList.size()); }
  float Horizontal() const;
  void SetHorizontal(float v);
};
