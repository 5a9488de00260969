/*
 * Checks how BuildDatabase turns the text of a "_build" file into answers about bundles, their
 * assets, dependencies and locations. The tests put text into an in-memory file system, build a
 * database over it and query it; the first query loads and parses the file, and later ones reuse
 * the result. Locating a bundle looks at the file system again on each call, whereas the parsed
 * text stays as first loaded. A missing file gives empty answers and a log line, while malformed
 * text throws.
 */
#include <gtest/gtest.h>

#include <map>

#include "log_capture.h"
#include "update/BuildDatabase.h"
#include "update/Errors.h"

using namespace BundleSolutionSDK;

namespace {

// An in-memory file system: enough to place "_build" and bundles in any location.
class MemoryFileSystem : public FileSystem {
 public:
  // The key pairs location with name, so the same name can exist in both Initial and Download with
  // different contents. Names compare exactly here; ignoring case is left to the database.
  std::map<std::pair<Location, std::string>, std::string> files;
  // Counts calls to Open, including those that throw, because the increment comes before the
  // lookup.
  int opens = 0;

  void Put(Location l, const std::string& name, const std::string& data) { files[{l, name}] = data; }
  bool Exists(Location l, const std::string& name) override { return files.count({l, name}) > 0; }
  void Delete(Location l, const std::string& name) override { files.erase({l, name}); }
  int64_t GetLength(Location l, const std::string& name) override {
    auto it = files.find({l, name});
    if (it == files.end()) throw engine::FileNotFoundError(name);
    return static_cast<int64_t>(it->second.size());
  }
  void Copy(Location, const std::string&, Location, const std::string&) override {}
  std::vector<std::string> GetFiles(Location) override { return {}; }
  engine::StreamPtr Open(Location l, const std::string& name, engine::FileMode, engine::FileAccess) override {
    ++opens;
    auto it = files.find({l, name});
    if (it == files.end()) throw engine::FileNotFoundError(name);
    // The stream gets its own copy of the bytes, so a later Put or Delete doesn't disturb a stream
    // already open.
    return std::make_unique<engine::MemoryStream>(std::vector<uint8_t>(it->second.begin(), it->second.end()), false);
  }
};

// A blank line closes a block, and only a closed block is kept, so "unterminated" at the end
// leaves no trace. The first lines mix CRLF, backslashes and a trailing space to show that all
// three are normalized. Icon.png is listed under two bundles, cyc/a and cyc/b depend on each
// other, and "loose" has no colon.
const char* kBuild =
    "// generated\r\n"
    "ui/main:shared,fonts\r\n"
    " Assets\\UI\\Main.prefab \r\n"
    " Assets/UI/Icon.png\r\n"
    "\r\n"
    "shared:fonts\n"
    "@pack0/100/2000\n"
    " Assets/Shared/Common.mat\n"
    "\n"
    "fonts:\n"
    " Assets/Fonts/Main.ttf\n"
    "\n"
    "loose\n"
    " Assets/Loose/One.txt\n"
    " Assets/UI/Icon.png\n"
    "\n"
    "\n"
    "cyc/a:cyc/b\n"
    "\n"
    "cyc/b:cyc/a,ui/main\n"
    "\n"
    "unterminated:fonts\n"
    " Assets/Never.txt\n";

}  // namespace

