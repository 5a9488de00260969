// The resource side's file system: packaged folder on desktop, package reader on Android,
// download and update folders, and names that must stay inside their folder.
#include "resource/host/FileManager.h"

#include "host_fixture.h"
#include "update/Errors.h"

namespace hosttest {
namespace {

using corvel::vexo::sdk::FileManager;

// Exercises FileManager over a temporary directory, once with the desktop layout and once with an
// Android package. Initial holds the shipped files and is read from a folder or from inside the
// package, while Download and Update are ordinary folders under the data directory on both
// platforms. The platform has to be set before a FileManager is constructed, because the
// constructor fixes the roots. ReadAll drains a stream so that contents can be compared with the
// fixture's bytes.
std::string ReadAll(engine::Stream& s) {
  std::string out;
  uint8_t buf[4096];
  for (int n; (n = s.Read(buf, 0, sizeof buf)) > 0;) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

class FileManagerTest : public HostTest {};

TEST_F(FileManagerTest, DesktopReadsTheShippedFolderAndWritesUnderPersistentData) {
  UseDesktop();
  FileManager fm;
  EXPECT_EQ(fm.mInitialRoot, (tmp / "pkg/StreamingAssets/bundles").string());
  EXPECT_EQ(fm.LocationToPath(Location::Download), (tmp / "data/download").string());
  EXPECT_EQ(fm.LocationToPath(Location::Update), (tmp / "data/update").string());
  // Nothing in the test creates these folders. Constructing the manager does.
  EXPECT_TRUE(fs::is_directory(tmp / "data/download"));
  EXPECT_TRUE(fs::is_directory(tmp / "data/update"));
  EXPECT_FALSE(fm.mAPKFileSystem.has_value());

  auto shipped = ShippedContent();
  EXPECT_TRUE(fm.Exists(Location::Initial, "common"));
  EXPECT_FALSE(fm.Exists(Location::Download, "common"));
  EXPECT_EQ(fm.GetLength(Location::Initial, "common"), static_cast<int64_t>(shipped["common"].size()));
  // In a plain folder a missing file has length 0, the same as an empty one, so use Exists to tell
  // them apart. Inside the Android package the same question throws FileNotFoundError.
  EXPECT_EQ(fm.GetLength(Location::Download, "missing"), 0);
  auto files = fm.GetFiles(Location::Initial);
  // Directory listings come in no fixed order, so they are sorted before comparing.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"_build", "common", "config", "panel", "scenes"}));

  fm.Copy(Location::Initial, "common", Location::Download, "common");
  auto copy = fm.Open(Location::Download, "common", engine::FileMode::Open, engine::FileAccess::Read);
  EXPECT_EQ(ReadAll(*copy), std::string(shipped["common"].begin(), shipped["common"].end()));
  // Releases the stream so that the file is no longer open when it is deleted below.
  copy.reset();
  EXPECT_EQ(fm.GetFiles(Location::Download), std::vector<std::string>{"common"});

  // Deleting from Initial is silently ignored: no exception, and the file stays.
  fm.Delete(Location::Initial, "common");
  EXPECT_TRUE(fs::exists(tmp / "pkg/StreamingAssets/bundles/common")) << "shipped content is never deleted";
  fm.Delete(Location::Download, "common");
  EXPECT_FALSE(fm.Exists(Location::Download, "common"));
}

TEST_F(FileManagerTest, AndroidReadsInitialInsideThePackage) {
  std::string nested = "nested";
  UseAndroid(ShippedContent(), {{"assets/bundles/sub/inner", std::vector<uint8_t>(nested.begin(), nested.end())}});
  FileManager fm;
  ASSERT_TRUE(fm.mAPKFileSystem.has_value());
  EXPECT_EQ(fm.mInitialRoot, "jar:file://" + (tmp / "game.apk").string() + "!/assets/bundles");
  auto shipped = ShippedContent();
  EXPECT_TRUE(fm.Exists(Location::Initial, "panel"));
  // A nested entry can be reached by its full name, although the listing below leaves it out.
  EXPECT_TRUE(fm.Exists(Location::Initial, "sub/inner"));
  EXPECT_EQ(fm.GetLength(Location::Initial, "panel"), static_cast<int64_t>(shipped["panel"].size()));
  EXPECT_THROW(fm.GetLength(Location::Initial, "missing"), engine::FileNotFoundError);
  auto files = fm.GetFiles(Location::Initial);
  EXPECT_EQ(std::count(files.begin(), files.end(), "sub/inner"), 0) << "only top-level names";
  EXPECT_EQ(std::count(files.begin(), files.end(), "panel"), 1);
  auto s = fm.Open(Location::Initial, "panel", engine::FileMode::Open, engine::FileAccess::Read);
  EXPECT_EQ(ReadAll(*s), std::string(shipped["panel"].begin(), shipped["panel"].end()));

  // Download stays a folder on Android too; copying out of the package lands there.
  fm.Copy(Location::Initial, "_build", Location::Update, "_build");
  // The source is an entry in the package and the target a real file, so Copy has to work across
  // the two kinds of storage.
  EXPECT_EQ(testing_support::ReadFile(tmp / "data/update/_build"), kBuild);
}

TEST_F(FileManagerTest, RefusesLocationsAndNamesOutsideItsFolders) {
  UseDesktop();
  FileManager fm;
  for (int bad : {0, 4, -1})
    EXPECT_THROW(fm.LocationToPath(static_cast<Location>(bad)), BundleSolution::DirectoryNotFoundError) << bad;
  // The file really exists just above the download folder, so the failures below come from
  // refusing the name and not from a missing target.
  testing_support::WriteFile(tmp / "data/secret", "keep");
  // For example, "a/../../secret" enters a, returns to download and then climbs to data/secret.
  // The empty name and ".." would denote a folder rather than a file inside it.
  for (const std::string name : {"../secret", "/etc/passwd", "a/../../secret", "", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(fm.GetPath(Location::Download, name), engine::IOError);
    // Queries answer as if the file were absent, while calls that hand out a path, open or delete
    // throw.
    EXPECT_FALSE(fm.Exists(Location::Download, name));
    EXPECT_EQ(fm.GetLength(Location::Download, name), 0);
    // Create with write access would truncate the target if the name got through. The content
    // check after the loop confirms that it did not.
    EXPECT_THROW(fm.Open(Location::Download, name, engine::FileMode::Create, engine::FileAccess::Write), engine::IOError);
    EXPECT_THROW(fm.Delete(Location::Download, name), engine::IOError);
  }
  EXPECT_EQ(testing_support::ReadFile(tmp / "data/secret"), "keep");
  // Subfolders are allowed, and the path is built without requiring the file to exist.
  EXPECT_EQ(fm.GetPath(Location::Update, "a/b"), (tmp / "data/update").string() + "/a/b");
}

}  // namespace
}  // namespace hosttest
