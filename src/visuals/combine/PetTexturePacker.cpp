/*
 * Builds one atlas by sizing and clearing it, copying in each live texture in list order, and
 * applying once after the last copy.
 */
#include "visuals/combine/PetTexturePacker.h"

#include <stdexcept>
#include <string>

bool PetTexturePacker::PackTextures(engine::Texture2D& texture, std::span<const std::shared_ptr<engine::Texture2D>> textures,
                                    std::span<const engine::Vector2> posStarts, int width, int height) {
  // Resize clears every pixel to transparent black; a size it refuses must not read as packed.
  if (!texture.Resize(width, height))
    throw std::invalid_argument("PackTextures: cannot size the atlas " + std::to_string(width) + "x" + std::to_string(height));
  for (size_t i = 0; i < textures.size(); ++i) {
    const auto& t = textures[i];
    // Skipped ahead of the position check, so a null entry past the end of posStarts does not
    // throw.
    if (!t || t->IsDestroyed()) continue;
    if (i >= posStarts.size())
      throw std::out_of_range("PackTextures: no position for texture " + std::to_string(i) + " (" +
                              std::to_string(posStarts.size()) + " positions)");
    const int x = static_cast<int>(posStarts[i].x);
    // SetPixels counts rows from the bottom: a 128-high texture at y = 100 in a 512-high atlas
    // starts at row 512 - 128 - 100 = 284.
    const int y = static_cast<int>(static_cast<float>(height - t->Height()) - posStarts[i].y);
    texture.SetPixels(x, y, t->Width(), t->Height(), t->GetPixels());
  }
  texture.Apply();
  return true;
}