TEST(BuildDatabase, ParsesBlocksHeadersAssetsAndPackEntries) {
  MemoryFileSystem fs;
  fs.Put(Location::Initial, "_build", kBuild);
  BuildDatabase db(fs);
  EXPECT_EQ(db.GetBundleName("assets/ui/main.prefab"), "ui/main");  // backslashes in the file, any case
  EXPECT_EQ(db.GetBundleName("ASSETS\\UI\\MAIN.PREFAB"), "ui/main");
  EXPECT_EQ(db.GetBundleName("Assets/UI/Icon.png"), "loose");  // the last block listing it wins
  EXPECT_EQ(db.GetBundleName("Assets/Never.txt"), std::nullopt);
  EXPECT_EQ(db.GetBundleName("nothing"), std::nullopt);

  EXPECT_EQ(db.GetBundleDependencies("UI/MAIN", false), (std::vector<std::string>{"shared", "fonts"}));
  // Icon.png still belongs to the asset list of ui/main although the lookup by asset now answers
  // "loose": the two directions are kept apart.
  EXPECT_EQ(db.GetAssetPaths("ui/main"), (std::vector<std::string>{"Assets/UI/Main.prefab", "Assets/UI/Icon.png"}));
  EXPECT_EQ(db.GetBundleDependencies("fonts", false), std::vector<std::string>{""});  // empty second part
  EXPECT_TRUE(db.GetBundleDependencies("loose", false).empty());                     // no ":": no entry
  EXPECT_EQ(db.GetAssetPaths("loose").size(), 2u);
  EXPECT_TRUE(db.GetAssetPaths("unterminated").empty());
  EXPECT_TRUE(db.GetAssetPaths("missing").empty());
  // The names come in file order and only from headers with a colon, which is why "loose" is
  // absent even though its assets can be found.
  EXPECT_EQ(db.GetAllBundleNames(), (std::vector<std::string>{"ui/main", "shared", "fonts", "cyc/a", "cyc/b"}));
  EXPECT_EQ(fs.opens, 1);  // loaded once
}

TEST(BuildDatabase, RecursiveDependenciesBreadthFirstEachOnce) {
  MemoryFileSystem fs;
  fs.Put(Location::Initial, "_build", kBuild);
  BuildDatabase db(fs);
  // The direct dependencies shared and fonts come first. Then shared adds only fonts, already
  // seen, and fonts adds the empty string from its empty list.
  EXPECT_EQ(db.GetBundleDependencies("ui/main", true), (std::vector<std::string>{"shared", "fonts", ""}));
  // The walk goes from cyc/a to cyc/b, whose list is cyc/a and ui/main. The starting bundle is not
  // reported again, which also ends the cycle, and ui/main then brings in shared and fonts.
  EXPECT_EQ(db.GetBundleDependencies("cyc/a", true), (std::vector<std::string>{"cyc/b", "ui/main", "shared", "fonts", ""}));
  EXPECT_EQ(db.GetBundleDependencies("cyc/b", true), (std::vector<std::string>{"cyc/a", "ui/main", "shared", "fonts", ""}));
  EXPECT_TRUE(db.GetBundleDependencies("unknown", true).empty());
}

TEST(BuildDatabase, LocateBundlePrefersDownload) {
  MemoryFileSystem fs;
  fs.Put(Location::Initial, "_build", kBuild);
  fs.Put(Location::Initial, "ui/main", "12345");
  fs.Put(Location::Download, "ui/main", "1234567");
  fs.Put(Location::Initial, "fonts", "123");
  fs.Put(Location::Initial, "pack0", std::string(5000, 'p'));
  BuildDatabase db(fs);

  auto main = db.LocateBundle("ui/main");
  EXPECT_TRUE(main.found);
  EXPECT_EQ(main.location, Location::Download);
  EXPECT_EQ(main.fileName, "ui/main");
  EXPECT_EQ(main.size, 7);

  auto fonts = db.LocateBundle("fonts");
  EXPECT_EQ(fonts.location, Location::Initial);
  EXPECT_EQ(fonts.size, 3);

  // No file named "shared" exists, so the answer comes from "@pack0/100/2000": the file name is
  // the pack's, and offset and size describe the slice within it.
  auto shared = db.LocateBundle("SHARED");  // through its pack entry
  EXPECT_TRUE(shared.found);
  EXPECT_EQ(shared.location, Location::Initial);
  EXPECT_EQ(shared.fileName, "pack0");
  EXPECT_EQ(shared.offset, 100);
  EXPECT_EQ(shared.size, 2000);
  // Five bytes could not hold a slice from 100 to 2100, yet the location is expected to switch:
  // the choice rests on the pack being present, not on its length.
  fs.Put(Location::Download, "pack0", "newer");
  EXPECT_EQ(db.LocateBundle("shared").location, Location::Download);
  fs.Delete(Location::Download, "pack0");
  fs.Delete(Location::Initial, "pack0");
  auto gone = db.LocateBundle("shared");
  EXPECT_FALSE(gone.found);
  // A failed lookup still carries Initial as its location, so callers must test found before using
  // the other fields.
  EXPECT_EQ(gone.location, Location::Initial);
  EXPECT_EQ(gone.fileName, std::nullopt);

  EXPECT_FALSE(db.LocateBundle("loose").found);
}

