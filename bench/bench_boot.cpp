// Boot of the demo package to Game.OnInitOK (cold: fresh data folder, warm: the same folder
// again), with wall time and peak RSS; and the content build of a generated 1 000-asset project,
// full and after one changed asset. The peer of the boot is `luajit` running an empty chunk: the
// floor of starting a process with a Lua state.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Works from the running program's own location, not the current directory:
// /x/build/bench/bench_boot leads to /x/build/pethost. It relies on Linux's /proc.
std::string Pethost() {
  // bench programs live in <build>/bench; the command one level up.
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "pethost").string();
}

// Outcome of one finished process. On Linux ru_maxrss is in KiB; status is the exit code, or -1 if
// the process did not exit normally, for example when a signal ended it.
struct Child {
  double seconds;
  long peakKiB;
  int status;
};

// Runs a command to its end and measures it from just before the fork until it has been reaped, so
// process creation and teardown are included. The first argument is looked up in PATH if it
// contains no slash.
Child Spawn(const std::vector<std::string>& argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // execvp wants a null-terminated array of char*. The pointers refer to the child's own copy of
    // argv, which stays in place until the exec replaces the process.
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    // Silences the child so that its output does not mix with the benchmark report.
    FILE* quiet = freopen("/dev/null", "w", stdout);
    quiet = freopen("/dev/null", "w", stderr);
    (void)quiet;
    execvp(a[0], a.data());
    // Reached only if the exec failed. _exit skips the exit handlers and the stdio buffers
    // inherited from the parent, which would otherwise run or be written twice; 127 is the shell's
    // code for a command not found.
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  // wait4 reports the resource use of this one child. Totals from getrusage for all children would
  // carry the largest peak of earlier runs into later ones.
  wait4(pid, &status, 0, &ru);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {s, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

const fs::path& Work() {
  // One folder per process, created on first use; the process id keeps simultaneous runs apart.
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("pethost-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

const std::string& DemoPackage() {
  // The package is built once, on the first request, and both boot benchmarks use it. Boot asks
  // for it ahead of its loop, so the build is not timed.
  static std::string apk = [] {
    fs::path src = fs::path(PETHOST_SOURCE_DIR) / "examples/demo";
    std::string out = (Work() / "demo.apk").string();
    Spawn({Pethost(), "content", "build", src.string(), "-o", (Work() / "demo-content").string(), "--package", out, "-q"});
    return out;
  }();
  return apk;
}

void Boot(benchmark::State& state, bool warm) {
  const std::string apk = DemoPackage();
  long peak = 0;
  for (auto _ : state) {
    // Cold and warm runs use separate folders, so the deletion before each cold boot cannot take
    // away what the warm boots left behind.
    fs::path data = Work() / (warm ? "warm-data" : "cold-data");
    if (!warm) {
      state.PauseTiming();
      fs::remove_all(data);
      state.ResumeTiming();
    }
    Child c = Spawn({Pethost(), "run", apk, "--data", data.string(), "--after-init", "0", "--seconds", "10"});
    if (c.status != 0) state.SkipWithError("pethost run failed");
    // The benchmarks here are registered with UseManualTime, so this value is what gets reported,
    // not the time the loop itself takes.
    state.SetIterationTime(c.seconds);
    // Keeps the largest peak of all iterations, not an average; the counter turns it from KiB into
    // MiB, so 51200 becomes 50.
    peak = std::max(peak, c.peakKiB);
  }
  state.counters["peak_RSS_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_BootCold(benchmark::State& s) { Boot(s, false); }
void BM_BootWarm(benchmark::State& s) { Boot(s, true); }

void BM_PeerLuajitStart(benchmark::State& state) {
  long peak = 0;
  for (auto _ : state) {
    Child c = Spawn({"luajit", "-e", ""});
    state.SetIterationTime(c.seconds);
    peak = std::max(peak, c.peakKiB);
  }
  state.counters["peak_RSS_MiB"] = static_cast<double>(peak) / 1024.0;
}

// A generated project: 1 000 assets in 10 bundles (text, prefabs naming each other across bundles).
fs::path Project() {
  // Generated once and shared by both build benchmarks, each of which writes to its own output
  // folder.
  static fs::path dir = [] {
    fs::path d = Work() / "project";
    std::ofstream(d / "content.json");
    fs::create_directories(d / "Data");
    std::ofstream(d / "Data/boot.scene.json") << R"({"objects": [{"name": "Application"}]})";
    std::ofstream cfg(d / "content.json");
    cfg << R"({"appVer": "1", "resVer": "1", "bundles": [)";
    // Each bundle claims one asset folder; for b = 0 this writes {"name": "b0", "include":
    // ["Assets/B0/"]}.
    for (int b = 0; b < 10; ++b) cfg << (b ? "," : "") << R"({"name": "b)" << b << R"(", "include": ["Assets/B)" << b << R"(/"]})";
    cfg << "]}";
    for (int i = 0; i < 1000; ++i) {
      // The last digit of i picks the bundle and its parity the kind, so odd bundles hold only
      // texts and even ones only prefabs, 100 assets in each.
      int b = i % 10;
      fs::create_directories(d / ("Assets/B" + std::to_string(b)));
      if (i % 2) {
        std::ofstream(d / ("Assets/B" + std::to_string(b) + "/t" + std::to_string(i) + ".txt")) << "text " << i;
      } else {
        // i is even here, so the target is an odd number and therefore a text in the next bundle:
        // p4.prefab in B4 names Assets/B5/t5.txt. Every prefab reference thus crosses a bundle
        // border.
        int other = (i + 1) % 1000;
        std::ofstream(d / ("Assets/B" + std::to_string(b) + "/p" + std::to_string(i) + ".prefab"))
            << R"({"name": "P)" << i << R"(", "components": [{"type": "Text", "fields": {"text": "Assets/B)" << (other % 10)
            << "/t" << other << R"(.txt"}}]})";
      }
    }
    fs::create_directories(d / "Lua");
    std::ofstream(d / "Lua/Main.lua") << "function Main() end\n";
    // cfg is still open at this point; its destructor writes out content.json as the lambda
    // returns, before a build can read it.
    return d;
  }();
  return dir;
}

