// The bundle opener: names and dependencies from the build database, bundles opened from the
// package or from the download folder, which shadows shipped content.
#include "resource/host/AssetBundlerLoader.h"

#include "engine/assets/text_asset.h"
#include "host_fixture.h"

namespace hosttest {
namespace {

using corvel::vexo::sdk::AssetBundlerLoader;

// Opens bundles through AssetBundlerLoader and compares the text inside them, so each check shows
// which copy of a bundle was used, the packaged or the downloaded one. Init must run after the
// platform is chosen, since it sets up the file manager and build database that later calls rely
// on. Names and dependencies come from that database, and opens look in the download folder before
// the package.
std::string TextOf(const std::shared_ptr<engine::AssetBundle>& b, const std::string& path) {
  auto t = b ? b->LoadAsset<engine::TextAsset>(path) : nullptr;
  return t ? std::string(t->text()) : "<none>";
}

class AssetBundlerLoaderTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    UseAndroid();
    opener.Init();
  }
  AssetBundlerLoader opener;
};

TEST_F(AssetBundlerLoaderTest, ResolvesNamesAndDependenciesFromTheBuildDatabase) {
  ASSERT_NE(opener.mFileManager, nullptr);
  ASSERT_NE(opener.mBuildDB, nullptr);
  EXPECT_EQ(opener.GetBundleName("Assets/UI/Panel.prefab"), "panel");
  EXPECT_EQ(opener.GetBundleName("assets/ui/icon.txt"), "panel") << "written with backslashes, any case";
  EXPECT_EQ(opener.GetBundleName("Assets/Nothing.txt"), std::nullopt);
  EXPECT_EQ(opener.GetBundleDependencies("scenes"), (std::vector<std::string>{"panel", "common"}));
  EXPECT_TRUE(opener.GetBundleDependencies("common").empty());
}

TEST_F(AssetBundlerLoaderTest, OpensFromThePackageAndCountsSynchronousOpens) {
  auto common = opener.LoadBundle("common");
  EXPECT_EQ(TextOf(common, "Assets/Common/Hello.txt"), "hello from the package");
  EXPECT_TRUE(ConsoleHas("LoadBundle:0 - common"));
  EXPECT_EQ(opener.LoadBundle("ghost"), nullptr) << "listed, but no file anywhere";
  EXPECT_EQ(opener.LoadBundle("unknown"), nullptr);
  EXPECT_TRUE(ConsoleHas("LoadBundle:1 - ghost"));
  EXPECT_TRUE(ConsoleHas("LoadBundle:2 - unknown"));
  // Each log line shows the counter before it is raised, hence 0, 1 and 2 for three calls. Failed
  // opens count as well.
  EXPECT_EQ(opener.loadBundleIndex, 3);

  auto request = opener.LoadBundleAsync("config");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(TextOf(request->Bundle(), "Assets/_Resource/Config/BuildConfig.txt"), R"({"appVer":"1.0.0","resVer":"3"})");
  // A bundle without a file gives a null request rather than one that fails later, so callers must
  // check the request itself.
  EXPECT_EQ(opener.LoadBundleAsync("ghost"), nullptr);
  EXPECT_EQ(opener.loadBundleIndex, 3) << "asynchronous opens are not counted";
}

TEST_F(AssetBundlerLoaderTest, DownloadedBundlesShadowShippedOnes) {
  // The same bundle and asset names as in the package but different text, so the text alone
  // reveals which copy was opened.
  WriteBytes(DataFolder() / "download/common", TextBundle("common", {{"Assets/Common/Hello.txt", "hello from the update"}}));
  WriteBytes(DataFolder() / "download/ghost", TextBundle("ghost", {{"Assets/Ghost.txt", "boo"}}));
  auto config = opener.LoadBundle("config");  // open, so it is listed below
  auto common = opener.LoadBundle("common");
  EXPECT_EQ(TextOf(common, "Assets/Common/Hello.txt"), "hello from the update");
  EXPECT_EQ(std::count(console.begin(), console.end(), "config"), 1) << "the open bundles are listed before a folder open";
  // Closes the first copy before the same bundle is opened again asynchronously.
  common->Unload(true);
  auto request = opener.LoadBundleAsync("common");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(TextOf(request->Bundle(), "Assets/Common/Hello.txt"), "hello from the update");
  // The package has no file for ghost, so this opens from the download folder alone.
  EXPECT_EQ(TextOf(opener.LoadBundle("ghost"), "Assets/Ghost.txt"), "boo");
}

}  // namespace
}  // namespace hosttest