TEST(BuildDatabase, DownloadedBuildFileShadowsTheShippedOne) {
  MemoryFileSystem fs;
  fs.Put(Location::Initial, "_build", "old:\n a\n\n");
  fs.Put(Location::Download, "_build", "new:\n a\n\n");
  BuildDatabase db(fs);
  EXPECT_EQ(db.GetBundleName("a"), "new");
  fs.Put(Location::Download, "_build", "newer:\n a\n\n");
  EXPECT_EQ(db.GetBundleName("a"), "new");  // never reloaded while loaded
  EXPECT_EQ(BuildDatabase(fs).GetBundleName("a"), "newer");
}

TEST(BuildDatabase, MissingFileLogsOnEveryAttemptAndAnswersEmpty) {
  MemoryFileSystem fs;
  BuildDatabase db(fs);
  ErrorLog log;
  EXPECT_EQ(db.GetBundleName("x"), std::nullopt);
  EXPECT_TRUE(db.GetAllBundleNames().empty());
  EXPECT_TRUE(db.GetBundleDependencies("x", true).empty());
  EXPECT_FALSE(db.LocateBundle("x").found);
  // One line for each of the four queries above: a failed load is not remembered, so every query
  // tries again.
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_NE(log.lines[0].find(BuildDatabase::kMissingFileError), std::string::npos);
  EXPECT_FALSE(db.IsLoaded());
  fs.Put(Location::Initial, "_build", "b:\n x\n\n");
  EXPECT_EQ(db.GetBundleName("x"), "b");  // the next attempt succeeds
  EXPECT_EQ(log.lines.size(), 4u);
}

TEST(BuildDatabase, ParseErrorsNameTheLine) {
  struct Case {
    const char* text;
    int line;
    bool duplicate;
  } cases[] = {
      {"a:\n@pack/1\n\n", 2, false},
      {"a:\n x\n@pack/one/2\n\n", 3, false},
      {"a:\n\n// note\nb\n@p/1/99999999999999999999\n\n", 5, false},
      {"a:b\n x\n\nA\n y\n\n", 4, true},  // a bundle heading two blocks, case-insensitively
      {"a\n\na\n\n", 3, true},
  };
  for (const auto& c : cases) {
    try {
      BuildDatabase::Parse(std::string_view(c.text));
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const BundleSolution::ParseError& e) {
      // The flag ties each case to one exception type, so a duplicate reported as a parse error,
      // or the reverse, fails here.
      EXPECT_FALSE(c.duplicate) << c.text;
      EXPECT_EQ(e.Line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line)), std::string::npos) << e.what();
    } catch (const BundleSolution::DuplicateKeyError& e) {
      EXPECT_TRUE(c.duplicate) << c.text;
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line)), std::string::npos) << e.what();
    }
  }
  // A failed load leaves the database unloaded, so the error comes again.
  MemoryFileSystem fs;
  fs.Put(Location::Initial, "_build", "a:\n@bad\n\n");
  BuildDatabase db(fs);
  EXPECT_THROW(db.GetBundleName("x"), BundleSolution::ParseError);
  EXPECT_THROW(db.EnsureLoaded(), BundleSolution::ParseError);
  EXPECT_FALSE(db.IsLoaded());
}
