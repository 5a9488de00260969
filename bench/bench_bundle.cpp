// Bundles beside a ZIP archive read with minizip, the container closest to ours: opening 1 000
// small bundles (synchronously, and asynchronously on the worker pool against minizip on as many
// plain threads, polled as real-time frames do and handed over at once as a virtual-clock frame
// does) and loading 10 000 assets out of them. Each pair prints peer time / our time
// (above 1: we are faster).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <fmt/format.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_writer.h"
#include "engine/assets/text_asset.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBundles = 1000;
constexpr int kAssetsPerBundle = 10;

// The same texts stored twice, once as bundles and once as ZIP archives: bundles[i] and zips[i]
// hold equal content, and names lists the entries found in every one of them. scratch must stay
// declared before dir, which is initialised from it.
struct Corpus {
  bench::ScratchDir scratch;
  fs::path dir = scratch.dir;
  std::vector<std::string> bundles, zips, names;

  Corpus() {
    for (int a = 0; a < kAssetsPerBundle; ++a) names.push_back(fmt::format("Assets/_Resource/Config/item_{}.txt", a));
    for (int b = 0; b < kBundles; ++b) {
      engine::BundleWriter w(fmt::format("config/b{}", b));
      std::string zipPath = (dir / fmt::format("b{}.zip", b)).string();
      zipFile z = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
      for (int a = 0; a < kAssetsPerBundle; ++a) {
        // Doubled braces are fmt's escape for literal ones. For b = 12 and a = 3 the id is 1203
        // and the padding is 200 times the letter d; as a stays below 100, no two assets share an
        // id.
        std::string text = fmt::format(R"({{"id": {}, "name": "item", "pad": "{}"}})", b * 100 + a, std::string(200, 'a' + a));
        w.AddText(names[a], text);
        // Method 0 stores the entry without compression, so the peer's reads involve no inflating.
        zipOpenNewFileInZip64(z, names[a].c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
        zipWriteInFileInZip(z, text.data(), static_cast<unsigned>(text.size()));
        zipCloseFileInZip(z);
      }
      // Writes the central directory, which unzOpen64 needs to find the entries.
      zipClose(z, nullptr);
      bundles.push_back((dir / fmt::format("b{}.bundle", b)).string());
      w.WriteFile(bundles.back());
      zips.push_back(zipPath);
    }
  }
};
Corpus& TheCorpus() {
  // Built on the first call and reused by all benchmarks. Each of them calls this before its timed
  // loop, so generating the files is not measured.
  static Corpus c;
  return c;
}

// The peer's "open": the archive's central directory read, every entry's header visited.
bool ZipOpen(const std::string& path, std::vector<unzFile>* keep) {
  unzFile z = unzOpen64(path.c_str());
  if (!z) return false;
  // Stops at the first result other than UNZ_OK, which is how minizip signals the end of the list
  // as well as an error.
  for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
    unz_file_info64 info;
    char name[256];
    unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
  }
  // With a vector given, the open handle passes to the caller, who must close it; with null it is
  // closed here, within the peer's timed open.
  if (keep) keep->push_back(z);
  else unzClose(z);
  return true;
}

void OpenSyncOurs(benchmark::State& state) {
  auto& c = TheCorpus();
  for (auto _ : state) {
    for (const auto& p : c.bundles)
      if (!engine::AssetBundle::LoadFromFile(p)) state.SkipWithError("open failed");
    state.PauseTiming();
    // Unloads the bundles outside the timing, so that the next round opens every file again.
    engine::AssetBundle::UnloadAllAssetBundles(true);
    state.ResumeTiming();
  }
}

void OpenSyncPeer(benchmark::State& state) {
  auto& c = TheCorpus();
  for (auto _ : state)
    for (const auto& p : c.zips)
      if (!ZipOpen(p, nullptr)) state.SkipWithError("open failed");
}

void OpenAsyncOurs(benchmark::State& state) {
  auto& c = TheCorpus();
  // The worker count comes from the Arg given at registration, the same number the peer uses for
  // its threads.
  engine::AssetSystem::SetWorkerCount(static_cast<int>(state.range(0)));
  std::vector<std::shared_ptr<engine::BundleOpenRequest>> reqs;
  // Room for all requests is set aside once; clear() keeps the capacity, so the timed loop does
  // not regrow the vector.
  reqs.reserve(c.bundles.size());
  for (auto _ : state) {
    for (const auto& p : c.bundles) reqs.push_back(engine::AssetBundle::LoadFromFileAsync(p));
    // The frame loop's view: poll until every open has completed.
    size_t done = 0;
    while (done < reqs.size()) {
      engine::AssetSystem::Poll();
      // Every pass counts from zero, since the loop needs the number finished now and not a
      // running total. If 990 of 1000 are done, the thread yields and polls again.
      done = 0;
      for (auto& r : reqs) done += r->IsDone();
      if (done < reqs.size()) std::this_thread::yield();
    }
    state.PauseTiming();
    // Must happen in each round: left in place, the old requests would be counted again beside the
    // new ones.
    reqs.clear();
    engine::AssetBundle::UnloadAllAssetBundles(true);
    state.ResumeTiming();
  }
  // The setting belongs to the asset system and outlives this function, so it is put to 2 whatever
  // the argument was.
  engine::AssetSystem::SetWorkerCount(2);
}

