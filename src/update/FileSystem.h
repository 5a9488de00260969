// The three places content lives in, a file named in one of them, and the file-system interface
// through which the update and the resource loader reach them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "update/FileItem.h"
#include "update/Serialization.h"

namespace BundleSolutionSDK {

enum class Location : int32_t {
  Initial = 1,   // shipped with the application
  Download = 2,  // the current downloaded content
  Update = 3,    // files of an update in progress
};
const char* ToString(Location location);

struct FileLocator {
  Location location = Location::Initial;
  std::string filename;

  FileLocator() = default;
  FileLocator(Location l, std::string name) : location(l), filename(std::move(name)) {}
  bool operator==(const FileLocator&) const = default;
  int32_t GetHashCode() const {
    return BundleSolution::CombineHash(BundleSolution::GetHashCode(location), BundleSolution::StableStringHash(filename));
  }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool Exists(Location location, const std::string& filename) = 0;
  virtual void Delete(Location location, const std::string& filename) = 0;
  virtual int64_t GetLength(Location location, const std::string& filename) = 0;
  // Opens the source for reading and the target with create and write, and copies through a
  // 65536-byte buffer; every implementation shares this.
  virtual void Copy(Location location, const std::string& filename, Location location2, const std::string& filename2);
  // The file names at the top level of a location.
  virtual std::vector<std::string> GetFiles(Location location) = 0;
  // Moves a file into place in one step, replacing the target, when both lie on one file system;
  // false when that is impossible here (the caller copies instead). Other failures throw IOError.
  virtual bool Rename(Location location, const std::string& filename, Location location2, const std::string& filename2);
  virtual engine::StreamPtr Open(Location location, const std::string& filename, engine::FileMode mode,
                                 engine::FileAccess access) = 0;
};

// rename(2) of one path onto another: false when they lie on different file systems, IOError
// naming both paths for any other failure.
bool RenamePath(const std::string& from, const std::string& to);
// The names of the regular files directly in dir; none when it is missing.
std::vector<std::string> FilesInFolder(const std::string& dir);
// The names without a "/" (a location's top level) from a package's indexed names.
std::vector<std::string> TopLevelNames(std::vector<std::string> names);

}  // namespace BundleSolutionSDK

namespace BundleSolution {
// A locator in saved records: the location as an int32, then the file name. An unknown location
// value is a bad file.
template <>
struct Codec<BundleSolutionSDK::FileLocator> {
  static void Write(engine::Stream& s, const BundleSolutionSDK::FileLocator& v) {
    Serialization::WriteInt32(s, static_cast<int32_t>(v.location));
    Serialization::WriteString(s, v.filename);
  }
  static BundleSolutionSDK::FileLocator Read(engine::Stream& s) {
    int32_t location = Serialization::ReadInt32(s);
    if (location < 1 || location > 3) throw engine::IOError("Bad file");
    std::string name = Serialization::ReadString(s);
    return BundleSolutionSDK::FileLocator(static_cast<BundleSolutionSDK::Location>(location), std::move(name));
  }
};
}  // namespace BundleSolution
