/*
 * Turns asset paths into decoded engine assets read from a folder on disk. Load calls LoadAny and
 * then checks the type; LoadAny picks the decoder by extension, resolves the file under the root
 * and calls itself for the siblings an asset refers to. The cache holds weak references, so it
 * returns shared objects without keeping them alive.
 */
#include "resource/editor/LooseAssetFolder.h"

#include <algorithm>
#include <cctype>

#include "engine/assets/asset_decode.h"
#include "engine/core/stream.h"
#include "resource/ResourceTypes.h"
#include "shell/AppConst.h"
#include "util/log/LogSystem.h"

namespace com::corvel::plugin::res::loader::editor {

using com::Log::plugin::log::LogSystem;
using engine::bundle::AssetKind;

LooseAssetFolder::LooseAssetFolder(std::filesystem::path root)
    : root_(std::move(root)), watch_(LuaFramework::RunSettings::GetBool("watch", false)) {}

std::optional<AssetKind> LooseAssetFolder::KindOf(std::string_view path) {
  auto dot = path.find_last_of('.');
  auto slash = path.find_last_of("/\\");
  // A dot in a folder name is no extension: in "Assets/UI.v2/readme" the last dot (9) comes before
  // the last slash (12), so there is no kind.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  std::string ext(path.substr(dot + 1));
  // Lower-casing makes "ICON.PNG" match "png".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, AssetKind> kTable[] = {
      {"png", AssetKind::Texture},   {"jpg", AssetKind::Texture},      {"jpeg", AssetKind::Texture},
      {"sprite", AssetKind::Sprite}, {"txt", AssetKind::TextAsset},    {"json", AssetKind::TextAsset},
      {"bytes", AssetKind::TextAsset}, {"lua", AssetKind::TextAsset},  {"csv", AssetKind::TextAsset},
      {"xml", AssetKind::TextAsset}, {"wav", AssetKind::AudioClip},    {"mat", AssetKind::Material},
      {"shader", AssetKind::Shader}, {"mesh", AssetKind::Mesh},        {"ttf", AssetKind::Font},
      {"otf", AssetKind::Font},      {"prefab", AssetKind::Prefab},    {"scene", AssetKind::Scene},
      {"ogg", AssetKind::AudioClip},
  };
  for (const auto& [e, k] : kTable)
    if (ext == e) return k;
  return std::nullopt;
}

std::optional<std::filesystem::path> LooseAssetFolder::Resolve(std::string_view assetPath) const {
  if (assetPath.empty()) return std::nullopt;
  std::filesystem::path rel{std::string(assetPath)};
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  // Checked before normalising, so "a/../b.png" is refused even though it would stay inside the
  // root.
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  return root_ / rel.lexically_normal();
}

// The cache key is the path as written, so two spellings of one file are cached separately. A
// cached live asset is returned at any depth.
std::shared_ptr<engine::Asset> LooseAssetFolder::LoadAny(const std::string& assetPath, int depth) {
  auto kind = KindOf(assetPath);
  auto file = Resolve(assetPath);
  std::error_code ec;
  const auto written = file ? std::filesystem::last_write_time(*file, ec) : std::filesystem::file_time_type{};
  const uintmax_t size = file && !ec ? std::filesystem::file_size(*file, ec) : 0;
  if (auto it = cache_.find(assetPath); it != cache_.end()) {
    // With watch on, a file that can no longer be read counts as changed. With it off, a live
    // asset is returned whatever happened to its file.
    const bool changed = watch_ && (ec || it->second.written != written || it->second.size != size);
    if (auto live = it->second.asset.lock(); live && !live->IsDestroyed() && !changed) return live;
    cache_.erase(it);
  }
  // The requested asset has depth 0, so references are followed down to depth 4. This ends the
  // recursion when assets refer to each other in a circle, since an asset is cached only after
  // decoding.
  if (!kind || !file || depth > 4) return nullptr;
  if (!std::filesystem::is_regular_file(*file, ec)) return nullptr;
  std::shared_ptr<engine::Asset> asset;
  try {
    std::vector<uint8_t> bytes = engine::ReadAllBytes(file->string());
    std::string name = file->stem().string();
    asset = engine::DecodeAsset(*kind, bytes, name, [&](std::string_view sibling, const engine::AssetType& type) {
      auto s = LoadAny(std::string(sibling), depth + 1);
      return s && s->IsA(type) ? s : nullptr;
    });
  } catch (const std::exception& e) {
    LogSystem::ErrorT(ResDefine::LOG_TAG, std::string("loose asset ") + assetPath + ": " + e.what());
    return nullptr;
  }
  // The time and size were taken before reading, so a write during the read shows up as a change
  // at the next watched load.
  if (asset) cache_[assetPath] = Cached{asset, written, size};
  return asset;
}

engine::ObjectPtr LooseAssetFolder::Load(const std::string& assetPath, const engine::AssetType& type) {
  auto asset = LoadAny(assetPath, 0);
  if (!asset || !asset->IsA(type)) return nullptr;
  return asset;
}

}  // namespace com::corvel::plugin::res::loader::editor
