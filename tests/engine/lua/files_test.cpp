// Finding and running script files through the file utility's search patterns.
#include "lua_fixture.h"
#include "support/temp_dir.h"

namespace testlua {
namespace {

using engine::lua::FileUtil;
using testing_support::TempDir;
using testing_support::WriteFile;

// Backslashes become slashes, a trailing slash is dropped and "/?.lua" is added. The first two
// paths then give the same pattern, which is stored once. Removal normalises its argument too, so
// the bare directory is enough to find it.
TEST(FileUtilTest, PatternsAreNormalisedAndNotRepeated) {
  FileUtil u;
  u.AddSearchPath("C:\\game\\lua");
  u.AddSearchPath("C:/game/lua/");
  u.AddSearchPath("/data/LuaScripts/lua");
  EXPECT_EQ(u.SearchPaths(), (std::vector<std::string>{"C:/game/lua/?.lua", "/data/LuaScripts/lua/?.lua"}));
  EXPECT_TRUE(u.RemoveSearchPath("C:/game/lua"));
  EXPECT_EQ(u.SearchPaths().size(), 1u);
}

// Patterns are tried in the order they were added, so the first directory wins for Logic/Game, and
// Only is found in the second.
TEST_F(LuaTest, ModulesResolveThroughThePatternsInOrder) {
  TempDir first, second;
  WriteFile(first / "Logic/Game.lua", "which = 'first'");
  WriteFile(second / "Logic/Game.lua", "which = 'second'");
  WriteFile(second / "Only.lua", "return 'only'");
  files.AddSearchPath(first.str());
  files.AddSearchPath(second.str());

  struct Case {
    std::string name;
    std::string path;
  };
  // A name that already ends in ".lua" must not get a second ending. An empty or unknown name
  // gives an empty path, not an error.
  const Case cases[] = {
      {"Logic/Game", (first / "Logic/Game.lua").string()},
      {"Logic/Game.lua", (first / "Logic/Game.lua").string()},
      {"Only", (second / "Only.lua").string()},
      {(second / "Only").string(), (second / "Only.lua").string()},  // absolute: ".lua" added
      {(second / "Only.lua").string(), (second / "Only.lua").string()},
      {"", ""},
      {"Missing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(files.FindFile(c.name), c.path) << c.name;

  // DoFile and require both go through this search, and require also hands back what the module
  // returned.
  state.DoFile("Logic/Game");
  Run("assert(which == 'first')");
  Run("assert(require('Only') == 'only')");
}

TEST_F(LuaTest, AnUnreachableFirstPatternFallsThroughToTheSecond) {
  TempDir persistent;
  WriteFile(persistent / "LuaScripts/lua/Logic/Game.lua", "which = 'persistent'");
  // This is not a path the file system can open. The search must treat it as a plain miss and go
  // on to the next pattern.
  files.AddSearchPath("jar:file:///data/app/base.apk!/assets/lua");
  files.AddSearchPath((persistent / "LuaScripts/lua").string());
  state.DoFile("Logic/Game");
  Run("assert(which == 'persistent')");
}

TEST_F(LuaTest, AMissingFileLogsTheNameAndEveryPattern) {
  files.AddSearchPath("/nowhere/a");
  files.AddSearchPath("/nowhere/b");
  EXPECT_THROW(state.DoFile("Logic/Nope"), engine::lua::LuaException);
  // One line holds the name and one more follows for each of the two patterns, in search order.
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0].first, engine::lua::LogLevel::Error);
  EXPECT_EQ(logs[0].second, "File can't find.filename:Logic/Nope");
  EXPECT_EQ(logs[1].second, "searchPath:/nowhere/a/?.lua");
  EXPECT_EQ(logs[2].second, "searchPath:/nowhere/b/?.lua");

  // The log is emptied so that the count below covers require alone, which reports the same three
  // lines.
  logs.clear();
  std::string err = ErrorOf("require('Logic.Nope')");
  EXPECT_NE(err.find("module 'Logic.Nope' not found"), std::string::npos) << err;
  EXPECT_EQ(logs.size(), 3u);
}

TEST_F(LuaTest, SyntaxAndRuntimeErrorsInFilesNameTheFile) {
  TempDir dir;
  WriteFile(dir / "Bad.lua", "local x = = 1");
  WriteFile(dir / "Throws.lua", "\nerror('at line two')");
  files.AddSearchPath(dir.str());
  try {
    state.DoFile("Bad");
    FAIL();
  } catch (const engine::lua::LuaException& e) {
    // A file that does not compile fails before any of it runs, and the error still has to carry
    // the file name and line.
    EXPECT_NE(e.message().find("Bad.lua:1:"), std::string::npos) << e.message();
  }
  try {
    state.DoFile("Throws");
    FAIL();
  } catch (const engine::lua::LuaException& e) {
    EXPECT_NE(e.message().find("Throws.lua:2: at line two"), std::string::npos) << e.message();
  }
}

}  // namespace
}  // namespace testlua

namespace testlua {
namespace {

TEST_F(LuaTest, RuntimeScriptsComeLastAfterTheSearchPatterns) {
  // A directory that does not exist leaves the built-in copy as the only source for the first run.
  engine::lua::SetRuntimeScriptsDir("/nonexistent");
  engine::lua::AddBuiltinScript("pethost/probe.lua", "probe = 'builtin'");
  state.DoFile("pethost/probe");
  Run("assert(probe == 'builtin')");

  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "pethost/probe.lua", "probe = 'game'");
  files.AddSearchPath(dir.str());
  // The script is looked up and run again, so the copy under the new search path replaces the
  // built-in one at once.
  state.DoFile("pethost/probe");
  Run("assert(probe == 'game', 'a game may ship its own copy')");
  // The directory is a setting outside this state, so it is cleared for the tests that follow.
  engine::lua::SetRuntimeScriptsDir("");
}

}  // namespace
}  // namespace testlua
