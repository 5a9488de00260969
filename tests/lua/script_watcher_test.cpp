// Live reload on the editor platform: a changed loose script runs again in the live state, with
// the module's new value, the new functions found by name and Game.OnReload told; a script that
// does not compile or fails while running leaves the loaded code as it was.
#include "lua/ScriptWatcher.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/lua/state.h"
#include "engine/platform/platform.h"
#include "lua/LuaComponents.h"
#include "lua/LuaManager.h"
#include "lua/api/Util.h"
#include "shell/AppConst.h"
#include "shell/ShellComponents.h"
#include "lua_host_fixture.h"
#include "support/temp_dir.h"
#include "util/log/LogSystem.h"

namespace {

using LuaFramework::LuaManager;
using LuaFramework::ScriptWatcher;
using testing_support::TempDir;
using testing_support::WriteFile;

class ScriptWatcherTest : public testing_support::LuaHostTest {
 protected:
  void SetUp() override {
    UseTempPackage(engine::RuntimePlatform::Editor);
    LuaFramework::RunSettings::Set("watch", "true");
    Script("Main.lua",
           "local pet = require('Logic.Pet')\n"
           "Game = { reloads = '' }\n"
           "function Game.OnReload(name) Game.reloads = Game.reloads .. name .. ';' end\n"
           "function Main() end\n"
           "function Probe(expr) return tostring(loadstring('return ' .. expr)()) end\n"
           "function Answer() return 'old ' .. require('Logic.Pet').mood end\n");
    Script("Logic/Pet.lua", "return { mood = 'calm' }\n");
    CreateManager();
    lua->BindLuaInterface();
    lua->InitStart();
    watcher = root->GetComponent<ScriptWatcher>();
  }

  ScriptWatcher* watcher = nullptr;
};

TEST_F(ScriptWatcherTest, AChangedScriptRunsAgainAndReplacesWhatWasLoaded) {
  ASSERT_NE(watcher, nullptr) << "the editor platform with watch on adds the watcher";
  EXPECT_EQ(Call("Answer"), "old calm");
  EXPECT_FALSE(watcher->Scan()) << "nothing changed";

  Script("Logic/Pet.lua", "return { mood = 'playful' }\n");
  EXPECT_TRUE(watcher->Scan());
  EXPECT_EQ(Eval("package.loaded['Logic.Pet'].mood"), "playful");
  EXPECT_EQ(Eval("Game.reloads"), "Logic/Pet;");

  // A function the host already called by name is found anew.
  Script("Main.lua",
         "Game = Game or {}\n"
         "function Answer() return 'new ' .. require('Logic.Pet').mood end\n");
  EXPECT_TRUE(watcher->Scan());
  EXPECT_EQ(Call("Answer"), "new playful");
}

TEST_F(ScriptWatcherTest, AFileThatDoesNotCompileOrFailsLeavesTheLoadedCode) {
  struct Case {
    const char* source;
    const char* logged;
  } cases[] = {
      {"return { mood = \n", "Pet.lua:2:"},                    // file:line of the syntax error
      {"error('pet refused')\n", "pet refused"},               // fails while running
  };
  for (const auto& c : cases) {
    logs.clear();
    Script("Logic/Pet.lua", c.source);
    EXPECT_FALSE(watcher->Scan()) << c.source;
    EXPECT_NE(logs.find(c.logged), std::string::npos) << logs;
    EXPECT_EQ(Eval("package.loaded['Logic.Pet'].mood"), "calm") << c.source;
    EXPECT_EQ(Call("Answer"), "old calm");
  }
  EXPECT_EQ(Eval("Game.reloads"), "");

  logs.clear();
  std::filesystem::remove(dir / "pkg/StreamingAssets/lua/Logic/Pet.lua");
  EXPECT_FALSE(watcher->Scan());
  EXPECT_NE(logs.find("was removed; its code stays loaded"), std::string::npos) << logs;
  EXPECT_EQ(Call("Answer"), "old calm");
}

}  // namespace
