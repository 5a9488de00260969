// The demo on the virtual clock repeats exactly with any number of worker threads, and a run that
// ends before the boot is running says what the boot waits for.
#include <gtest/gtest.h>

#include "demo_runs.h"

namespace {

using namespace demo_runs;
using testing_support::TempDir;

class DemoRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    buildError_ = new std::string(BuildDemo(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete buildError_;
  }
  void SetUp() override { ASSERT_EQ(*buildError_, "") << "the demo does not build"; }
  static const fs::path& dir() { return dir_->path(); }

  static inline TempDir* dir_ = nullptr;
  static inline std::string* buildError_ = nullptr;
};

TEST_F(DemoRuns, RepeatWithAnyWorkerCount) {
  // Time enough for the boot, the title panel and the card, played by the checked-in input file.
  // A first start (the scripts are unpacked) and a second one on the same data.
  constexpr int kFrames = 300;
  const std::string play = PlayArgs();
  Result first = RunDemo(dir(), "w0", 0, kFrames, "", play, 2);
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string expected = Repeatable(first.out, dir() / "w0");
  EXPECT_NE(expected.find("unCompress dir exists"), std::string::npos) << "the second start\n" << expected;
  EXPECT_NE(expected.find("boot step:       running"), expected.rfind("boot step:       running")) << expected;
  for (const char* played : {"Mochi ate: Happy 89", "the pet is now called Momo", "language: zh"})
    EXPECT_NE(expected.find(played), std::string::npos) << played << "\n" << expected;
  for (int workers : {1, 3}) {
    const std::string name = "w" + std::to_string(workers);
    Result r = RunDemo(dir(), name, workers, kFrames, "", play, 2);
    EXPECT_EQ(Repeatable(r.out, dir() / name), expected) << workers << " worker threads";
  }
}

TEST_F(DemoRuns, EveryRunThatEndsBeforeTheBootIsRunningSaysWhatItWaitsFor) {
  const std::string kEnded = "before the boot was running: ";
  std::string reasons;
  bool running = false;
  for (int frames = 0; frames < 40 && !running; ++frames) {
    Result r = RunDemo(dir(), "f", 2, frames);
    ASSERT_EQ(r.status, 0) << r.out;
    running = r.out.find("boot step:       running") != std::string::npos;
    size_t at = r.out.find(kEnded);
    if (running) {
      EXPECT_EQ(at, std::string::npos) << r.out;
      break;
    }
    ASSERT_NE(at, std::string::npos) << "the run of " << frames << " frames ends silently:\n" << r.out;
    std::string why = r.out.substr(at + kEnded.size(), r.out.find('\n', at) - at - kEnded.size());
    EXPECT_GT(why.size(), 20u) << why;
    reasons += std::to_string(frames) + ": " + why + "\n";
  }
  EXPECT_TRUE(running) << reasons;
  // The wait that used to end runs without a word: the build configuration's load and its bundle.
  EXPECT_NE(reasons.find("at the update step, waiting for the load of 'Assets/_Resource/Config/BuildConfig.txt', "
                         "opening bundle(s) config"),
            std::string::npos)
      << reasons;
  EXPECT_NE(reasons.find("0: before the boot: no game manager"), std::string::npos) << reasons;
  EXPECT_NE(reasons.find("waiting for the 0.1 s after Game.OnInitOK"), std::string::npos) << reasons;
}

TEST_F(DemoRuns, AnOfflineStartWithHotUpdateSaysItWaitsForTheDialog) {
  testing_support::WriteFile(dir() / "offline.profile", "reachability = none\n");
  Result r = RunDemo(dir(), "offline", 2, 120, "useHotUpdate = true\n",
                     "--profile " + (dir() / "offline.profile").string() + " --strict");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("The run ended after 120 frames before the boot was running: at the update step, waiting for "
                       "an answer in the update's confirmation dialog"),
            std::string::npos)
      << r.out;
}

TEST_F(DemoRuns, AWorkerCountThatIsNotANumberStopsTheRun) {
  for (const char* bad : {"lots", "-1", "2x", "65"}) {
    testing_support::WriteFile(dir() / "bad.ini", std::string("workerThreads = ") + bad + "\n");
    Result r = RunPethost("run " + (dir() / "demo.apk").string() + " --data " + (dir() / "bad").string() +
                          " --settings " + (dir() / "bad.ini").string() + " --virtual-clock --frames 1");
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.out.find("workerThreads must be a whole number from 0 to 64, not '" + std::string(bad) + "'"),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
