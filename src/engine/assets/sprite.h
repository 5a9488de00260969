// A rectangle of a texture with a pivot and nine-slice border.
#pragma once

#include "engine/core/rect.h"

#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/assets/asset.h"
#include "engine/assets/texture.h"

namespace engine {


class Sprite final : public Asset {
 public:
  // `rect` in texture pixels from the lower left; `pivot` normalised within the rect;
  // `border` left, bottom, right, top in pixels.
  Sprite(std::shared_ptr<Texture2D> texture, Rect rect, glm::vec2 pivot = {0.5f, 0.5f},
         float pixelsPerUnit = 100.0f, glm::vec4 border = {0, 0, 0, 0}, std::string name = {});

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  const Rect& rect() const { return rect_; }
  glm::vec2 pivot() const { return pivot_; }
  float pixelsPerUnit() const { return pixelsPerUnit_; }
  glm::vec4 border() const { return border_; }

 protected:
  void ReleasePayload() override { texture_.reset(); }

 private:
  std::shared_ptr<Texture2D> texture_;
  Rect rect_;
  glm::vec2 pivot_;
  float pixelsPerUnit_;
  glm::vec4 border_;
};

}  // namespace engine