void BM_BuildFull(benchmark::State& state) {
  fs::path p = Project();
  for (auto _ : state) {
    state.PauseTiming();
    // With the earlier output gone, every iteration has to build everything.
    fs::remove_all(Work() / "project-out");
    state.ResumeTiming();
    Child c = Spawn({Pethost(), "content", "build", p.string(), "-o", (Work() / "project-out").string(), "-q"});
    if (c.status != 0) state.SkipWithError("build failed");
    state.SetIterationTime(c.seconds);
  }
}

void BM_BuildOneAssetChanged(benchmark::State& state) {
  fs::path p = Project();
  // An untimed first build fills project-inc, so each timed build finds the output of the one
  // before it.
  Spawn({Pethost(), "content", "build", p.string(), "-o", (Work() / "project-inc").string(), "-q"});
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The counter makes the text differ on every iteration, so there is a real change to build
    // each time. The temporary stream closes at the end of this statement, before the build
    // starts. This asset is the one that p0.prefab in bundle b0 names.
    std::ofstream(p / "Assets/B1/t1.txt") << "changed " << ++n;
    state.ResumeTiming();
    Child c = Spawn({Pethost(), "content", "build", p.string(), "-o", (Work() / "project-inc").string(), "-q"});
    if (c.status != 0) state.SkipWithError("build failed");
    state.SetIterationTime(c.seconds);
  }
}

// Iteration counts are fixed because each iteration starts a whole process; UseManualTime is what
// makes SetIterationTime count.
BENCHMARK(BM_BootCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BootWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PeerLuajitStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BuildFull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildOneAssetChanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
