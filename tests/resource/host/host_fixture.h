// Content written the way the content tool ships it (bundles and "_build" stored under
// "assets/bundles/" of a package, or in a packaged folder), a platform profile pointing at it,
// and the resource manager component on a scene object.
#pragma once

#include <minizip/zip.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/console.h"
#include "engine/platform/platform.h"
#include "resource/host/ResourceManager.h"
#include "resource/resource_fixture.h"
#include "support/temp_dir.h"

namespace hosttest {

using namespace restest;
namespace fs = std::filesystem;
using BundleSolutionSDK::Location;

// Bundle list in the "_build" format: a header line "name" or "name:dependency", indented asset
// paths, then a blank line. Dependencies chain, so an asset of "scenes" resolves to scenes, panel,
// common. The backslashes in the Icon.txt entry are deliberate: the tests ask for that asset with
// forward slashes, so the reader has to treat both spellings as one path.
inline const std::string kBuild =
    "// written for the test\n"
    "config\n"
    " Assets/_Resource/Config/BuildConfig.txt\n"
    "\n"
    "panel:common\n"
    " Assets/UI/Panel.prefab\n"
    " Assets\\UI\\Icon.txt\n"
    "\n"
    "common\n"
    " Assets/Common/Hello.txt\n"
    "\n"
    "scenes:panel\n"
    " Assets/Scenes/Garden.scene\n"
    " Assets/Scenes/Pond.scene\n"
    "\n"
    "ghost\n"
    " Assets/Ghost.txt\n"
    "\n";

inline std::vector<uint8_t> TextBundle(const std::string& name, const std::map<std::string, std::string>& texts) {
  engine::BundleWriter w(name);
  for (const auto& [path, text] : texts) w.AddText(path, text);
  return w.Finish();
}

// The shipped content: every bundle of kBuild except "ghost".
inline std::map<std::string, std::vector<uint8_t>> ShippedContent() {
  std::map<std::string, std::vector<uint8_t>> files;
  // The build list travels under the same folder as the bundles, so it is just one more named
  // entry here and reaches both the package and the desktop folder without special handling.
  files["_build"] = std::vector<uint8_t>(kBuild.begin(), kBuild.end());
  // The callback test compares this JSON character by character, so a change of spacing or key
  // order here has to be repeated there.
  files["config"] = TextBundle("config", {{"Assets/_Resource/Config/BuildConfig.txt", R"({"appVer":"1.0.0","resVer":"3"})"}});
  {
    engine::BundleWriter w("panel");
    w.AddJson("Assets/UI/Panel.prefab", engine::bundle::AssetKind::Prefab, kPrefab);
    w.AddText("Assets/UI/Icon.txt", "icon");
    files["panel"] = w.Finish();
  }
  files["common"] = TextBundle("common", {{"Assets/Common/Hello.txt", "hello from the package"}});
  {
    engine::BundleWriter w("scenes");
    w.AddJson("Assets/Scenes/Garden.scene", engine::bundle::AssetKind::Scene, R"({"roots": [{"name": "GardenRoot"}]})");
    w.AddJson("Assets/Scenes/Pond.scene", engine::bundle::AssetKind::Scene, R"({"roots": [{"name": "PondRoot"}]})");
    files["scenes"] = w.Finish();
  }
  return files;
}

// Stored entries, as the package reader requires.
inline void WritePackage(const std::string& path, const std::map<std::string, std::vector<uint8_t>>& entries) {
  // The gtest ASSERT_ macros return from the enclosing function, which must therefore be void. A
  // failure leaves this helper but not its caller, so the test body goes on with the failure
  // recorded.
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr) << path;
  for (const auto& [name, data] : entries) {
    zip_fileinfo info{};
    // The two zeros after the null comment are the compression method and level; method 0 stores
    // the bytes unchanged. Passing a deflate method would still give a valid zip, but not one
    // whose entries are stored.
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  // Closing writes the zip's central directory, without which the file cannot be read as an
  // archive, so this has to succeed before a profile points at the path.
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  testing_support::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Base for tests of the resource manager component. A test picks a platform with UseAndroid or
// UseDesktop, calls AddHost, and then Frames; content and profile must be in place before the
// first frame, because that is when the manager starts its resources.
class HostTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    // Platform profile, console listeners and WallClockMs are global, so they outlive one test.
    // The profile is saved here, and the helpers below start from this copy so that fields they do
    // not set keep their values.
    savedProfile = engine::Platform::Current();
    consoleListener = engine::Console::AddListener(
        [this](std::string_view m, std::string_view, engine::LogType) { console.emplace_back(m); });
    engine::AssetSystem::Install(engine);  // as the application does
    LuaFramework::ResourceManager::WallClockMs = nullptr;
  }
  void TearDown() override {
    // The listener captures this fixture, so it has to go before the fixture does.
    engine::Console::RemoveListener(consoleListener);
    // A test may install a clock that reads one of its local variables by reference. That variable
    // is gone by now, so the function is cleared before teardown can run more engine code.
    LuaFramework::ResourceManager::WallClockMs = nullptr;
    // Drops the fixture's own reference while the engine is still up; the base teardown comes
    // after it.
    holder.reset();
    ResourceTest::TearDown();
    // Objects that log when the engine destroys them need a live sink.
    com::Log::plugin::BaseLogSystem::ResetForTests();
    // Restored last, so that the objects destroyed above still see the profile the test ran with.
    engine::Platform::Set(savedProfile);
  }

