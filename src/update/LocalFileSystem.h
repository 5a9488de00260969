// The update's locations as plain folders: Initial a read-only folder of shipped content (or
// none), Download and Update under a data folder. Used by tools and tests off the device.
#pragma once

#include <optional>
#include <string>

#include "update/Durability.h"
#include "update/FileSystem.h"

namespace BundleSolutionSDK {

class LocalFileSystem : public FileSystem, public DurableFileSystem {
 public:
  // initialFolder "" means nothing is shipped. Creates the download and update folders.
  LocalFileSystem(std::string initialFolder, const std::string& dataFolder);

  bool Exists(Location location, const std::string& filename) override;
  // Initial: nothing. Failures are logged, not passed on.
  void Delete(Location location, const std::string& filename) override;
  // 0 when missing.
  int64_t GetLength(Location location, const std::string& filename) override;
  std::vector<std::string> GetFiles(Location location) override;
  // Download and Update only.
  bool Rename(Location location, const std::string& filename, Location location2, const std::string& filename2) override;
  // Initial opens for reading only. Names that would leave the folder are refused with IOError.
  engine::StreamPtr Open(Location location, const std::string& filename, engine::FileMode mode,
                         engine::FileAccess access) override;
  void SyncLocation(Location location) override;

  // "" for Initial when nothing is shipped.
  std::string LocationToPath(Location location) const;

 private:
  std::optional<std::string> FilePath(Location location, const std::string& filename) const;
  std::string initial_, download_, update_;
};

}  // namespace BundleSolutionSDK
