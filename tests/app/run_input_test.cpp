// pethost run's screen, scripted-input and UI-dump options, on the boot package.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "run_pethost.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

using pethost_run::Result;

// The caller's arguments follow the package path, so each test chooses its own data folder, frame
// count and options.
Result RunBoot(const std::string& args) {
  return pethost_run::RunPethost("run " + testing_support::SourcePath("examples/boot") + " " + args);
}

TEST(PethostRunInput, ABadInputFileStopsTheRunBeforeItStartsWithFileAndLine) {
  TempDir data;
  std::string file = data.str() + "/bad.input";
  std::ofstream(file) << "# taps\n5 click 10 10\n6 tap 1 2\n7 key Nope\n";
  Result r = RunBoot("--data " + data.str() + " --frames 3 --virtual-clock --input " + file);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find(file + ":3: unknown action 'tap'"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(file + ":4: unknown key 'Nope'"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("booting"), std::string::npos) << "nothing ran";
  // The size needs the form 800x600; anything else is a usage error with the same status 2.
  Result size = RunBoot("--data " + data.str() + " --frames 3 --size 12by3");
  EXPECT_EQ(size.status, 2) << size.out;
  // Only the editor platform has loose scripts to watch.
  Result watch = RunBoot("--data " + data.str() + " --frames 3 --watch");
  EXPECT_EQ(watch.status, 2) << watch.out;
  EXPECT_NE(watch.out.find("--watch needs --platform editor"), std::string::npos) << watch.out;
}

TEST(PethostRunInput, SizeAndInputReachTheRunAndTheDumpShowsTheScreen) {
  TempDir data;
  std::string file = data.str() + "/ok.input";
  std::ofstream(file) << "2 click 10 10\n3 drag 0 0 100 100 3\n4 text hello\n";
  // The dump is asked for at frame 4, so the run of 8 frames has to reach it.
  Result r = RunBoot("--data " + data.str() + " --frames 8 --virtual-clock --size 800x600 --dump-ui 4 --input " + file);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("{\"canvases\":"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"frame\":4,\"screen\":[800.0,600.0]"), std::string::npos) << r.out;
}

}  // namespace
