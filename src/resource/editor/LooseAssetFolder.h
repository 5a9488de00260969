// Assets read by path from a folder of source assets (the folder the content tool builds from),
// so a game runs from loose assets without bundles.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/assets/asset.h"
#include "engine/assets/bundle_format.h"
#include "engine/assets/scene_tree.h"

namespace com::corvel::plugin::res::loader::editor {

class ILooseAssetSource {
 public:
  virtual ~ILooseAssetSource() = default;
  // The asset at that path if it is of the type (or derives from it); null otherwise.
  virtual engine::ObjectPtr Load(const std::string& assetPath, const engine::AssetType& type) = 0;
};

class LooseAssetFolder : public ILooseAssetSource {
 public:
  // Asset paths ("Assets/UI/Panel.prefab") are relative to root.
  explicit LooseAssetFolder(std::filesystem::path root);

  engine::ObjectPtr Load(const std::string& assetPath, const engine::AssetType& type) override;

  // The entry kind a file of that name is read as; nullopt for files that are not assets.
  static std::optional<engine::bundle::AssetKind> KindOf(std::string_view path);
  // The file for an asset path, or nullopt for a path that is absolute or leaves the folder.
  std::optional<std::filesystem::path> Resolve(std::string_view assetPath) const;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::shared_ptr<engine::Asset> LoadAny(const std::string& assetPath, int depth);

  struct Cached {
    std::weak_ptr<engine::Asset> asset;
    std::filesystem::file_time_type written;
    uintmax_t size = 0;
  };
  std::filesystem::path root_;
  // The same object comes back while someone holds it; with the run setting "watch" on, not once
  // its file has changed: the next load reads the new file.
  std::unordered_map<std::string, Cached> cache_;
  bool watch_ = false;
};

}  // namespace com::corvel::plugin::res::loader::editor
