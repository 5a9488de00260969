// The bundle opener: finds a bundle through the build database and opens it from the package
// or from the download or update folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resource/ResourceLoader.h"
#include "resource/host/FileManager.h"
#include "update/BuildDatabase.h"

namespace corvel::vexo::sdk {

class AssetBundlerLoader : public com::corvel::plugin::res::loader::bundle::IAssetBundlerLoader {
 public:
  explicit AssetBundlerLoader(std::shared_ptr<FileManager> fileManager = nullptr);

  void Init() override;
  // Empty when the database does not know the path.
  std::optional<std::string> GetBundleName(const std::string& assetPath);
  // Recursive, breadth-first.
  std::vector<std::string> GetBundleDependencies(const std::string& bundleName);
  std::shared_ptr<engine::AssetBundle> LoadBundle(const std::string& bundleName) override;
  std::shared_ptr<engine::BundleOpenRequest> LoadBundleAsync(const std::string& bundleName) override;

  std::shared_ptr<FileManager> mFileManager;
  std::unique_ptr<BundleSolutionSDK::BuildDatabase> mBuildDB;
  int loadBundleIndex = 0;

 private:
  BundleSolutionSDK::BuildDatabase& DB();
};

}  // namespace corvel::vexo::sdk
