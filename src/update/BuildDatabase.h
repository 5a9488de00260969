// The build database "_build": asset paths to bundles, each bundle's dependencies, assets and
// pack entry, and where each bundle is found.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/FileItem.h"
#include "update/FileSystem.h"
#include "update/IgnoreCase.h"

namespace BundleSolutionSDK {

using PackInfo = BundleSolution::Triple<std::string, int64_t, int64_t>;  // pack file, offset, size

struct BundleLocation {
  bool found = false;
  Location location = Location::Initial;
  std::optional<std::string> fileName;
  int64_t offset = 0;
  int64_t size = 0;
};

class BuildDatabase {
 public:
  // The four tables of a loaded database; keys compare ordinally ignoring case.
  struct Tables {
    BundleSolution::IgnoreCaseDictionary<std::string> assetPathToBundleName_;
    BundleSolution::IgnoreCaseDictionary<std::vector<std::string>> bundleNameToDependencies_;
    BundleSolution::IgnoreCaseDictionary<std::vector<std::string>> bundleNameToAssets_;
    BundleSolution::IgnoreCaseDictionary<PackInfo> bundleNameToPackInfo_;
  };

  explicit BuildDatabase(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

  // Each lookup loads the database first when it is not loaded. While "_build" is missing every
  // lookup logs the error again and answers as for an empty database.
  void EnsureLoaded();
  bool IsLoaded() const { return tables_.has_value(); }
  std::optional<std::string> GetBundleName(std::string_view assetPath);
  std::vector<std::string> GetAssetPaths(std::string_view bundleName);
  // The bundles that have a dependency entry, in file order.
  std::vector<std::string> GetAllBundleNames();
  // Recursive: breadth-first, each name once, the bundle itself left out.
  std::vector<std::string> GetBundleDependencies(std::string_view bundleName, bool recursive);
  // A pack entry's file, else the bundle's own file; Download shadows Initial.
  BundleLocation LocateBundle(std::string_view bundleName);

  // Parses the text of a build database. Throws ParseError for a bad "@" line and
  // DuplicateKeyError for a bundle that heads two blocks; both messages name the line.
  static Tables Parse(std::istream& reader);
  static Tables Parse(std::string_view text);

  static constexpr const char* kMissingFileError =
      "Failed to load build data file, please ensure the file exists and the path is correct.";

 private:
  bool LoadBuild();
  FileSystem& fileSystem_;
  std::optional<Tables> tables_;
};

}  // namespace BundleSolutionSDK
