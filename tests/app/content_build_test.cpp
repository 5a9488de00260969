// Runs `pethost content build` on small asset folders and reads back what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "engine/assets/scene_tree.h"
#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/scene/scene_loading.h"
#include "resource/host/AssetBundlerLoader.h"
#include "shell/AppConst.h"
#include "run_pethost.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using pethost_run::Result;
using pethost_run::RunPethost;

// Writes small asset folders, runs the content build on them as a separate process and checks the
// files, the messages and the exit code it leaves. SmallProject lays down a valid project of three
// bundles and two scripts; one test builds it twice with a changed input in between, another
// spoils one file per case. The last test goes on inside the test process, where the runtime's own
// loader opens a bundle the tool has just written.
void SmallProject(const fs::path& dir) {
  WriteFile(dir / "content.json", R"({"appVer": "2.0", "resVer": "7",
    "bundles": [{"name": "ui", "include": ["Assets/UI/"]}, {"name": "art", "include": ["Assets/Art/"]},
                {"name": "config", "include": ["Assets/_Resource/Config/"]}]})");
  WriteFile(dir / "Data/boot.scene.json", R"({"objects": [{"name": "Application"}]})");
  // The card's sprite names a file that belongs to the art bundle, which is what makes ui depend
  // on art in the build report.
  WriteFile(dir / "Assets/UI/Card.prefab",
            R"({"name": "Card", "rect": {"sizeDelta": [10, 10]},
                "components": [{"type": "Image", "fields": {"sprite": "Assets/Art/note.txt"}}]})");
  WriteFile(dir / "Assets/Art/note.txt", "hello");
  WriteFile(dir / "Lua/Main.lua", "function Main() end\n");
  WriteFile(dir / "Lua/Logic/Game.lua", "Game = {}\nfunction Game.OnInitOK() end\n");
}

TEST(ContentBuild, WritesBundlesDatabaseListScriptsAndPackage) {
  TempDir dir;
  SmallProject(dir / "assets");
  Result r = RunPethost("content build " + (dir / "assets").string() + " -o " + (dir / "out").string() + " --package " +
                 (dir / "game.apk").string() + " -q");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string build = ReadFile(dir / "out/_build");
  // The entry reads bundle, colon, the bundle it depends on, then its files. The blank line after
  // Card.prefab shows that no other file went into ui.
  EXPECT_NE(build.find("ui:art\n Assets/UI/Card.prefab\n\n"), std::string::npos) << build;
  // SmallProject writes no BuildConfig.txt, so finding it here shows that the build makes the file
  // itself and puts it into the config bundle.
  EXPECT_NE(build.find("config\n Assets/_Resource/Config/BuildConfig.txt\n\n"), std::string::npos) << build;
  // Every content file is listed with its size and MD5.
  std::string list = ReadFile(dir / "out/_list");
  // An entry starts with name, slash, size, slash, so a file art of 120 bytes would be looked for
  // as "art/120/".
  for (const char* f : {"_build", "art", "config", "ui", "zov.zip"})
    EXPECT_NE(list.find(std::string(f) + "/" + std::to_string(fs::file_size(dir / "out" / f)) + "/"), std::string::npos)
        << f << "\n" << list;
  Result inspect = RunPethost("content inspect " + (dir / "game.apk").string());
  EXPECT_NE(inspect.out.find("zov.zip"), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("_list"), std::string::npos) << inspect.out;
  // The script archive opens with the password only.
  std::string unzip = "unzip -P k7Pq9wLm -t " + (dir / "out/zov.zip").string() + " >/dev/null 2>&1";
  // Testing the archive needs the unzip program on the machine, as system gives 0 only if the
  // command ran and succeeded. This also gives the next check its meaning, because a missing unzip
  // would make that one pass as well.
  EXPECT_EQ(std::system(unzip.c_str()), 0);
  std::string wrong = "unzip -P nope -t " + (dir / "out/zov.zip").string() + " >/dev/null 2>&1";
  EXPECT_NE(std::system(wrong.c_str()), 0);

  // A second build with one changed input rebuilds one bundle.
  WriteFile(dir / "assets/Assets/Art/note.txt", "hello again");
  Result again = RunPethost("content build " + (dir / "assets").string() + " -o " + (dir / "out").string() + " -q");
  ASSERT_EQ(again.status, 0) << again.out;
  // Only art is written again. The ui bundle refers to the note by its path and does not hold its
  // text, so it counts as unchanged together with config. The second build must use the same
  // output folder to have something to compare with.
  EXPECT_NE(again.out.find("1 bundles written, 2 unchanged"), std::string::npos) << again.out;
}

