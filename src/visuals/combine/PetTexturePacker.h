// Packs several textures into one atlas texture at positions given from its top-left corner.
#pragma once

#include <memory>
#include <span>

#include "engine/assets/texture.h"
#include "engine/core/math.h"

class PetTexturePacker {
 public:
  // Resizes `texture` to width × height (transparent black), writes every non-null texture i with
  // its top-left corner at posStarts[i] (pixels from the atlas's top-left), applies, returns true.
  // A texture that does not fit, or a missing position, throws (nothing is applied then).
  static bool PackTextures(engine::Texture2D& texture, std::span<const std::shared_ptr<engine::Texture2D>> textures,
                           std::span<const engine::Vector2> posStarts, int width, int height);
};
