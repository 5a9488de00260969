// A texture of RGBA8 pixels with the origin at the lower left, as the engine's pixel calls use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/color.h"

namespace engine {

// RGB24 keeps four bytes a pixel but holds alpha at 255 and encodes without alpha.
enum class TextureFormat { RGBA32, RGB24 };
// How the renderer samples the texture.
enum class FilterMode : uint8_t { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode : uint8_t { Repeat = 0, Clamp = 1, Mirror = 2 };

class Texture2D final : public Asset {
 public:
  Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, std::string name = {});

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  TextureFormat Format() const { return format_; }

  FilterMode filterMode = FilterMode::Bilinear;
  TextureWrapMode wrapMode = TextureWrapMode::Clamp;

  // Reads clamp to the edge; writes outside the texture are ignored, as single-pixel calls are.
  Color32 GetPixel32(int x, int y) const;
  Color GetPixel(int x, int y) const { return ToColor(GetPixel32(x, y)); }
  void SetPixel(int x, int y, Color32 c);
  void SetPixel(int x, int y, const Color& c) { SetPixel(x, y, ToColor32(c)); }

  // Whole texture, rows from the bottom up.
  std::vector<Color32> GetPixels32() const;
  std::vector<Color> GetPixels() const;
  // Blocks: the block must lie inside the texture and `pixels` must hold w × h values, else
  // std::out_of_range / std::invalid_argument.
  std::vector<Color> GetPixels(int x, int y, int w, int h) const;
  void SetPixels32(std::span<const Color32> pixels);
  void SetPixels(std::span<const Color> pixels);
  void SetPixels(int x, int y, int w, int h, std::span<const Color> pixels);
  void SetPixels32(int x, int y, int w, int h, std::span<const Color32> pixels);

  // Raw bytes, four a pixel, bottom-up.
  std::span<const uint8_t> RawData() const { return pixels_; }
  void LoadRawData(std::span<const uint8_t> rgba);
  // As LoadRawData, but the texture takes `rgba` and hands its old pixels back in it: a whole
  // new image each frame (video) costs no copy. Same size required.
  void SwapRawData(std::vector<uint8_t>& rgba);

  // Pixel changes reach the GPU copy only through Apply; the renderer uploads when the revision moves.
  void Apply() { ++revision_; dirty_ = false; }
  bool HasPendingChanges() const { return dirty_; }
  uint64_t Revision() const { return revision_; }

  // New size; every pixel becomes transparent black (the old pixels are not kept).
  bool Resize(int width, int height);
  bool Resize(int width, int height, TextureFormat format);

  // PNG or JPEG data by its signature; replaces size and pixels and applies. False (texture
  // unchanged) for data that is neither or does not decode.
  bool LoadImage(std::span<const uint8_t> bytes);
  std::vector<uint8_t> EncodeToPNG() const;
  std::vector<uint8_t> EncodeToJPG(int quality = 75) const;

 protected:
  void ReleasePayload() override;

 private:
  void Allocate(int width, int height);
  void CheckBlock(int x, int y, int w, int h) const;
  size_t Offset(int x, int y) const { return (static_cast<size_t>(y) * width_ + x) * 4; }

  int width_ = 0;
  int height_ = 0;
  TextureFormat format_;
  std::vector<uint8_t> pixels_;
  uint64_t revision_ = 0;
  bool dirty_ = false;
};

}  // namespace engine
