/*
 * Checks the size a render texture is made with and reports its memory use to the asset base.
 */
#include "engine/render/render_texture.h"

#include <stdexcept>
#include <string>

namespace engine {

std::shared_ptr<RenderTexture> RenderTexture::active;

RenderTexture::RenderTexture(int width, int height, int depthBits, std::string name)
    : Asset(std::move(name)), width_(width), height_(height), depth_(depthBits) {
  if (width <= 0 || height <= 0)
    throw std::invalid_argument("a render texture needs a positive size, not " + std::to_string(width) + "x" +
                                std::to_string(height));
  // int64_t comes first so the product is not computed in int. 1024x1024 with depth counts 8 bytes
  // a pixel, 8 MiB.
  SetMemorySize(int64_t{width} * height * (depthBits ? 8 : 4));
}

const AssetType& RenderTexture::StaticType() {
  static const AssetType t{"RenderTexture", &Texture2D::StaticType()};
  return t;
}

}  // namespace engine
