// Package layouts that `pethost run` and `pethost content build` share.
#pragma once

#include <optional>
#include <string>

#include "engine/platform/platform.h"

namespace app {

struct PackageLayout {
  std::string path;          // the .apk file or the package folder
  bool isApk = false;
  std::string firstScene;    // inside the package: "assets/bin/Data/boot.scene.json" or a file path
};

// Describes the package at path; throws std::runtime_error when it is neither an .apk nor a
// folder with Data/boot.scene.json.
PackageLayout DescribePackage(const std::string& path);
// Fills the platform paths for a package run as the given platform.
void ApplyPackagePaths(const PackageLayout& pkg, engine::RuntimePlatform platform, const std::string& dataDir,
                       engine::PlatformProfile& profile);
// Reads a stored or deflated entry of a ZIP file; nullopt when the entry does not exist.
std::optional<std::string> ReadZipEntry(const std::string& zipPath, const std::string& entry);
// The text of the first scene description.
std::string ReadFirstScene(const PackageLayout& pkg);

}  // namespace app
