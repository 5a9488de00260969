// A font file (TrueType/OpenType bytes); glyph metrics come from the text layout's FreeType face.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/asset.h"

namespace engine {

class Font final : public Asset {
 public:
  Font(std::string name, std::vector<uint8_t> fileBytes);

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  std::span<const uint8_t> FileBytes() const { return bytes_; }

 protected:
  void ReleasePayload() override { bytes_ = {}; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace engine
