/*
 * Gives read access by name to uncompressed files inside the package. The constructor opens the
 * package for a moment to fill the index, and lookups afterwards use only that table, so a package
 * replaced later is not noticed. Each read opens the package again and narrows it to the entry's
 * byte range. An index that cannot be built is logged, not thrown, and leaves no files to find.
 */
#include "update/APKFileSystem.h"

#include <algorithm>

#include "engine/platform/platform.h"
#include "update/SubReadStream.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK::Android {

using com::Log::plugin::log::LogSystem;

std::string APKFileSystem::NormalizeBasePath(std::string basePath) {
  std::replace(basePath.begin(), basePath.end(), '\\', '/');
  if (!basePath.empty() && basePath.front() == '/') basePath.erase(0, 1);
  if (!basePath.empty() && basePath.back() != '/') basePath.push_back('/');
  return basePath;
}

APKFileSystem::APKFileSystem(std::string basePath)
    : APKFileSystem(std::move(basePath), engine::Platform::Current().dataPath) {}

APKFileSystem::APKFileSystem(std::string basePath, std::string apkPath, IndexReport* report)
    : basePath_(NormalizeBasePath(std::move(basePath))), apkPath_(std::move(apkPath)) {
  engine::StreamPtr apk = OpenAPK();
  IndexReport own;
  // Without a caller's report nobody reads the list of skipped entries, so it is not collected.
  own.listSkipped = false;
  IndexReport& seen = report ? *report : own;
  Utility::GetFileInfosFromAPK(*apk, basePath_, fileInfos_, &seen);
  // Every later lookup would only say "not found"; say once why.
  if (!seen.Ok()) LogSystem::ErrorT("", "The package {0} gives no files: {1}", apkPath_, seen.status);
  else if (seen.shift != 0)
    LogSystem::WarnT("", "The package {0} has data in front of its archive; its offsets were moved by {1} bytes",
                     apkPath_, seen.shift);
}

// The names are the table's keys, without "assets/" and the base path, so they can be passed
// straight to OpenRead.
std::vector<std::string> APKFileSystem::GetFiles() const {
  std::vector<std::string> names;
  names.reserve(fileInfos_.Size());
  for (const auto& [name, info] : fileInfos_.Entries()) names.emplace_back(name);
  return names;
}

const FileInfo& APKFileSystem::Find(std::string_view name) const {
  const FileInfo* info = fileInfos_.Find(name);
  if (!info) throw engine::FileNotFoundError("Could not find file '" + std::string(name) + "' in the package");
  return *info;
}

int64_t APKFileSystem::GetLength(std::string_view name) const { return Find(name).size; }

engine::StreamPtr APKFileSystem::OpenRead(std::string_view name) const {
  // The lookup comes first, so an unknown name throws before a handle is opened.
  const FileInfo& info = Find(name);
  return std::make_unique<BundleSolution::SubReadStream>(OpenAPK(), info.start, info.size);
}

engine::StreamPtr APKFileSystem::OpenAPK() const {
  return engine::OpenFile(apkPath_, engine::FileMode::Open, engine::FileAccess::Read);
}

}  // namespace BundleSolutionSDK::Android
