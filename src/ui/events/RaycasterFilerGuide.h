// Makes its UI element transparent to touches inside one target's rectangle: the clickable hole
// of a dark tutorial mask.
#pragma once

#include "engine/core/scene_object.h"
#include "engine/ui/graphic.h"

class RaycasterFilerGuide : public engine::Behaviour, public engine::IRaycastLocationFilter {
 public:
  std::string_view TypeName() const override { return "RaycasterFilerGuide"; }
  engine::Ref<engine::SceneObject> objTarget;

  void SetTargetObj(engine::SceneObject* target);
  // True (the element catches the touch) without a target, else only outside its rectangle.
  bool IsRaycastLocationValid(engine::Vector2 screenPoint) const override;
};
