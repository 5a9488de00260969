// The resource side's view of the three content locations: Initial is read through the package
// reader on Android and from the packaged "bundles" folder elsewhere; Download and Update are
// folders of the persistent data folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/APKFileSystem.h"
#include "update/FileSystem.h"

namespace corvel::vexo::sdk {

using BundleSolutionSDK::Location;

class FileManager : public BundleSolutionSDK::FileSystem {
 public:
  // From the platform's paths; creates the download and update folders.
  FileManager();

  bool Exists(Location location, const std::string& filename) override;
  // Initial: nothing.
  void Delete(Location location, const std::string& filename) override;
  // Initial on Android: FileNotFoundError when missing; elsewhere 0 when missing.
  int64_t GetLength(Location location, const std::string& filename) override;
  std::vector<std::string> GetFiles(Location location) override;
  engine::StreamPtr Open(Location location, const std::string& filename, engine::FileMode mode,
                         engine::FileAccess access) override;

  // The root joined with the file name. Names that would leave the folder (absolute, "..")
  // are refused with an IOError: bundle names come from downloadable content.
  std::string GetPath(Location location, const std::string& filename) const;
  // Throws DirectoryNotFoundError for a value that is not a location.
  std::string LocationToPath(Location location) const;

  std::string mInitialRoot;
  std::string mDownloadRoot;
  std::string mUpdateRoot;
  // Only on Android, where the packaged assets lie inside the package file.
  std::optional<BundleSolutionSDK::Android::APKFileSystem> mAPKFileSystem;

 private:
  bool FromPackage(Location location) const { return location == Location::Initial && mAPKFileSystem.has_value(); }
};

}  // namespace corvel::vexo::sdk
