// Stored entries below one folder of the package's "assets/" tree, indexed once and handed out
// as window streams over the package file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/stream.h"
#include "update/APKUtility.h"

namespace BundleSolutionSDK::Android {

class APKFileSystem {
 public:
  // The package is the engine's data path (on Android the package file itself).
  explicit APKFileSystem(std::string basePath);
  APKFileSystem(std::string basePath, std::string apkPath, IndexReport* report = nullptr);

  bool Exists(std::string_view name) const { return fileInfos_.Contains(name); }
  std::vector<std::string> GetFiles() const;
  // Throw engine::FileNotFoundError naming the file when it is not indexed.
  int64_t GetLength(std::string_view name) const;
  // Each call opens its own handle on the package; closing the window closes it.
  engine::StreamPtr OpenRead(std::string_view name) const;
  engine::StreamPtr OpenAPK() const;

  const FileInfoTable& FileInfos() const { return fileInfos_; }
  const std::string& BasePath() const { return basePath_; }
  const std::string& APKPath() const { return apkPath_; }

  // "\\" becomes "/", a leading "/" goes, a non-empty path ends in "/".
  static std::string NormalizeBasePath(std::string basePath);

 private:
  const FileInfo& Find(std::string_view name) const;
  std::string basePath_;
  std::string apkPath_;
  FileInfoTable fileInfos_;
};

}  // namespace BundleSolutionSDK::Android
