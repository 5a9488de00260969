/*
 * Turns asset paths into bundle names and bundle names into open bundles. The build database
 * answers which bundle holds an asset, what it depends on and where it lies; the file manager then
 * supplies a stream or a path for that place. Both helpers are made on first need, so a caller may
 * skip Init. Load failures after the lookup are logged and come back as null.
 */
#include "resource/host/AssetBundlerLoader.h"

#include "engine/core/console.h"
#include "util/format.h"

namespace corvel::vexo::sdk {

using BundleSolutionSDK::Location;

AssetBundlerLoader::AssetBundlerLoader(std::shared_ptr<FileManager> fileManager) : mFileManager(std::move(fileManager)) {}

// Safe to repeat, since helpers that exist are kept. The file manager comes first because the
// database is built from it.
void AssetBundlerLoader::Init() {
  if (!mFileManager) mFileManager = std::make_shared<FileManager>();
  if (!mBuildDB) mBuildDB = std::make_unique<BundleSolutionSDK::BuildDatabase>(*mFileManager);
}

BundleSolutionSDK::BuildDatabase& AssetBundlerLoader::DB() {
  Init();
  return *mBuildDB;
}

std::optional<std::string> AssetBundlerLoader::GetBundleName(const std::string& assetPath) {
  auto name = DB().GetBundleName(assetPath);
  // An empty name counts as an unknown path, so callers have one case to test.
  if (name && name->empty()) return std::nullopt;
  return name;
}

std::vector<std::string> AssetBundlerLoader::GetBundleDependencies(const std::string& bundleName) {
  return DB().GetBundleDependencies(bundleName, true);
}

std::shared_ptr<engine::AssetBundle> AssetBundlerLoader::LoadBundle(const std::string& bundleName) {
  engine::Console::Log(util::Format("LoadBundle:{0} - {1}", loadBundleIndex, bundleName));
  // Counts attempts, not successes: the first call logs 0, and a bundle that is not found still
  // uses up a number.
  ++loadBundleIndex;
  BundleSolutionSDK::BundleLocation where = DB().LocateBundle(bundleName);
  if (!where.found) return nullptr;
  try {
    // Initial content goes through a stream because on Android it lies inside the package, where
    // no plain file path leads to it.
    if (where.location == Location::Initial)
      return engine::AssetBundle::LoadFromStream(
          mFileManager->Open(Location::Initial, bundleName, engine::FileMode::Open, engine::FileAccess::Read), nullptr,
          bundleName);
    std::string open;
    for (const auto& b : engine::AssetBundle::GetAllLoadedAssetBundles()) {
      if (!open.empty()) open += "\n";
      open += b->Name();
    }
    engine::Console::Log(open);
    return engine::AssetBundle::LoadFromFile(mFileManager->GetPath(where.location, bundleName));
  } catch (const std::exception& e) {
    // A name the file manager refuses or a file that vanished: no bundle, the loader logs.
    engine::Console::Error(e.what());
    return nullptr;
  }
}

std::shared_ptr<engine::BundleOpenRequest> AssetBundlerLoader::LoadBundleAsync(const std::string& bundleName) {
  BundleSolutionSDK::BundleLocation where = DB().LocateBundle(bundleName);
  if (!where.found) return nullptr;
  try {
    if (where.location == Location::Initial)
      return engine::AssetBundle::LoadFromStreamAsync(
          mFileManager->Open(Location::Initial, bundleName, engine::FileMode::Open, engine::FileAccess::Read), bundleName);
    return engine::AssetBundle::LoadFromFileAsync(mFileManager->GetPath(where.location, bundleName));
  } catch (const std::exception& e) {
    engine::Console::Error(e.what());
    return nullptr;
  }
}

}  // namespace corvel::vexo::sdk
