// Runs `pethost content build` on small asset folders and reads back what it wrote.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Result {
  int status;
  std::string out;
};

Result RunPethost(const std::string& args) {
  Result r{-1, {}};
  FILE* p = popen((std::string(PETHOST_BINARY) + " " + args + " 2>&1").c_str(), "r");
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

void SmallProject(const fs::path& dir) {
  WriteFile(dir / "content.json", R"({"appVer": "2.0", "resVer": "7",
    "bundles": [{"name": "ui", "include": ["Assets/UI/"]}, {"name": "art", "include": ["Assets/Art/"]},
                {"name": "config", "include": ["Assets/_Resource/Config/"]}]})");
  WriteFile(dir / "Data/boot.scene.json", R"({"objects": [{"name": "Application"}]})");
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
  EXPECT_NE(build.find("ui:art\n Assets/UI/Card.prefab\n\n"), std::string::npos) << build;
  EXPECT_NE(build.find("config\n Assets/_Resource/Config/BuildConfig.txt\n\n"), std::string::npos) << build;
  // Every content file is listed with its size and MD5.
  std::string list = ReadFile(dir / "out/_list");
  for (const char* f : {"_build", "art", "config", "ui", "zov.zip"})
    EXPECT_NE(list.find(std::string(f) + "/" + std::to_string(fs::file_size(dir / "out" / f)) + "/"), std::string::npos)
        << f << "\n" << list;
  Result inspect = RunPethost("content inspect " + (dir / "game.apk").string());
  EXPECT_NE(inspect.out.find("zov.zip"), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("_list"), std::string::npos) << inspect.out;
  // The script archive opens with the password only.
  std::string unzip = "unzip -P k7Pq9wLm -t " + (dir / "out/zov.zip").string() + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(unzip.c_str()), 0);
  std::string wrong = "unzip -P nope -t " + (dir / "out/zov.zip").string() + " >/dev/null 2>&1";
  EXPECT_NE(std::system(wrong.c_str()), 0);

  // A second build with one changed input rebuilds one bundle.
  WriteFile(dir / "assets/Assets/Art/note.txt", "hello again");
  Result again = RunPethost("content build " + (dir / "assets").string() + " -o " + (dir / "out").string() + " -q");
  ASSERT_EQ(again.status, 0) << again.out;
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
    TempDir dir;
    SmallProject(dir / "assets");
    WriteFile(dir / "assets" / c.file, c.content);
    Result r = RunPethost("content build " + (dir / "assets").string() + " -o " + (dir / "out").string() + " -q");
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out")) << "nothing is written before every input is checked";
  }
}

}  // namespace
