// pethost test GAME: the demo's own tests pass; failing, hanging and broken tests are each
// reported on their line with the reason, the JUnit file holds the same, and the status says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_pethost.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pethost_run::Result;
using pethost_run::RunPethost;
using testing_support::TempDir;

// The demo is run as it stands, so the total is tied to it: a test added to or removed from
// examples/demo changes the 13 here and in the JUnit check below.
TEST(PethostTest, TheDemosTestsPass) {
  TempDir out;
  Result r = RunPethost("test " + testing_support::SourcePath("examples/demo") + " --out " + out.str() + " --junit " +
                        (out.path() / "junit.xml").string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("PASS pet_card:FeedingMakesThePetHappier"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASS pet_card:ThePetCardLooksRight"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASS family_chat:TheChatLinkOpensTheTree"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("13 passed, 0 failed"), std::string::npos) << r.out;
  std::ifstream junit(out.path() / "junit.xml");
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  std::string xml((std::istreambuf_iterator<char>(junit)), std::istreambuf_iterator<char>());
  EXPECT_NE(xml.find("tests=\"13\" failures=\"0\""), std::string::npos) << xml;
}

TEST(PethostTest, EveryKindOfFailureIsReportedOnItsOwnLine) {
  TempDir dir;
  // The failing tests are added to a copy, so the demo in the source tree stays as it is.
  fs::copy(testing_support::SourcePath("examples/demo"), dir.path() / "game", fs::copy_options::recursive);
  // The demo's card tests pass beside the failing ones; its other tests would only add time.
  for (const auto& f : fs::directory_iterator(dir.path() / "game/tests"))
    if (f.path().extension() == ".lua" && f.path().filename() != "pet_card.lua") fs::remove(f.path());
  testing_support::WriteFile(dir.path() / "game/tests/bad.lua",
                             "local T = {}\n"
                             "function T.Hangs() while true do Test.frames(1) end end\n"
                             "function T.Raises() error('boom') end\n"
                             "function T.TapsNothing() Test.tap('No/Such/Thing') end\n"
                             "function T.NoGolden() Test.screenshot('never-made') end\n"
                             "function T.BadGoldenName() Test.screenshot('../escape') end\n"
                             "function T.WrongGolden() Test.screenshot('pet-card') end\n"
                             "return T\n");
  testing_support::WriteFile(dir.path() / "game/tests/broken.lua", "return {\n");
  // The limit of 200 frames is what ends Hangs, which would otherwise loop for good.
  Result r = RunPethost("test " + (dir.path() / "game").string() + " --frames 200 --out " + (dir.path() / "out").string() +
                        " --junit " + (dir.path() / "junit.xml").string());
  EXPECT_EQ(r.status, 1) << r.out;
  // The seven failures are the six functions of bad.lua plus broken.lua, which counts as one
  // although none of its code could run. With the six passes of pet_card.lua that makes the 13
  // tests of the JUnit file.
  const struct {
    const char* line;
  } expected[] = {
      {"FAIL bad:Hangs"}, {"the test did not end within 200 frames"},
      {"FAIL bad:Raises"}, {"bad.lua:3: boom"},
      {"FAIL bad:TapsNothing"}, {"Test.tap: nothing on screen at No/Such/Thing"},
      {"FAIL bad:NoGolden"}, {"no golden"},
      {"FAIL bad:BadGoldenName"}, {"a name of letters, digits"},
      {"FAIL bad:WrongGolden"}, {"WrongGolden.pet-card.actual.png"},
      {"FAIL broken.lua"}, {"broken.lua:2:"},
      {"PASS pet_card:StartOpensThePetCard"},
      {"6 passed, 7 failed"},
  };
  for (const auto& e : expected) EXPECT_NE(r.out.find(e.line), std::string::npos) << e.line << "\n" << r.out;
  EXPECT_TRUE(fs::exists(dir.path() / "out/WrongGolden.pet-card.diff.png"));
  // Were the screenshot name used as a path, '../escape' could climb out of its folder and write
  // here.
  EXPECT_FALSE(fs::exists(dir.path() / "game/tests/escape.png"));
  std::ifstream junit(dir.path() / "junit.xml");
  std::string xml((std::istreambuf_iterator<char>(junit)), std::istreambuf_iterator<char>());
  EXPECT_NE(xml.find("tests=\"13\" failures=\"7\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("&lt;"), std::string::npos) << "tracebacks are escaped";

  // A file that does not load fails whatever the filter; without it, a filter that matches nothing is an error.
  fs::remove(dir.path() / "game/tests/broken.lua");
  // Status 2 sets a filter without matches apart from status 1, which means that tests failed.
  Result none = RunPethost("test " + (dir.path() / "game").string() + " --filter NoSuchTest");
  EXPECT_EQ(none.status, 2) << none.out;
}

}  // namespace
