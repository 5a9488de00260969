// A test of `pethost test` (one boot of the demo that runs a Lua test to its end) beside a plain
// `pethost run` of the same package for the same number of frames: what the test harness costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"

// Times whole child processes: every iteration starts the host binary, waits for it to exit and
// checks its status. The first use of TheDemo builds the package and runs the test once, and the
// frame count read from that run's log sets the length of the plain run. RunTest and RunPlain
// share the package and the data directory, which Common empties before each start, so runs must
// not overlap.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the program with args, its output into `log`; the exit status.
int Run(const std::vector<std::string>& args, const fs::path& log) {
  // posix_spawn wants writable, null-terminated char pointers, so these point into a copy of args
  // that has to outlive the call.
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open of descriptor 1: stderr then shares the log and its write position.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code and counts as -1, like a failed spawn.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Demo {
  bench::ScratchDir dir{"pethost-bench-test"};
  fs::path pkg = dir.dir / "pkg";
  std::string test = std::string(PETHOST_SOURCE_DIR) + "/examples/demo/tests/pet_card.lua:FeedingMakesThePetHappier";
  int frames = 0;
  Demo() {
    if (Run({PETHOST_BINARY, "content", "build", PETHOST_SOURCE_DIR "/examples/demo", "-o", (dir.dir / "content").string(),
             "--package", pkg.string(), "--platform", "desktop", "-q"},
            dir.dir / "build.log") != 0)
      throw std::runtime_error("the demo does not build: " + Read(dir.dir / "build.log"));
    RunTest();
    const std::string out = Read(dir.dir / "run.log");
    const size_t at = out.find("frames run:");
    if (out.find("pethost-test: PASS") == std::string::npos || at == std::string::npos)
      throw std::runtime_error("the demo's test does not pass:\n" + out);
    // "frames run:" is 11 characters long, so at + 11 is just past the colon; stoi skips the
    // blanks before the number.
    frames = std::stoi(out.substr(at + 11));
  }
  std::vector<std::string> Common() const {
    // Both sides call this inside the timed loop, so each pays for the removal and starts without
    // saved data.
    fs::remove_all(dir.dir / "data");
    return {PETHOST_BINARY, "run", pkg.string(), "--platform", "desktop", "--data", (dir.dir / "data").string(), "--virtual-clock"};
  }
  int RunTest() const {
    auto args = Common();
    args.insert(args.end(), {"--frames", "3600", "--test", test});
    return Run(args, dir.dir / "run.log");
  }
  int RunPlain() const {
    auto args = Common();
    args.insert(args.end(), {"--frames", std::to_string(frames)});
    return Run(args, dir.dir / "plain.log");
  }
};

Demo& TheDemo() {
  static Demo demo;
  return demo;
}

void BM_Test_ours(benchmark::State& state) {
  Demo& d = TheDemo();
  for (auto _ : state)
    if (d.RunTest() != 0) state.SkipWithError("the test failed");
  state.counters["frames"] = d.frames;
}
// Real time is needed because the work happens in the child while this process mostly waits.
BENCHMARK(BM_Test_ours)->Name("game_test/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Test_peer(benchmark::State& state) {
  Demo& d = TheDemo();
  for (auto _ : state)
    if (d.RunPlain() != 0) state.SkipWithError("the run failed");
  state.counters["frames"] = d.frames;
}
BENCHMARK(BM_Test_peer)->Name("game_test/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
