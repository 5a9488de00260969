// The two version decisions of every start: has the shipped content version changed since the
// last start, and does the version-check server offer newer content.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/net/WebRequest.h"

namespace LuaFramework {
class IResourceHost;
}

namespace BundleSolutionSDK {

// The version state scripts read as Util.appVersionState: "Initialzie" (no stored version),
// "UpdateNow" (the stored version differs from the build's), "Common" (equal).
struct AppVersionState {
  static inline std::string appVersionState;
};

// "appVer" and "resVer" of the build configuration; nothing for a key that is missing or not a
// string, or for a text that is not a JSON object.
struct BuildConfig {
  std::optional<std::string> appVer;
  std::optional<std::string> resVer;
  static BuildConfig Parse(std::string_view text);
};

class VersionCheck {
 public:
  static constexpr const char* kBuildConfigPath = "Assets/_Resource/Config/BuildConfig.txt";
  static constexpr const char* kPreferenceKey = "APP_VERSION_KEY";

  using LocalCallback = std::function<void(const std::string& appVersion, const std::string& resourceVersion, bool changed)>;
  using ServerCallback = std::function<void(const std::string& parentVersion, const std::string& currentVersion,
                                            bool needUpdates, const std::string& urls)>;

  // Loads the build configuration through the resource host (the registered one when null) and
  // calls back on the frame it arrives. A missing configuration reads as null versions.
  static void LoadBuildConfig(LuaFramework::IResourceHost* host, std::function<void(BuildConfig)> done);
  // The local comparison with its log lines; sets the version state.
  static void GetAppVersion(LuaFramework::IResourceHost* host, LocalCallback callback);
  static void Compare(const BuildConfig& config, const LocalCallback& callback);
  static std::string GetPreAppVersion();
  static void SetPreAppVersion(const std::string& value);

  // The setting "versionCheckUrl": an address whose path is "/VersionsCheck/Android".
  static std::string GetVersionUrl();
  // GET <version url>?appVersion=..&resVersion=..&platform=..; calls back exactly once, with
  // needUpdates false after a warning line on any failure (refused address, network error, bad
  // status, malformed answer, refused content address, a version file pointing at a folder
  // without "_list"). driver: the default one when null.
  static void CurrentVersionCheck(LuaFramework::IResourceHost* host, ServerCallback callback,
                                  engine::WebRequestDriver* driver = nullptr);
  struct Answer {
    std::string parentVersion, currentVersion, urls;
    bool needUpdates = false;
    // The answer came from a version file (one document for every build); its content folder is
    // checked before the update starts, since nothing vouches for it.
    bool fromVersionFile = false;
    // False when the version file has no entry for the build.
    bool listed = true;
  };
  // A per-client answer ("needUpdates" decided by the server); throws std::runtime_error naming
  // what is wrong.
  static Answer ParseAnswer(std::string_view body);
  // Either form. A version file ({"parentVersions": {appVer: {"currentVersion", "urls"}}}) is
  // decided here: an update is needed when currentVersion differs from resVersion; its "urls" is
  // resolved against checkUrl, the address the file came from. Throws like ParseAnswer.
  static Answer ReadAnswer(std::string_view body, const std::string& appVersion, const std::string& resVersion,
                           const std::string& checkUrl);
  // An absolute http(s) address of ref, a URL reference relative to base (an http(s) address).
  static std::string ResolveUrl(const std::string& base, const std::string& ref);
  static std::string PlatformName();
  static std::string QueryUrl(const std::string& base, const std::string& appVersion, const std::string& resVersion,
                              const std::string& platform);
};

}  // namespace BundleSolutionSDK
