/*
 * Checks the script loader against files in temporary directories: how it installs itself as the
 * process-wide file util, how its search patterns rank packaged against unpacked scripts, and what
 * is logged when neither place has the module. Two tests go through a Lua state, which finds
 * scripts by way of the installed loader, so the loader is built first.
 */
#include "lua/LuaLoader.h"

#include <gtest/gtest.h>

#include "engine/lua/log.h"
#include "engine/lua/state.h"
#include "support/temp_dir.h"

namespace LuaFramework {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

class LuaLoaderTest : public ::testing::Test {
 protected:
  LuaLoaderTest() {
    // The handler holds this, so the destructor installs an empty one before lines is destroyed.
    engine::lua::SetLogHandler([this](engine::lua::LogLevel, std::string_view m) { lines.emplace_back(m); });
  }
  ~LuaLoaderTest() override { engine::lua::SetLogHandler({}); }
  std::vector<std::string> lines;
};

TEST_F(LuaLoaderTest, InstallsItselfWithBundleModeOff) {
  {
    // The inner scope ends the loader's life, so the check after it sees what the destructor left
    // installed.
    LuaLoader loader;
    EXPECT_EQ(&engine::lua::FileUtil::Instance(), &loader);
    EXPECT_FALSE(loader.beZip);
  }
  EXPECT_EQ(dynamic_cast<LuaLoader*>(&engine::lua::FileUtil::Instance()), nullptr) << "uninstalled with the loader";
}

TEST_F(LuaLoaderTest, PackagedContentWinsOverUnpackedContent) {
  TempDir root;
  const std::string content = (root / "StreamingAssets/").string();
  const std::string data = (root / "persistent/").string();
  WriteFile(root / "StreamingAssets/lua/Logic/Game.lua", "Game = { from = 'packaged' }");
  WriteFile(root / "persistent/LuaScripts/lua/Logic/Game.lua", "Game = { from = 'unpacked' }");
  WriteFile(root / "persistent/LuaScripts/lua/Logic/Extra.lua", "Extra = true");
  LuaLoader loader;
  loader.AddSearchDirectories(content, data);
  loader.AddSearchDirectories(content, data);  // repeated directories are ignored
  ASSERT_EQ(loader.SearchPaths(), (std::vector<std::string>{content + "lua/?.lua", data + "LuaScripts/lua/?.lua"}));
  EXPECT_EQ(loader.FindFile("Logic/Game"), content + "lua/Logic/Game.lua");
  EXPECT_EQ(loader.FindFile("Logic/Game.lua"), content + "lua/Logic/Game.lua");
  EXPECT_EQ(loader.FindFile("Logic/Extra"), data + "LuaScripts/lua/Logic/Extra.lua");
}

TEST_F(LuaLoaderTest, OnAndroidTheUnpackedContentIsRead) {
  TempDir root;
  const std::string data = (root / "files/").string();
  WriteFile(root / "files/LuaScripts/lua/Logic/Game.lua", "Game = { from = 'unpacked' }");
  LuaLoader loader;
  // Nothing is written under the jar address, so the copy below data is the one that can answer.
  loader.AddSearchDirectories("jar:file:///data/app/base.apk!/assets/", data);
  engine::lua::State state;
  state.DoFile("Logic/Game");
  lua_getglobal(state.L(), "Game");
  lua_getfield(state.L(), -1, "from");
  EXPECT_STREQ(lua_tostring(state.L(), -1), "unpacked");
}

TEST_F(LuaLoaderTest, AMissingModuleIsLoggedWithBothPatterns) {
  LuaLoader loader;
  loader.AddSearchDirectories("/pkg/", "/data/");
  engine::lua::State state;
  EXPECT_THROW(state.DoFile("Logic/Game"), engine::lua::LuaException);
  // One line names the module, then one line per pattern follows in search order.
  EXPECT_EQ(lines, (std::vector<std::string>{"File can't find.filename:Logic/Game", "searchPath:/pkg/lua/?.lua",
                                             "searchPath:/data/LuaScripts/lua/?.lua"}));
}

}  // namespace
}  // namespace LuaFramework