// The same under a virtual clock: one frame start hands over every open, waiting for the workers.
void OpenAsyncFrameOurs(benchmark::State& state) {
  auto& c = TheCorpus();
  engine::AssetSystem::SetWorkerCount(static_cast<int>(state.range(0)));
  // Not named again below, but it has to stay alive during the loop: it puts the asset system
  // under a virtual clock, which lets the single Poll stand in for the polling loop of
  // OpenAsyncOurs.
  engine::Engine frames(std::make_shared<engine::VirtualClock>());
  std::vector<std::shared_ptr<engine::BundleOpenRequest>> reqs;
  reqs.reserve(c.bundles.size());
  for (auto _ : state) {
    for (const auto& p : c.bundles) reqs.push_back(engine::AssetBundle::LoadFromFileAsync(p));
    engine::AssetSystem::Poll();
    // Confirms that one Poll really finished every open; otherwise the figure would cover only
    // part of the work.
    for (auto& r : reqs)
      if (!r->IsDone()) state.SkipWithError("an open was not handed over");
    state.PauseTiming();
    reqs.clear();
    engine::AssetBundle::UnloadAllAssetBundles(true);
    state.ResumeTiming();
  }
  engine::AssetSystem::SetWorkerCount(2);
}

void OpenAsyncPeer(benchmark::State& state) {
  auto& c = TheCorpus();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Shared work counter: fetch_add returns the old value, so each index from 0 to 999 goes to
    // exactly one thread, and a thread stops on drawing 1000 or more. It is local to the round, so
    // the threads must be joined before it goes out of scope.
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    // Starting and joining the threads falls within the timed part, as they are created anew in
    // every round.
    for (int t = 0; t < n; ++t)
      threads.emplace_back([&] {
        for (size_t i; (i = next.fetch_add(1)) < c.zips.size();) ZipOpen(c.zips[i], nullptr);
      });
    for (auto& t : threads) t.join();
  }
}

void LoadOurs(benchmark::State& state) {
  auto& c = TheCorpus();
  std::vector<std::shared_ptr<engine::AssetBundle>> open;
  // Opened before the loop, so only loading the assets is timed.
  for (const auto& p : c.bundles) open.push_back(engine::AssetBundle::LoadFromFile(p));
  size_t bytes = 0;
  for (auto _ : state) {
    for (auto& b : open)
      for (const auto& n : c.names) {
        // The pointer lives for one pass of the loop, so the benchmark itself holds no asset when
        // the unused ones are unloaded below.
        auto t = b->LoadAsset<engine::TextAsset>(n);
        bytes += t->bytes().size();
      }
    state.PauseTiming();
    engine::AssetSystem::UnloadUnusedAssets();  // the next round loads from the files again
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(bytes);
  // Lets go of the benchmark's own references before all bundles are unloaded.
  open.clear();
  engine::AssetBundle::UnloadAllAssetBundles(true);
  state.counters["assets"] = kBundles * kAssetsPerBundle;
}

void LoadPeer(benchmark::State& state) {
  auto& c = TheCorpus();
  std::vector<unzFile> open;
  for (const auto& p : c.zips) ZipOpen(p, &open);
  size_t bytes = 0;
  for (auto _ : state) {
    for (unzFile z : open)
      for (const auto& n : c.names) {
        // The 1 asks for a case-sensitive match. minizip then searches the archive's directory for
        // the name, so the lookup is part of the measured load.
        if (unzLocateFile(z, n.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) {
          state.SkipWithError("locate failed");
          break;
        }
        unz_file_info64 info;
        unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        // Sized from the entry's own record, so a single read takes in the whole text.
        std::vector<uint8_t> data(info.uncompressed_size);
        unzReadCurrentFile(z, data.data(), static_cast<unsigned>(data.size()));
        // An archive handle has one current entry, which is closed before the next is opened.
        unzCloseCurrentFile(z);
        bytes += data.size();
      }
  }
  benchmark::DoNotOptimize(bytes);
  for (unzFile z : open) unzClose(z);
  state.counters["assets"] = kBundles * kAssetsPerBundle;
}

BENCHMARK(OpenSyncOurs)->Name("open_1000_sync/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenSyncPeer)->Name("open_1000_sync/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenAsyncOurs)->Name("open_1000_async_2w/ours")->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenAsyncPeer)->Name("open_1000_async_2w/peer")->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenAsyncFrameOurs)->Name("open_1000_async_2w_virtual_clock/ours")->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// The peer is registered a second time under this name so that the virtual-clock variant has a
// partner of its own.
BENCHMARK(OpenAsyncPeer)->Name("open_1000_async_2w_virtual_clock/peer")->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadOurs)->Name("load_10000/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadPeer)->Name("load_10000/peer")->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Set before any benchmark runs, and so also before the corpus is built, as that happens inside
  // the first one.
  engine::Console::SetEnabled(false);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
