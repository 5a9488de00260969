// Crops images to a frame: each image is scaled to cover the target rectangle and drawn only
// where it overlaps it, through the "UI/CullRect" shader.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"

class UGUICutRect : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "UGUICutRect"; }
  std::vector<engine::Ref<engine::SceneObject>> froms;  // rectangles to fit
  engine::Ref<engine::SceneObject> to;                  // the rectangle to fill

  void Start() override;
  // Fits one rectangle to the target; false (and a warning) when it has nothing to fit.
  bool Fit(engine::SceneObject& from, engine::Vector2 targetSize);

  // The covering size and the cull rectangle (left, right, bottom, top) for a source of that
  // size in a target of that size.
  struct Cut {
    engine::Vector2 size;
    engine::Vector4 cullRect;
  };
  static Cut Compute(engine::Vector2 source, engine::Vector2 target);
};
