// A texture the renderer draws into: cameras with a target texture render here, and read-backs
// read from the active one. Its GPU side lives in the renderer, made on first use.
#pragma once

#include <memory>

#include "engine/assets/asset.h"
#include "engine/assets/texture.h"

namespace engine {

class RenderTexture final : public Asset {
 public:
  // depthBits 0 makes a colour-only target; any other value adds a 24-bit depth buffer.
  RenderTexture(int width, int height, int depthBits = 24, std::string name = {});

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  int width() const { return width_; }
  int height() const { return height_; }
  int depth() const { return depth_; }
  FilterMode filterMode = FilterMode::Bilinear;

  // The target read-backs read from; null reads the frame (the screen).
  static std::shared_ptr<RenderTexture> active;

 private:
  int width_, height_, depth_;
};

}  // namespace engine
