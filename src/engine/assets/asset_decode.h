// Turns a bundle entry's bytes into an asset (internal to the bundle code and its fuzz target).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/assets/asset.h"
#include "engine/assets/bundle_format.h"

namespace engine {

// Loads another entry of the same bundle (a sprite's texture, a material's textures).
using SiblingLoader = std::function<std::shared_ptr<Asset>(std::string_view entry, const AssetType& type)>;

// Throws std::runtime_error (or a subclass) naming what is wrong with the data.
std::shared_ptr<Asset> DecodeAsset(bundle::AssetKind kind, std::span<const uint8_t> bytes, std::string objectName,
                                   const SiblingLoader& sibling);

}  // namespace engine
