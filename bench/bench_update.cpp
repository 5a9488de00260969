// Content formats beside their peers: XXH32 against libxxhash, the package index against
// `unzip -Z1`, SignFile's MD5 against md5sum. Each pair prints peer time / our time
// (above 1: we are faster).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <xxhash.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

#include "../tests/update/zip_fixture.h"
#include "update/APKFileSystem.h"
#include "update/FileUtility.h"
#include "update/MyFileSystem.h"
#include "update/XXHash32.h"

namespace fs = std::filesystem;

namespace {

// Made on first use. Md5Setup asks for it while being built, so this folder is finished first and,
// at exit, removed only after that setup is destroyed.
bench::ScratchDir& TheScratch() {
  static bench::ScratchDir s;
  return s;
}


// One buffer per size, filled once. References into a std::map stay valid when other sizes are
// added, so callers may hold them.
const std::vector<uint8_t>& RandomBytes(size_t n) {
  static std::map<size_t, std::vector<uint8_t>> cache;
  auto& v = cache[n];
  if (v.empty()) {
    // The fixed seed gives the same bytes on every run. Only whole groups of 8 are filled: for n =
    // 12 the last 4 bytes would stay zero.
    std::mt19937_64 rng(42);
    v.resize(n);
    for (size_t i = 0; i + 8 <= n; i += 8) {
      uint64_t x = rng();
      std::memcpy(v.data() + i, &x, 8);
    }
  }
  return v;
}

void XXHashOurs(benchmark::State& state) {
  const auto& data = RandomBytes(static_cast<size_t>(state.range(0)));
  // Both sides hash the same buffer, made before timing starts, and both pass 7, which XXH32 takes
  // as its seed.
  for (auto _ : state) benchmark::DoNotOptimize(BundleSolution::XXHash32::CalculateHash(data, -1, 7));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
void XXHashPeer(benchmark::State& state) {
  const auto& data = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(XXH32(data.data(), data.size(), 7));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// 70 000 stored entries under assets/bundles/, written once.
const std::string& Package() {
  static std::string path = [] {
    std::string p = (TheScratch().dir / "many.apk").string();
    engine::FileStream f(p, engine::FileMode::Create, engine::FileAccess::Write);
    zipfix::ZipWriter w(f);
    for (int i = 0; i < 70000; ++i) w.Add("assets/bundles/ui/panel_" + std::to_string(i) + ".bundle", std::to_string(i));
    zipfix::ZipWriter::End end;
    // 70 000 entries do not fit the 16-bit count of the classic zip end record, which stops at 65
    // 535, so the zip64 form is needed.
    end.zip64 = true;
    w.Finish(end);
    return p;
  }();
  return path;
}

void IndexOurs(benchmark::State& state) {
  // Fetched before the loop so that writing the package is not timed. Each pass then builds and
  // destroys a whole index.
  const std::string& apk = Package();
  for (auto _ : state) {
    BundleSolutionSDK::Android::APKFileSystem index("bundles", apk);
    benchmark::DoNotOptimize(index.FileInfos().Size());
  }
}
void IndexPeer(benchmark::State& state) {
  // The timed part includes starting a shell and the tool, not just reading the index.
  std::string cmd = "unzip -Z1 '" + Package() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip -Z1 failed");
}

// A 256 MiB file in Download, signed as the update signs its record.
struct Md5Setup {
  std::unique_ptr<BundleSolutionSDK::MyFileSystem> fileSystem;
  std::string path;
  Md5Setup() {
    fs::path root = TheScratch().dir / "md5";
    fs::create_directories(root);
    std::string apk = (root / "empty.apk").string();
    auto zip = zipfix::BuildZip({});
    engine::FileStream a(apk, engine::FileMode::Create, engine::FileAccess::Write);
    a.Write(zip.data(), 0, static_cast<int>(zip.size()));
    fileSystem = std::make_unique<BundleSolutionSDK::MyFileSystem>(apk, root.string());
    path = (root / "download" / "big").string();
    engine::FileStream f(path, engine::FileMode::Create, engine::FileAccess::Write);
    // One random MiB written 256 times makes the size without holding it all in memory.
    const auto& chunk = RandomBytes(1 << 20);
    for (int i = 0; i < 256; ++i) f.Write(chunk.data(), 0, static_cast<int>(chunk.size()));
  }
};
// Both MD5 benchmarks call this before their loops, so the file is written once and outside the
// timed part.
Md5Setup& Md5File() {
  static Md5Setup s;
  return s;
}

void Md5Ours(benchmark::State& state) {
  auto& s = Md5File();
  BundleSolutionSDK::FileLocator big(BundleSolutionSDK::Location::Download, "big");
  for (auto _ : state) benchmark::DoNotOptimize(BundleSolutionSDK::Utility::SignFile(*s.fileSystem, big));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{256} << 20));
}
void Md5Peer(benchmark::State& state) {
  std::string cmd = "md5sum '" + Md5File().path + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("md5sum failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{256} << 20));
}

// The library appends the argument, giving xxh32_64MiB/ours/67108864. The reporter keys on the
// text before the first slash and the four characters after it, so the suffix does not disturb the
// pairing.
BENCHMARK(XXHashOurs)->Name("xxh32_64MiB/ours")->Arg(64 << 20);
BENCHMARK(XXHashPeer)->Name("xxh32_64MiB/peer")->Arg(64 << 20);
BENCHMARK(XXHashOurs)->Name("xxh32_1KiB/ours")->Arg(1024);
BENCHMARK(XXHashPeer)->Name("xxh32_1KiB/peer")->Arg(1024);
// Wall time is used because the peer's work runs in a child process, which this process's own CPU
// time would miss.
BENCHMARK(IndexOurs)->Name("index_70000/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IndexPeer)->Name("index_70000/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Md5Ours)->Name("md5_256MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Md5Peer)->Name("md5_256MiB/peer")->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Passed in explicitly because the ratio lines come from its Finalize, once all pairs have been
  // collected.
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
