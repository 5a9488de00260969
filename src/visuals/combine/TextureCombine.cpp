/*
 * Works on texture pixels on the CPU in three separate ways: a per-channel minimum over layers, a
 * plain block copy, and a corner overlay with alpha rules. They differ in what they change.
 * CombinTextures leaves its inputs alone and returns a new texture, CombineTwoTextures edits its
 * source and hands back the same object, and TextureOverlay edits the background's pixels and
 * returns a separate picture. Rows count upward from the bottom edge.
 */
#include "visuals/combine/TextureCombine.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

using engine::Color;
using engine::Texture2D;

std::shared_ptr<Texture2D> TextureCombine::CombinTextures(std::span<const std::shared_ptr<Texture2D>> textures) {
  if (textures.empty()) throw std::out_of_range("CombinTextures: the texture list is empty");
  int width = -1, height = -1;
  // Every entry is checked for null here, so the loops below can dereference without testing
  // again.
  for (const auto& t : textures) {
    if (!t) throw std::invalid_argument("CombinTextures: a texture of the list is null");
    width = std::max(width, t->Width());
    height = std::max(height, t->Height());
  }
  const Texture2D& first = *textures[0];
  // The accumulated pixels are the first layer's; a smaller first layer would be indexed past its end.
  if (first.Width() != width || first.Height() != height)
    throw std::out_of_range("CombinTextures: the first texture (" + std::to_string(first.Width()) + "x" +
                            std::to_string(first.Height()) + ") must be the largest (" + std::to_string(width) + "x" +
                            std::to_string(height) + ")");
  auto result = std::make_shared<Texture2D>(width, height);
  // A copy to accumulate in, so the first texture itself stays unchanged.
  std::vector<Color> acc = first.GetPixels();
  // A side of one pixel samples column or row 0 rather than dividing by zero.
  const float sx = width > 1 ? 1.0f / static_cast<float>(width - 1) : 0.0f;
  const float sy = height > 1 ? 1.0f / static_cast<float>(height - 1) : 0.0f;
  for (size_t k = 1; k < textures.size(); ++k) {
    const Texture2D& layer = *textures[k];
    for (int j = 0; j < width * height; ++j) {
      const int column = j % width, row = j / width;
      // Maps the output column onto the layer and truncates to the nearest lower pixel, without
      // filtering: column 3 of 5 on a 2-wide layer gives 3 * 0.25 * 2 = 1.5, so column 1.
      const int x = static_cast<int>(static_cast<float>(column) * sx * static_cast<float>(layer.Width()));
      const int y = static_cast<int>(static_cast<float>(row) * sy * static_cast<float>(layer.Height()));
      const Color c = layer.GetPixel(x, y);
      Color& a = acc[static_cast<size_t>(j)];
      // Each channel is taken on its own: red 0.8 and 0.5 give 0.5, while green 0.2 and 0.6 give
      // 0.2. Alpha follows the same rule, so one fully transparent layer makes the pixel
      // transparent.
      a = {std::min(a.r, c.r), std::min(a.g, c.g), std::min(a.b, c.b), std::min(a.a, c.a)};
    }
  }
  result->SetPixels(acc);
  result->Apply();
  return result;
}

// The block replaces what was there, alpha included; nothing is blended. The returned pointer is
// the source itself, not a copy.
std::shared_ptr<Texture2D> TextureCombine::CombineTwoTextures(const std::shared_ptr<Texture2D>& source, const Texture2D& target,
                                                              int startWidth, int startHeight) {
  if (!source) throw std::invalid_argument("CombineTwoTextures: the source texture is null");
  source->SetPixels(startWidth, startHeight, target.Width(), target.Height(), target.GetPixels());
  source->Apply();
  return source;
}

std::shared_ptr<Texture2D> TextureCombine::TextureOverlay(Texture2D& backTextrue, const Texture2D& upTeture, WaterMarkConrner w,
                                                          engine::Vector2 dis) {
  const float bw = static_cast<float>(backTextrue.Width()), bh = static_cast<float>(backTextrue.Height());
  const float uw = static_cast<float>(upTeture.Width()), uh = static_cast<float>(upTeture.Height());
  float fx = 0, fy = 0;
  // On a 1000x600 background, a 100x50 overlay with dis (20, 10) lands at x = 1000 - 20 - 100 =
  // 880 for both right corners, at y = 600 - 10 - 50 = 540 for the upper one and y = 10 for the
  // lower one.
  switch (w) {
    case WaterMarkConrner::uperLeft: fx = dis.x, fy = bh - dis.y - uh; break;
    case WaterMarkConrner::uperRight: fx = bw - dis.x - uw, fy = bh - dis.y - uh; break;
    case WaterMarkConrner::lowerLeft: fx = dis.x, fy = dis.y; break;
    case WaterMarkConrner::lowerRight: fx = bw - dis.x - uw, fy = dis.y; break;
  }
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const int width = upTeture.Width(), height = upTeture.Height();
  std::vector<Color> block = upTeture.GetPixels();
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      Color& up = block[static_cast<size_t>(j) * width + i];
      // Alpha picks one of three cases: 0 shows the background, below 0.5 mixes the two, and 0.5
      // or more keeps the overlay pixel untouched.
      if (up.a == 0) {
        up = backTextrue.GetPixel(x + i, y + j);
      } else if (up.a < 0.5f) {
        const Color back = backTextrue.GetPixel(x + i, y + j);
        const float k = 1.0f - up.a;
        // The right side is complete before up is assigned, so all four channels are computed from
        // the old values.
        up = {(back.r * back.a + up.r * k) / 2, (back.g * back.a + up.g * k) / 2, (back.b * back.a + up.b * k) / 2,
              (back.a * back.a + up.a * k) / 2};
      }
    }
  }
  // Written only after the whole block is computed, so every GetPixel above reads the original
  // background.
  backTextrue.SetPixels(x, y, width, height, block);
  auto result = std::make_shared<Texture2D>(backTextrue.Width(), backTextrue.Height(), engine::TextureFormat::RGB24);
  result->LoadRawData(backTextrue.RawData());
  result->Apply();
  return result;
}
