// Text or binary data shipped as an asset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"

namespace engine {

// Holds a block of bytes and shows it either raw or as characters without copying. Both views end
// with the payload, and the text has no terminating zero, so use its length.
class TextAsset final : public Asset {
 public:
  TextAsset(std::string name, std::vector<uint8_t> bytes);

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
  std::span<const uint8_t> bytes() const { return bytes_; }

 protected:
  void ReleasePayload() override { bytes_ = {}; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace engine
