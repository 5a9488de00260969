// Runs the pethost program itself on packages and checks what it prints and leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "run_pethost.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using pethost_run::Result;
using pethost_run::RunPethost;

std::string BootPackage() { return testing_support::SourcePath("examples/boot"); }

// Both runs share one data folder. The log files are counted before the second run starts, so the
// single file expected there belongs to the first run alone.
TEST(PethostRun, BootsThePackageFolderUpToItsMissingScripts) {
  TempDir data;
  Result r = RunPethost("run " + BootPackage() + " --data " + data.str() + " --frames 10 --virtual-clock");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[Info]:NetworkManager Init!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[loading]   0% 亲爱老板，请您稍等片刻！"), std::string::npos) << r.out;
  // A desktop package skips the unpack step; this package ships no scripts, which the Lua start reports.
  EXPECT_NE(r.out.find("[Error]:File can't find.filename:Main.lua"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("searchPath:" + BootPackage() + "/StreamingAssets/lua/?.lua"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OnInitialize error : cannot open Main.lua"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frames run:      10"), std::string::npos) << r.out;
  // One log file for the run, holding the same lines.
  int logs = 0;
  std::string logText;
  // The iterator looks only at the top level of the data folder. If more than one log matched,
  // logText would hold whichever came last, which is why the count is checked before the text.
  for (auto& e : fs::directory_iterator(data.path()))
    if (e.path().filename().string().ends_with("Log.txt")) {
      ++logs;
      logText = testing_support::ReadFile(e.path());
    }
  EXPECT_EQ(logs, 1);
  EXPECT_NE(logText.find("NetworkManager Init!\r\n"), std::string::npos);

  // The same package with its missing scripts ends with status 0 above. Only --strict turns a boot
  // that never reached the running state into status 3.
  Result strict = RunPethost("run " + BootPackage() + " --data " + data.str() + " --frames 3 --virtual-clock --strict");
  EXPECT_EQ(strict.status, 3) << "the boot did not reach the running state";
}

TEST(PethostRun, EditorRunsLooseScriptsToGameOnInitOK) {
  TempDir dir;
  // copy_file does not create parent folders, so pkg/Data has to exist first.
  fs::create_directories(dir / "pkg/Data");
  fs::copy_file(BootPackage() + "/Data/boot.scene.json", dir / "pkg/Data/boot.scene.json");
  testing_support::WriteFile(dir / "pkg/StreamingAssets/lua/Main.lua", "function Main() KBEngine.Dbg.INFO_MSG('main ran') end\n");
  // Each function prints its own marker line, and those lines in the output are the test's only
  // proof that the program called into the scripts.
  testing_support::WriteFile(dir / "pkg/StreamingAssets/lua/Logic/Game.lua",
                             "Game = {}\nfunction Game.OnInitOK() KBEngine.Dbg.INFO_MSG('loose game ready') end\n"
                             "function Game.OnApplicationQuit() KBEngine.Dbg.INFO_MSG('bye') end\n");
  Result r = RunPethost("run " + (dir / "pkg").string() + " --platform editor --data " + (dir / "data").string() +
                        " --frames 20 --virtual-clock --strict");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[Info]:main ran"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[Info]:loose game ready"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[Info]:bye"), std::string::npos) << "the quit relay reaches the scripts once initialised";
  EXPECT_FALSE(fs::exists(dir / "data/LuaScripts")) << "off the phone nothing is unpacked";
}

TEST(PethostRun, BadPackagesEndWithAClearMessage) {
  TempDir dir;
  testing_support::WriteFile(dir / "pkg/Data/boot.scene.json", "{\"objects\": [\n{\"name\": \"Application\",}\n]}");
  Result r = RunPethost("run " + (dir / "pkg").string() + " --data " + (dir / "data").string() + " --frames 1");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("boot.scene.json:2:"), std::string::npos) << r.out;

  // Here only a non-zero status is required, unlike the exact 2 for a broken scene file; the text
  // tells the cases apart.
  Result missing = RunPethost("run " + (dir / "nothing").string() + " --frames 1");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.out.find("no such package"), std::string::npos) << missing.out;
}

}  // namespace
