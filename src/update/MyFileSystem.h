// The update's file system: Initial through the package reader (folder "bundles"), Download and
// Update as folders of the persistent data folder.
#pragma once

#include <optional>
#include <string>

#include "update/APKFileSystem.h"
#include "update/FileSystem.h"

namespace BundleSolutionSDK {

class MyFileSystem : public FileSystem {
 public:
  // From the platform's paths: the package is the data path.
  MyFileSystem();
  MyFileSystem(std::string apkPath, std::string persistentDataPath, std::string streamingAssetsPath = "");

  bool Exists(Location location, const std::string& filename) override;
  // Initial: nothing. Failures are logged, not passed on.
  void Delete(Location location, const std::string& filename) override;
  // Initial: FileNotFoundError when missing; elsewhere 0 when missing.
  int64_t GetLength(Location location, const std::string& filename) override;
  std::vector<std::string> GetFiles(Location location) override;
  // Initial ignores mode and access. Names that would leave the folder (absolute, "..") are
  // refused with an IOError.
  engine::StreamPtr Open(Location location, const std::string& filename, engine::FileMode mode,
                         engine::FileAccess access) override;

  // Throws DirectoryNotFoundError for a value that is not a location.
  std::string LocationToPath(Location location) const;
  const Android::APKFileSystem& APK() const { return apkFS_; }

 private:
  // The file's path in Download or Update; nothing for a name that would leave the folder.
  std::optional<std::string> FilePath(Location location, const std::string& filename) const;
  Android::APKFileSystem apkFS_;
  std::string initialPath_;
  std::string downloadPath_;
  std::string updatePath_;
};

}  // namespace BundleSolutionSDK