TEST(ContentBuild, BadInputIsReportedWithFileAndLineAndWritesNothing) {
  struct Case {
    const char* file;
    const char* content;
    const char* expect;
  };
  const Case cases[] = {
      {"Assets/UI/Card.prefab", "{\"name\": \"Card\",\n \"components\": [{\"type\": \"Image\", \"fields\": {\"sprite\": \"Assets/Art/gone.png\"}}]}",
       "Assets/UI/Card.prefab:2: missing reference 'Assets/Art/gone.png'"},
      {"Assets/UI/Card.prefab", "{\"name\": \n\"Card\",,}", "Assets/UI/Card.prefab:2:"},
      {"Lua/Logic/Game.lua", "Game = {}\nfunction Game.OnInitOK(\nend\n", "Lua/Logic/Game.lua:3:"},
      {"Assets/Other/x.txt", "x", "Assets/Other/x.txt:0: matches no bundle rule"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case leaves exactly one fault in the project and no output from the
    // case before.
    TempDir dir;
    SmallProject(dir / "assets");
    // Replaces a file of the valid project or, for Assets/Other/x.txt, adds one.
    WriteFile(dir / "assets" / c.file, c.content);
    Result r = RunPethost("content build " + (dir / "assets").string() + " -o " + (dir / "out").string() + " -q");
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out")) << "nothing is written before every input is checked";
  }
}

// A panel is asked for by its bundle name, the lower-case panel name plus AppConst.ExtName: the
// build must have written exactly that bundle, and the runtime's opener must find and open it.
TEST(ContentBuild, APanelBundleOpensByTheNameTheRuntimeAsksFor) {
  TempDir dir;
  const fs::path assets = dir / "assets";
  WriteFile(assets / "content.json", R"({"appVer": "1.0", "resVer": "1",
    "bundles": [{"name": "loginpanel", "include": ["Assets/UI/LoginPanel.prefab"]},
                {"name": "config", "include": ["Assets/_Resource/Config/"]}]})");
  WriteFile(assets / "Data/boot.scene.json", R"({"objects": [{"name": "Application"}]})");
  WriteFile(assets / "Assets/UI/LoginPanel.prefab", R"({"name": "LoginPanel", "rect": {"sizeDelta": [10, 10]}})");
  WriteFile(assets / "Lua/Main.lua", "function Main() end\n");
  // For the desktop platform the package is a folder, and its Data and StreamingAssets parts are
  // what the profile below points to.
  Result r = RunPethost("content build " + assets.string() + " -o " + (dir / "out").string() + " --platform desktop --package " +
                        (dir / "pkg").string() + " -q");
  ASSERT_EQ(r.status, 0) << r.out;

  std::string panel = "LoginPanel";
  // tolower is undefined for negative values, which a plain char can have, so the parameter is an
  // unsigned char.
  std::transform(panel.begin(), panel.end(), panel.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string bundleName = panel + LuaFramework::AppConst::ExtName;
  EXPECT_TRUE(fs::exists(dir / "out" / bundleName)) << bundleName;
  EXPECT_NE(ReadFile(dir / "out/_list").find(bundleName + "/"), std::string::npos);

  engine::Engine engine{std::make_shared<engine::VirtualClock>()};
  // The current profile is shared by the whole process, so it is kept here and set again at the
  // end of the test.
  const engine::PlatformProfile saved = engine::Platform::Current();
  engine::PlatformProfile p = saved;
  p.platform = engine::RuntimePlatform::Desktop;
  p.dataPath = (dir / "pkg/Data").string();
  p.streamingAssetsPath = (dir / "pkg/StreamingAssets").string();
  p.persistentDataPath = (dir / "data").string();
  // Set before the loader is created and initialised, so that it looks for bundles in the package
  // just built.
  engine::Platform::Set(p);
  {
    corvel::vexo::sdk::AssetBundlerLoader opener(std::make_shared<corvel::vexo::sdk::FileManager>());
    opener.Init();
    // Asks the other way round too: from the asset's path the loader must arrive at the same name
    // that was put together above from the panel name and ExtName.
    EXPECT_EQ(opener.GetBundleName("Assets/UI/LoginPanel.prefab"), bundleName);
    auto bundle = opener.LoadBundle(bundleName);
    ASSERT_NE(bundle, nullptr);
    auto prefab = bundle->LoadAsset<engine::Prefab>("Assets/UI/LoginPanel.prefab");
    ASSERT_NE(prefab, nullptr);
    auto clone = engine::InstantiateObject(prefab);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Name(), "LoginPanel");
    // The clone goes before the bundle is unloaded, so no object made from the prefab outlives the
    // bundle it came from.
    engine::DestroyImmediate(clone.get());
    bundle->Unload(true);
  }
  engine::Platform::Set(saved);
}

}  // namespace
