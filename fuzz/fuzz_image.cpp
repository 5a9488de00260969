// Image bytes from content (textures, sprites, GIF-free pictures): any bytes must either decode
// to a whole RGBA buffer or fail with ImageError, never crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/assets/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    engine::DecodedImage img = engine::DecodeImage(std::span<const uint8_t>(data, size));
    if (img.width <= 0 || img.height <= 0 || img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4)
      __builtin_trap();
  } catch (const engine::ImageError&) {
  }
  return 0;
}
