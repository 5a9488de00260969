// `pethost content build`: turns an asset folder into shippable content (bundles, "_build",
// "_list", the script archive "zov.zip", "BuildConfig.txt") and an application package.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace app::build {

// A problem with the input, reported as "file:line: message" (line 0 when unknown).
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PackagePlatform { Android, Desktop };

struct BuildOptions {
  std::string assets;          // the asset folder (holds content.json)
  std::string out;             // the content folder: bundles, _build, _list, zov.zip
  std::string package;         // optional: the .apk file (android) or the package folder (desktop)
  PackagePlatform platform = PackagePlatform::Android;
  std::string password;        // the script archive's password
  bool progress = true;        // draw a progress bar on stderr
  std::string signKey;         // a secret list key file: writes "_list.sig"; "" leaves _list unsigned
  int64_t buildTime = -1;      // the signed build time, seconds since 1970 UTC; -1: now
};

struct BuildReport {
  int bundlesWritten = 0;      // rebuilt this run
  int bundlesReused = 0;       // unchanged since the last build
  int assets = 0;
  int scripts = 0;
  std::vector<std::string> contentFiles;  // names in OUT, as "_list" lists them, "_list" (and "_list.sig")
  bool listSigned = false;                   // "_list.sig" was written
};

// Runs the build; throws BuildError for bad input (nothing half-done is left in OUT) and
// std::runtime_error for I/O failures.
BuildReport RunContentBuild(const BuildOptions& options);

// The runtime's own Lua bootstrap scripts, as (module path, source) — shipped in every archive.
const std::vector<std::pair<std::string, std::string>>& BootstrapScripts();

}  // namespace app::build
