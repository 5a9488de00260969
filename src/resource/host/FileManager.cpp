/*
 * Maps a location and a file name to a real file or to an entry of the Android package. The
 * constructor fixes three root folders, and the other operations either ask the package reader,
 * for Initial on Android, or join a root with the name through GetPath. GetPath throws on a name
 * that leads out of its folder, so the queries test the name first and answer with false or 0
 * instead.
 */
#include "resource/host/FileManager.h"

#include <filesystem>

#include "engine/platform/platform.h"
#include "update/Errors.h"
#include "update/Util.h"

namespace corvel::vexo::sdk {

namespace fs = std::filesystem;

namespace {
// A full path for a real folder; Android's packaged path ("jar:file://...") is kept as it is.
std::string FullPath(const std::string& path) {
  if (engine::Platform::IsAndroid() || path.empty()) return path;
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

// Judges the text of the name alone, without touching the disk. "ui/main" passes; "", "/main",
// "ui/../main" and "ui/." do not.
bool StaysInside(const std::string& filename) {
  if (filename.empty() || filename.find('\0') != std::string::npos) return false;
  fs::path p(filename);
  if (p.has_root_path()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return p.filename() != "." && p.filename() != "..";
}
}  // namespace

FileManager::FileManager() {
  const engine::PlatformProfile& profile = engine::Platform::Current();
  mInitialRoot = FullPath(profile.streamingAssetsPath) + "/bundles";
  mDownloadRoot = FullPath(profile.persistentDataPath) + "/download";
  mUpdateRoot = FullPath(profile.persistentDataPath) + "/update";
  // Elsewhere the data path is a folder, not a package, and Initial is a plain folder.
  if (engine::Platform::IsAndroid()) mAPKFileSystem.emplace("bundles", profile.dataPath);
  // These overloads throw when a folder cannot be made, so construction fails rather than leaving
  // a manager without its writable folders.
  fs::create_directories(mDownloadRoot);
  fs::create_directories(mUpdateRoot);
}

std::string FileManager::LocationToPath(Location location) const {
  switch (location) {
    case Location::Initial: return mInitialRoot;
    case Location::Download: return mDownloadRoot;
    case Location::Update: return mUpdateRoot;
  }
  // Reached only by a number cast to Location that matches no case.
  throw BundleSolution::DirectoryNotFoundError("no folder for location " +
                                               std::to_string(static_cast<int32_t>(location)));
}

std::string FileManager::GetPath(Location location, const std::string& filename) const {
  // The location is resolved before the name is checked, so a bad location is reported first even
  // when both are wrong.
  std::string root = LocationToPath(location);
  if (!StaysInside(filename))
    throw engine::IOError("'" + filename + "' is not a file name inside the " + BundleSolutionSDK::ToString(location) +
                          " folder");
  return root + "/" + filename;
}

bool FileManager::Exists(Location location, const std::string& filename) {
  if (FromPackage(location)) return mAPKFileSystem->Exists(filename);
  if (!StaysInside(filename)) return false;
  std::error_code ec;
  return fs::is_regular_file(GetPath(location, filename), ec);
}

void FileManager::Delete(Location location, const std::string& filename) {
  // Returns before the name is looked at, so even a malformed name is ignored here.
  if (location == Location::Initial) return;
  std::string path = GetPath(location, filename);
  std::error_code ec;
  // fs::remove would also delete an empty folder, so folders are refused beforehand.
  if (fs::is_directory(path, ec)) throw engine::IOError("cannot delete '" + path + "': it is a folder");
  // A file that is already gone leaves the error code clear, so deleting it again succeeds
  // quietly.
  fs::remove(path, ec);
  if (ec) throw engine::IOError("cannot delete '" + path + "': " + ec.message());
}

int64_t FileManager::GetLength(Location location, const std::string& filename) {
  if (FromPackage(location)) return mAPKFileSystem->GetLength(filename);
  if (!StaysInside(filename)) return 0;
  return BundleSolution::Util::GetFileSize(GetPath(location, filename));
}

std::vector<std::string> FileManager::GetFiles(Location location) {
  if (FromPackage(location)) return BundleSolutionSDK::TopLevelNames(mAPKFileSystem->GetFiles());
  return BundleSolutionSDK::FilesInFolder(LocationToPath(location));
}

engine::StreamPtr FileManager::Open(Location location, const std::string& filename, engine::FileMode mode,
                                    engine::FileAccess access) {
  // Package entries can only be read, so mode and access have no effect on this branch.
  if (FromPackage(location)) return mAPKFileSystem->OpenRead(filename);
  return engine::OpenFile(GetPath(location, filename), mode, access);
}

}  // namespace corvel::vexo::sdk
