// PNG (libpng) and JPEG (libjpeg-turbo) for RGBA8 pixel buffers.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace engine {

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decoded pixels, four bytes per pixel, rows from the bottom up (the texture's own order).
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Larger images are refused before any pixel memory is taken (corrupt or hostile headers).
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 26;
inline constexpr int kMaxImageSide = 16384;

enum class ImageFileKind { Unknown, Png, Jpeg };
ImageFileKind SniffImage(std::span<const uint8_t> bytes);

DecodedImage DecodePng(std::span<const uint8_t> bytes);
DecodedImage DecodeJpeg(std::span<const uint8_t> bytes);
// By signature; throws ImageError for anything that is neither.
DecodedImage DecodeImage(std::span<const uint8_t> bytes);

// `rgba` holds width × height pixels, rows from the bottom up.
std::vector<uint8_t> EncodePng(std::span<const uint8_t> rgba, int width, int height, bool withAlpha);
std::vector<uint8_t> EncodeJpeg(std::span<const uint8_t> rgba, int width, int height, int quality);

}  // namespace engine
