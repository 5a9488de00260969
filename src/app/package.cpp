/*
 * Turns a path into a description of a package and reads content out of it. DescribePackage
 * decides once whether the path is a file or a folder, and the other functions follow its isApk
 * flag instead of looking at the disk again. That flag also decides how firstScene is read: as an
 * entry name inside the ZIP or as a path on disk.
 */
#include "app/package.h"

#include <filesystem>
#include <minizip/unzip.h>
#include <stdexcept>

#include "engine/core/stream.h"

namespace app {

namespace fs = std::filesystem;

PackageLayout DescribePackage(const std::string& path) {
  PackageLayout pkg;
  pkg.path = fs::absolute(path).lexically_normal().string();
  // Normalising keeps a trailing slash, so "/games/pet/" would otherwise give "/games/pet//Data"
  // below.
  if (!pkg.path.empty() && pkg.path.back() == '/') pkg.path.pop_back();
  // A regular file counts as an APK by its kind alone; whether it is a ZIP shows only when
  // ReadZipEntry opens it.
  if (fs::is_regular_file(pkg.path)) {
    pkg.isApk = true;
    pkg.firstScene = "assets/bin/Data/boot.scene.json";
    return pkg;
  }
  if (fs::is_directory(pkg.path)) {
    pkg.firstScene = (fs::path(pkg.path) / "Data" / "boot.scene.json").string();
    if (!fs::exists(pkg.firstScene))
      throw std::runtime_error(path + ": not a package folder (missing Data/boot.scene.json)");
    return pkg;
  }
  throw std::runtime_error(path + ": no such package file or folder");
}

void ApplyPackagePaths(const PackageLayout& pkg, engine::RuntimePlatform platform, const std::string& dataDir,
                       engine::PlatformProfile& p) {
  p.platform = platform;
  p.persistentDataPath = fs::absolute(dataDir).lexically_normal().string();
  if (!p.persistentDataPath.empty() && p.persistentDataPath.back() == '/') p.persistentDataPath.pop_back();
  p.temporaryCachePath = p.persistentDataPath + "/cache";
  if (pkg.isApk) {
    // On a phone the data path is the package itself and the packaged assets live inside it.
    p.dataPath = pkg.path;
    p.streamingAssetsPath = "jar:file://" + pkg.path + "!/assets";
  } else {
    p.dataPath = pkg.path + "/Data";
    p.streamingAssetsPath = pkg.path + "/StreamingAssets";
  }
}

std::optional<std::string> ReadZipEntry(const std::string& zipPath, const std::string& entry) {
  unzFile zf = unzOpen64(zipPath.c_str());
  if (!zf) throw std::runtime_error(zipPath + ": not a readable ZIP package");
  // Closes the archive on every way out, including the throws below.
  struct Closer {
    unzFile f;
    ~Closer() { unzClose(f); }
  } closer{zf};
  // The 1 asks minizip for a case-sensitive match.
  if (unzLocateFile(zf, entry.c_str(), 1) != UNZ_OK) return std::nullopt;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    throw std::runtime_error(zipPath + ": bad entry " + entry);
  // The limit of 256 MiB is checked before the buffer is allocated, and it keeps the size within
  // the int that the read returns.
  if (info.uncompressed_size > (256u << 20)) throw std::runtime_error(zipPath + ": entry " + entry + " is too large");
  if (unzOpenCurrentFile(zf) != UNZ_OK) throw std::runtime_error(zipPath + ": cannot open entry " + entry);
  std::string out(static_cast<size_t>(info.uncompressed_size), '\0');
  int n = out.empty() ? 0 : unzReadCurrentFile(zf, out.data(), static_cast<unsigned>(out.size()));
  // minizip reports a checksum mismatch when the entry is closed, so this result counts as much as
  // the byte count.
  int closeRc = unzCloseCurrentFile(zf);
  if (n < 0 || static_cast<size_t>(n) != out.size() || closeRc != UNZ_OK)
    throw std::runtime_error(zipPath + ": entry " + entry + " is truncated or corrupt");
  return out;
}

std::string ReadFirstScene(const PackageLayout& pkg) {
  if (!pkg.isApk) return engine::ReadAllText(pkg.firstScene);
  auto text = ReadZipEntry(pkg.path, pkg.firstScene);
  if (!text) throw std::runtime_error(pkg.path + ": the package has no " + pkg.firstScene);
  return *text;
}

}  // namespace app
