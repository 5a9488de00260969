/*
 * Maps each location to one plain folder and works on files directly inside it. Methods that take
 * a file name get their path from FilePath, which gives none for a name that could lead elsewhere
 * or a location without a folder. Exists and GetLength then answer false or 0, Delete logs, and
 * Rename and Open throw. Initial stays unchanged: Delete, Rename and SyncLocation skip it, and
 * Open reads only.
 */
#include "update/LocalFileSystem.h"

#include <filesystem>
#include <vector>

#include "update/Errors.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

namespace fs = std::filesystem;
using com::Log::plugin::log::LogSystem;

namespace {
// Names are flat here: "a/b" is refused along with "..", and a backslash counts as a separator
// too. A zero byte would cut the path short in system calls.
bool StaysInside(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}
}  // namespace

// The initial folder is taken as given and not created. Folders that already exist are fine; a
// failure to create one throws out of the constructor.
LocalFileSystem::LocalFileSystem(std::string initialFolder, const std::string& dataFolder)
    : initial_(std::move(initialFolder)),
      download_((fs::path(dataFolder) / "download").string()),
      update_((fs::path(dataFolder) / "update").string()) {
  fs::create_directories(download_);
  fs::create_directories(update_);
}

std::string LocalFileSystem::LocationToPath(Location location) const {
  switch (location) {
    case Location::Initial: return initial_;
    case Location::Download: return download_;
    case Location::Update: return update_;
  }
  // Reached only by a number cast to Location that is none of the three values.
  throw BundleSolution::DirectoryNotFoundError("no folder for location " + std::to_string(static_cast<int32_t>(location)));
}

std::optional<std::string> LocalFileSystem::FilePath(Location location, const std::string& filename) const {
  std::string dir = LocationToPath(location);
  // An empty folder must stop here: joined with "x" it would give the relative path "x" in the
  // working directory.
  if (dir.empty() || !StaysInside(filename)) return std::nullopt;
  return (fs::path(dir) / filename).string();
}

bool LocalFileSystem::Exists(Location location, const std::string& filename) {
  auto path = FilePath(location, filename);
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

void LocalFileSystem::Delete(Location location, const std::string& filename) {
  if (location == Location::Initial) return;
  auto path = FilePath(location, filename);
  std::error_code ec;
  if (path) fs::remove(*path, ec);
  // Removing a file that is not there sets no error, so it is not logged.
  if (!path || ec) LogSystem::ErrorT("", "Cannot delete '{0}' in {1}: {2}", filename, ToString(location), path ? ec.message() : "not a file name");
}

int64_t LocalFileSystem::GetLength(Location location, const std::string& filename) {
  auto path = FilePath(location, filename);
  std::error_code ec;
  // A missing file, a folder and an empty file all give 0; use Exists to tell them apart.
  if (!path || !fs::is_regular_file(*path, ec)) return 0;
  auto size = fs::file_size(*path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

std::vector<std::string> LocalFileSystem::GetFiles(Location location) {
  const std::string dir = LocationToPath(location);
  if (dir.empty()) return {};
  return FilesInFolder(dir);
}

bool LocalFileSystem::Rename(Location location, const std::string& filename, Location location2,
                             const std::string& filename2) {
  if (location == Location::Initial || location2 == Location::Initial) return false;
  auto from = FilePath(location, filename);
  auto to = FilePath(location2, filename2);
  // If the first name was good, the second is the bad one, so that is the name reported.
  if (!from || !to) throw engine::IOError("'" + (from ? filename2 : filename) + "' is not a file name inside the folder");
  return RenamePath(*from, *to);
}

engine::StreamPtr LocalFileSystem::Open(Location location, const std::string& filename, engine::FileMode mode,
                                        engine::FileAccess access) {
  auto path = FilePath(location, filename);
  if (!path) throw engine::IOError("'" + filename + "' is not a file name inside the " + ToString(location) + " folder");
  // The caller's mode and access are dropped, so a request to write cannot create or change
  // shipped content.
  if (location == Location::Initial) return engine::OpenFile(*path, engine::FileMode::Open, engine::FileAccess::Read);
  return engine::OpenFile(*path, mode, access);
}

void LocalFileSystem::SyncLocation(Location location) {
  const std::string dir = LocationToPath(location);
  if (location != Location::Initial && !dir.empty()) engine::SyncDirectory(dir);
}

}  // namespace BundleSolutionSDK
