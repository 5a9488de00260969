/*
 * Keeps an image in memory as four bytes a pixel and offers reads, writes, resizing and PNG or
 * JPEG conversion on it. Every path that sets the size keeps the buffer at width × height × 4
 * bytes, which the offset arithmetic relies on. Writers also hold alpha at 255 for RGB24, so
 * readers need no format check. Edits only mark the texture as pending; the caller must then call
 * Apply to move the revision, except after LoadImage, which applies by itself.
 */
#include "engine/assets/texture.h"

#include <algorithm>
#include <stdexcept>

#include "engine/assets/image_codec.h"

namespace engine {

const AssetType& Texture2D::StaticType() {
  static const AssetType t{"Texture", &AssetType::Object()};
  return t;
}

// The format must be set before Allocate runs, since Allocate reads it to choose the starting
// alpha.
Texture2D::Texture2D(int width, int height, TextureFormat format, std::string name)
    : Asset(std::move(name)), format_(format) {
  Allocate(width, height);
}

void Texture2D::Allocate(int width, int height) {
  // Checked before any member changes, so a throw leaves the present image whole. A side of zero
  // is allowed and gives an empty buffer.
  if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide)
    throw std::invalid_argument("texture size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is out of range");
  width_ = width;
  height_ = height;
  // The cast makes the product a size_t rather than an int. A 2x3 texture takes 24 bytes.
  pixels_.assign(static_cast<size_t>(width) * height * 4, 0);
  if (format_ == TextureFormat::RGB24)
    for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
  dirty_ = true;
  SetMemorySize(static_cast<int64_t>(pixels_.size()));
}

Color32 Texture2D::GetPixel32(int x, int y) const {
  // Must come before the clamps: with a width of 0 the upper bound would be -1, below the lower
  // one, which std::clamp does not allow.
  if (width_ == 0 || height_ == 0) return {};
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  const uint8_t* p = &pixels_[Offset(x, y)];
  return {p[0], p[1], p[2], p[3]};
}

// An empty texture needs no special case, as every coordinate then fails the bounds test.
void Texture2D::SetPixel(int x, int y, Color32 c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &pixels_[Offset(x, y)];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = format_ == TextureFormat::RGB24 ? 255 : c.a;
  dirty_ = true;
}

std::vector<Color32> Texture2D::GetPixels32() const {
  std::vector<Color32> out(static_cast<size_t>(width_) * height_);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = {pixels_[i * 4], pixels_[i * 4 + 1], pixels_[i * 4 + 2], pixels_[i * 4 + 3]};
  return out;
}

std::vector<Color> Texture2D::GetPixels() const { return GetPixels(0, 0, width_, height_); }

// Subtracting on the right avoids overflow in x + w. In a texture 8 wide, a block of 4 fits at x =
// 4 but not at x = 5, as 5 > 8 - 4. An empty block passes, even right at the edge.
void Texture2D::CheckBlock(int x, int y, int w, int h) const {
  if (x < 0 || y < 0 || w < 0 || h < 0 || x > width_ - w || y > height_ - h)
    throw std::out_of_range("texture '" + Name() + "': block (" + std::to_string(x) + ", " + std::to_string(y) +
                            ", " + std::to_string(w) + ", " + std::to_string(h) + ") lies outside " +
                            std::to_string(width_) + "x" + std::to_string(height_));
}

std::vector<Color> Texture2D::GetPixels(int x, int y, int w, int h) const {
  CheckBlock(x, y, w, h);
  std::vector<Color> out;
  out.reserve(static_cast<size_t>(w) * h);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const uint8_t* p = &pixels_[Offset(x + col, y + row)];
      out.push_back(ToColor({p[0], p[1], p[2], p[3]}));
    }
  return out;
}

void Texture2D::SetPixels32(int x, int y, int w, int h, std::span<const Color32> pixels) {
  CheckBlock(x, y, w, h);
  // Both checks precede the first write, so a refused call changes no pixel.
  if (pixels.size() != static_cast<size_t>(w) * h)
    throw std::invalid_argument("texture '" + Name() + "': " + std::to_string(pixels.size()) +
                                " pixels given for a block of " + std::to_string(w * h));
  // The input is packed by the block's width, not the texture's: with w = 3, row 1, column 2 is
  // element 5. SetPixel applies the alpha rule.
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) SetPixel(x + col, y + row, pixels[static_cast<size_t>(row) * w + col]);
  dirty_ = true;
}

// Converts into a temporary first; the block and count checks happen in SetPixels32.
void Texture2D::SetPixels(int x, int y, int w, int h, std::span<const Color> pixels) {
  std::vector<Color32> bytes(pixels.size());
  std::transform(pixels.begin(), pixels.end(), bytes.begin(), [](const Color& c) { return ToColor32(c); });
  SetPixels32(x, y, w, h, bytes);
}

void Texture2D::SetPixels32(std::span<const Color32> pixels) { SetPixels32(0, 0, width_, height_, pixels); }
void Texture2D::SetPixels(std::span<const Color> pixels) { SetPixels(0, 0, width_, height_, pixels); }

void Texture2D::LoadRawData(std::span<const uint8_t> rgba) {
  if (rgba.size() != pixels_.size())
    throw std::invalid_argument("texture '" + Name() + "': raw data of " + std::to_string(rgba.size()) +
                                " bytes for " + std::to_string(pixels_.size()));
  std::copy(rgba.begin(), rgba.end(), pixels_.begin());
  if (format_ == TextureFormat::RGB24)
    for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
  dirty_ = true;
}

// The buffers trade places, so a span taken earlier from RawData now looks at the caller's vector.
// RGB24 still costs one pass over the pixels to restore alpha.
void Texture2D::SwapRawData(std::vector<uint8_t>& rgba) {
  if (rgba.size() != pixels_.size())
    throw std::invalid_argument("texture '" + Name() + "': raw data of " + std::to_string(rgba.size()) +
                                " bytes for " + std::to_string(pixels_.size()));
  pixels_.swap(rgba);
  if (format_ == TextureFormat::RGB24)
    for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
  dirty_ = true;
}

bool Texture2D::Resize(int width, int height) { return Resize(width, height, format_); }

bool Texture2D::Resize(int width, int height, TextureFormat format) {
  // Tested here as well so that a bad size returns false with the format untouched, where Allocate
  // would throw.
  if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
  format_ = format;
  Allocate(width, height);
  return true;
}

// Decodes into a local image, so a failure leaves the texture as it was. The texture keeps its own
// format whatever the file held; other exceptions than ImageError pass through.
bool Texture2D::LoadImage(std::span<const uint8_t> bytes) {
  DecodedImage img;
  try {
    img = DecodeImage(bytes);
  } catch (const ImageError&) {
    return false;
  }
  width_ = img.width;
  height_ = img.height;
  pixels_ = std::move(img.rgba);
  if (format_ == TextureFormat::RGB24)
    for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
  SetMemorySize(static_cast<int64_t>(pixels_.size()));
  Apply();
  return true;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  return EncodePng(pixels_, width_, height_, format_ == TextureFormat::RGBA32);
}

std::vector<uint8_t> Texture2D::EncodeToJPG(int quality) const {
  return EncodeJpeg(pixels_, width_, height_, quality);
}

void Texture2D::ReleasePayload() {
  pixels_.clear();
  // clear() alone would keep the capacity. With both sides at zero, later reads return a default
  // colour and writes are ignored.
  pixels_.shrink_to_fit();
  width_ = height_ = 0;
}

}  // namespace engine
