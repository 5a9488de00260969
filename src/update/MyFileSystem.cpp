/*
 * Serves the update's three locations, choosing for Initial between the package reader and a plain
 * folder. The constructor makes that choice once by filling apkFS_ or leaving it empty, and
 * FromPackage tests it at the start of each read operation. The other paths go through FilePath,
 * which gives nothing for a name that leaves its folder; Exists and GetLength then answer false or
 * 0, Delete logs, and Rename and Open throw. Writing is limited to Download and Update.
 */
#include "update/MyFileSystem.h"

#include <filesystem>

#include "engine/platform/platform.h"
#include "update/Errors.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

namespace fs = std::filesystem;
using com::Log::plugin::log::LogSystem;

namespace {
std::string Join(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

// A name stays inside its folder: relative, without "." or ".." parts, and not empty.
bool StaysInside(const std::string& filename) {
  // Subfolders are allowed, so "a/b.bin" passes, while "/b.bin" and "../b.bin" do not. A zero byte
  // would cut the path short in system calls.
  if (filename.empty() || filename.find('\0') != std::string::npos) return false;
  fs::path p(filename);
  if (p.is_absolute() || p.has_root_path()) return false;
  for (const auto& part : p) {
    // Refused wherever it stands, even in "a/../b", which would end up inside the folder again.
    if (part == "..") return false;
  }
  // Catches names such as "." and "a/.", which mean a folder and not a file.
  return p.filename() != "." && p.filename() != "..";
}
}  // namespace

MyFileSystem::MyFileSystem()
    : MyFileSystem(engine::Platform::IsAndroid() ? engine::Platform::Current().dataPath : std::string(),
                   engine::Platform::Current().persistentDataPath, engine::Platform::Current().streamingAssetsPath) {}

MyFileSystem::MyFileSystem(std::string apkPath, std::string persistentDataPath, std::string streamingAssetsPath)
    : initialPath_(Join(streamingAssetsPath, "bundles")),
      downloadPath_(Join(persistentDataPath, "download")),
      updatePath_(Join(persistentDataPath, "update")) {
  // Whether this holds a reader decides how Initial is read from now on. initialPath_ is set
  // either way, so LocationToPath gives a path for Initial even when its files come from the
  // package.
  if (!apkPath.empty()) apkFS_.emplace("bundles", std::move(apkPath));
  fs::create_directories(downloadPath_);
  fs::create_directories(updatePath_);
}

std::string MyFileSystem::LocationToPath(Location location) const {
  switch (location) {
    case Location::Initial: return initialPath_;
    case Location::Download: return downloadPath_;
    case Location::Update: return updatePath_;
  }
  throw BundleSolution::DirectoryNotFoundError("no folder for location " +
                                               std::to_string(static_cast<int32_t>(location)));
}

std::optional<std::string> MyFileSystem::FilePath(Location location, const std::string& filename) const {
  std::string dir = LocationToPath(location);
  // The folder is looked up first, so an invalid location throws even when the name is bad too.
  if (!StaysInside(filename)) return std::nullopt;
  return Join(dir, filename);
}

bool MyFileSystem::Exists(Location location, const std::string& filename) {
  // FromPackage is true only when apkFS_ holds a reader, which makes the dereference valid here
  // and in the methods below.
  if (FromPackage(location)) return apkFS_->Exists(filename);
  auto path = FilePath(location, filename);
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

// Problems are thrown inside the try block just to reach the one log call at its end; the caller
// learns nothing of them.
void MyFileSystem::Delete(Location location, const std::string& filename) {
  if (location == Location::Initial) return;
  try {
    auto path = FilePath(location, filename);
    if (!path) throw engine::IOError("refusing to delete '" + filename + "': not a file name inside the folder");
    std::error_code ec;
    // Without this check the remove below would delete an empty folder.
    if (fs::is_directory(*path, ec)) throw engine::IOError("cannot delete '" + *path + "': it is a folder");
    // The throwing form is used so that a failure reaches the log. A file that is already gone is
    // no failure.
    fs::remove(*path);
  } catch (const std::exception& e) {
    LogSystem::Error(e.what());
  }
}

int64_t MyFileSystem::GetLength(Location location, const std::string& filename) {
  if (FromPackage(location)) return apkFS_->GetLength(filename);
  auto path = FilePath(location, filename);
  std::error_code ec;
  // A missing file, a folder or a bad name gives 0, the same as an empty file.
  if (!path || !fs::is_regular_file(*path, ec)) return 0;
  auto size = fs::file_size(*path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

std::vector<std::string> MyFileSystem::GetFiles(Location location) {
  if (FromPackage(location)) return TopLevelNames(apkFS_->GetFiles());
  return FilesInFolder(LocationToPath(location));
}

bool MyFileSystem::Rename(Location location, const std::string& filename, Location location2,
                          const std::string& filename2) {
  // Initial gives a quiet false, while a bad name in the other locations throws.
  if (location == Location::Initial || location2 == Location::Initial) return false;
  auto from = FilePath(location, filename);
  auto to = FilePath(location2, filename2);
  if (!from || !to) throw engine::IOError("'" + (from ? filename2 : filename) + "' is not a file name inside the folder");
  return RenamePath(*from, *to);
}

engine::StreamPtr MyFileSystem::Open(Location location, const std::string& filename, engine::FileMode mode,
                                     engine::FileAccess access) {
  if (FromPackage(location)) return apkFS_->OpenRead(filename);
  auto path = FilePath(location, filename);
  if (!path) throw engine::IOError("'" + filename + "' is not a file name inside the " + ToString(location) + " folder");
  // Initial as a plain folder is opened for reading whatever the caller asked, the same as from
  // the package.
  if (location == Location::Initial) return engine::OpenFile(*path, engine::FileMode::Open, engine::FileAccess::Read);
  return engine::OpenFile(*path, mode, access);
}

void MyFileSystem::SyncLocation(Location location) {
  if (location != Location::Initial) engine::SyncDirectory(LocationToPath(location));
}

}  // namespace BundleSolutionSDK
