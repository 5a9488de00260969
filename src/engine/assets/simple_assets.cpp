/*
 * Gives three small asset classes their type descriptors and constructors. Each descriptor is
 * built on first use and then shared, so its address stays the same for the whole run.
 */
#include "engine/assets/font.h"
#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"

namespace engine {

const AssetType& Sprite::StaticType() {
  static const AssetType t{"Sprite", &AssetType::Object()};
  return t;
}

Sprite::Sprite(std::shared_ptr<Texture2D> texture, Rect rect, glm::vec2 pivot, float pixelsPerUnit,
               glm::vec4 border, std::string name)
    : Asset(std::move(name)),
      texture_(std::move(texture)),
      rect_(rect),
      pivot_(pivot),
      pixelsPerUnit_(pixelsPerUnit),
      border_(border) {
  // Counts the object alone: the texture is shared and reports its own pixel bytes.
  SetMemorySize(sizeof(Sprite));
}

const AssetType& TextAsset::StaticType() {
  static const AssetType t{"TextAsset", &AssetType::Object()};
  return t;
}

TextAsset::TextAsset(std::string name, std::vector<uint8_t> bytes) : Asset(std::move(name)), bytes_(std::move(bytes)) {
  // Sized from the member, because the parameter has already been moved from by this point.
  SetMemorySize(static_cast<int64_t>(bytes_.size()));
}

const AssetType& Font::StaticType() {
  static const AssetType t{"Font", &AssetType::Object()};
  return t;
}

Font::Font(std::string name, std::vector<uint8_t> fileBytes) : Asset(std::move(name)), bytes_(std::move(fileBytes)) {
  SetMemorySize(static_cast<int64_t>(bytes_.size()));
}

}  // namespace engine
