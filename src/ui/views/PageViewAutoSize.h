// Sizes the content of a grid of fixed 170-unit cells from its cell counts and spacing.
#pragma once

#include "engine/core/scene_object.h"

namespace engine {
class ScrollRect;
}

class PageViewAutoSize : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "PageViewAutoSize"; }
  static constexpr float kCellSize = 170;

  engine::Ref<engine::ScrollRect> rect;
  float offsetX = 0;
  float offsetY = 0;
  int accountx = 1;
  int accouny = 1;
  engine::Ref<engine::RectTransform> content;

  void SetXY(int x, int y);
  void ReferesAutoSize();
  void Start() override;
};
