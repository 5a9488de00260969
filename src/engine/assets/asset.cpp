/*
 * Keeps process-wide totals of asset bytes, bundle bytes and live assets, and resolves type names
 * to their descriptors. Construction and destruction move the live count, while SetMemorySize
 * moves the byte total. An asset destroyed early gives its bytes back at once but counts as live
 * until its destructor runs.
 */
#include "engine/assets/asset.h"

#include <atomic>

#include "engine/assets/audio_clip.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/assets/scene_tree.h"
#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"

namespace engine {

namespace {
std::atomic<int64_t> g_assetBytes{0};
std::atomic<int64_t> g_bundleBytes{0};
std::atomic<int> g_liveAssets{0};

}  // namespace

const AssetType& AssetType::Object() {
  static const AssetType t{"Object", nullptr};
  return t;
}

const AssetType* AssetType::Find(std::string_view name) {
  const AssetType* all[] = {&Object(),           &Texture2D::StaticType(), &Sprite::StaticType(),
                            &TextAsset::StaticType(), &AudioClip::StaticType(), &Material::StaticType(),
                            &Shader::StaticType(),    &Mesh::StaticType(),      &Font::StaticType(),
                            &Prefab::StaticType(),    &SceneAsset::StaticType()};
  for (const AssetType* t : all)
    if (t->name == name) return t;
  return nullptr;
}

Asset::Asset(std::string name) : Object(std::move(name)) { g_liveAssets.fetch_add(1); }

Asset::~Asset() {
  g_assetBytes.fetch_sub(memory_);
  g_liveAssets.fetch_sub(1);
}

void Asset::SetMemorySize(int64_t bytes) {
  // Books only the difference, so repeated calls do not count twice: going from 100 to 250 bytes
  // adds 150, and a later 0 takes all 250 back, leaving the destructor nothing to subtract.
  g_assetBytes.fetch_add(bytes - memory_);
  memory_ = bytes;
}

void Asset::OnDestroyNow() {
  ReleasePayload();
  SetMemorySize(0);
}

namespace memory {
int64_t AssetBytes() { return g_assetBytes.load(); }
int64_t BundleBytes() { return g_bundleBytes.load(); }
int LiveAssetCount() { return g_liveAssets.load(); }
void AddBundleBytes(int64_t delta) { g_bundleBytes.fetch_add(delta); }
}  // namespace memory

}  // namespace engine
