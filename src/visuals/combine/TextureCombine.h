// Texture helpers of the pet's look: layer-combining, block copies and the corner watermark that
// share pictures carry.
#pragma once

#include <memory>
#include <span>

#include "engine/assets/texture.h"
#include "engine/core/math.h"

enum class WaterMarkConrner { uperLeft = 0, uperRight = 1, lowerLeft = 2, lowerRight = 3 };

class TextureCombine {
 public:
  // A texture of the largest size in the list, holding per channel the minimum over all layers;
  // later layers are sampled stretched to it. The first texture must be the largest in both
  // directions (else std::out_of_range), and the list must not be empty.
  static std::shared_ptr<engine::Texture2D> CombinTextures(std::span<const std::shared_ptr<engine::Texture2D>> textures);

  // Writes `target` into `source` at the offset and applies; placements outside `source` throw.
  static std::shared_ptr<engine::Texture2D> CombineTwoTextures(const std::shared_ptr<engine::Texture2D>& source,
                                                               const engine::Texture2D& target, int startWidth,
                                                               int startHeight);

  // Lays `upTeture` over a corner of `backTextrue`, `dis` pixels in from both edges, and returns a
  // new RGB texture of the background's pixels. The background itself is changed but not applied.
  static std::shared_ptr<engine::Texture2D> TextureOverlay(engine::Texture2D& backTextrue, const engine::Texture2D& upTeture,
                                                           WaterMarkConrner w, engine::Vector2 dis);
};
