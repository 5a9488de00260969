// The update's file system: Initial is the packaged "bundles" folder, read through the package
// reader where the packaged assets lie inside the package (Android) and as plain files elsewhere
// (iOS, desktop); Download and Update are folders of the persistent data folder.
#pragma once

#include <optional>
#include <string>

#include "update/APKFileSystem.h"
#include "update/Durability.h"
#include "update/FileSystem.h"

namespace BundleSolutionSDK {

class MyFileSystem : public FileSystem, public DurableFileSystem {
 public:
  // From the platform's paths: on Android the package is the data path; elsewhere the data path
  // is a folder and Initial is read from the packaged assets folder.
  MyFileSystem();
  // An empty apkPath reads Initial from streamingAssetsPath + "/bundles" as plain files.
  MyFileSystem(std::string apkPath, std::string persistentDataPath, std::string streamingAssetsPath = "");

  bool Exists(Location location, const std::string& filename) override;
  // Initial: nothing. Failures are logged, not passed on.
  void Delete(Location location, const std::string& filename) override;
  // Initial from the package: FileNotFoundError when missing; elsewhere 0 when missing.
  int64_t GetLength(Location location, const std::string& filename) override;
  std::vector<std::string> GetFiles(Location location) override;
  // Download and Update only.
  bool Rename(Location location, const std::string& filename, Location location2, const std::string& filename2) override;
  // Initial ignores mode and access. Names that would leave the folder (absolute, "..") are
  // refused with an IOError.
  engine::StreamPtr Open(Location location, const std::string& filename, engine::FileMode mode,
                         engine::FileAccess access) override;
  void SyncLocation(Location location) override;

  // Throws DirectoryNotFoundError for a value that is not a location.
  std::string LocationToPath(Location location) const;
  // The package reader; null when Initial is a plain folder.
  const Android::APKFileSystem* APK() const { return apkFS_ ? &*apkFS_ : nullptr; }

 private:
  // The file's path; nothing for a name that would leave the folder.
  std::optional<std::string> FilePath(Location location, const std::string& filename) const;
  bool FromPackage(Location location) const { return location == Location::Initial && apkFS_.has_value(); }
  std::optional<Android::APKFileSystem> apkFS_;
  std::string initialPath_;
  std::string downloadPath_;
  std::string updatePath_;
};

}  // namespace BundleSolutionSDK
