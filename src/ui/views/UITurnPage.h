// Positions the parts of a page-curl effect from a draggable corner, after the other updates.
#pragma once

#include "engine/core/scene_object.h"

class UITurnPage : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "UITurnPage"; }

  engine::Ref<engine::Transform> _Corner;
  engine::Ref<engine::Transform> _Back;
  engine::Ref<engine::Transform> _Front;
  engine::Ref<engine::Transform> _Shadow;
  engine::Ref<engine::Transform> _Mask;
  engine::Ref<engine::RectTransform> rtBack;

  void Awake() override;
  void LateUpdate() override;
};
