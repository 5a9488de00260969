// Many runs of the demo on the virtual clock, several at once so the machine is loaded, with
// worker counts from none to more than the machine has: every run gives the same output.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "demo_runs.h"

namespace {

using namespace demo_runs;

TEST(DemoRunsUnderLoad, RepeatExactly) {
  testing_support::TempDir dir;
  ASSERT_EQ(BuildDemo(dir.path()), "");
  constexpr int kFrames = 300;
  // Each run is a first start and a second start on the same data.
  Result first = RunDemo(dir.path(), "base", 2, kFrames, "", PlayArgs(), 2);
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string expected = Repeatable(first.out, dir.path() / "base");
  ASSERT_NE(expected.find("boot step:       running"), std::string::npos) << expected;
  ASSERT_NE(expected.find("the pet is now called Momo"), std::string::npos) << "the played feeds ran\n" << expected;

  constexpr int kRuns = 60;
  constexpr int kAtOnce = 6;
  const int workers[] = {0, 1, 2, 3, 4, 8, 16};
  std::vector<std::string> got(kRuns);
  for (int start = 0; start < kRuns; start += kAtOnce) {
    std::vector<std::thread> batch;
    for (int i = start; i < start + kAtOnce && i < kRuns; ++i)
      batch.emplace_back([&, i] {
        const std::string name = "run" + std::to_string(i);
        got[i] = Repeatable(RunDemo(dir.path(), name, workers[i % std::size(workers)], kFrames, "", PlayArgs(), 2).out, dir.path() / name);
      });
    for (auto& t : batch) t.join();
  }
  for (int i = 0; i < kRuns; ++i)
    EXPECT_EQ(got[i], expected) << "run " << i << " with " << workers[i % std::size(workers)] << " worker threads";
}

}  // namespace