  fs::path DataFolder() const { return tmp / "data"; }

  // Android: the package is the data path and holds the packaged assets.
  void UseAndroid(const std::map<std::string, std::vector<uint8_t>>& content = ShippedContent(),
                  const std::map<std::string, std::vector<uint8_t>>& extraEntries = {}) {
    std::string apk = (tmp / "game.apk").string();
    std::map<std::string, std::vector<uint8_t>> entries = extraEntries;
    // Assignment lets shipped content replace an extra entry of the same name. For example,
    // "common" becomes "assets/bundles/common", whatever extraEntries held under that key.
    for (const auto& [name, data] : content) entries["assets/bundles/" + name] = data;
    std::string boot = "{}";
    entries["assets/bin/Data/boot.scene.json"] = std::vector<uint8_t>(boot.begin(), boot.end());
    WritePackage(apk, entries);
    engine::PlatformProfile p = savedProfile;
    p.platform = engine::RuntimePlatform::Android;
    p.dataPath = apk;
    p.streamingAssetsPath = "jar:file://" + apk + "!/assets";
    p.persistentDataPath = DataFolder().string();
    engine::Platform::Set(p);
  }
  // Desktop: a packaged folder with StreamingAssets/bundles.
  void UseDesktop(const std::map<std::string, std::vector<uint8_t>>& content = ShippedContent()) {
    for (const auto& [name, data] : content) WriteBytes(tmp / "pkg/StreamingAssets/bundles" / name, data);
    engine::PlatformProfile p = savedProfile;
    p.platform = engine::RuntimePlatform::Desktop;
    p.dataPath = (tmp / "pkg/Data").string();
    p.streamingAssetsPath = (tmp / "pkg/StreamingAssets").string();
    p.persistentDataPath = DataFolder().string();
    engine::Platform::Set(p);
  }

  // The component on an object of its own, not yet past its first frame.
  LuaFramework::ResourceManager* AddHost() {
    holder = engine::SceneObject::Create("Res");
    // The returned pointer does not own the component; it stays usable as long as the scene object
    // lives.
    return holder->AddComponent<LuaFramework::ResourceManager>();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Step(0.016);
  }
  bool ConsoleHas(const std::string& text) const {
    return std::any_of(console.begin(), console.end(), [&](auto& l) { return l.find(text) != std::string::npos; });
  }

  testing_support::TempDir tmpDir;
  // Initialised from tmpDir, so it must stay declared after it.
  fs::path tmp = tmpDir.path();
  engine::PlatformProfile savedProfile;
  engine::SceneObjectPtr holder;
  std::vector<std::string> console;
  int consoleListener = 0;
};

// What the script function was called with.
struct ScriptCall {
  // One recorded call. The index of result tells the shape: 0 is no value, 1 is a single object
  // (possibly null), and an ObjectArray is the array form. idIndex is empty for the memory codes,
  // which belong to no request.
  int code;
  std::optional<int> idIndex;
  LuaFramework::ResourceManager::LoadResult result;
};

}  // namespace hosttest
