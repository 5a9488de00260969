// The loading queue with 10 000 loads queued from open bundles, beside a plain FIFO that loads
// the same assets straight from the bundles and calls the same callbacks. Counters: CPU time per
// tick outside the callbacks, and allocations per tick in steady state (outside the callbacks).
// "peer/ours" above 1 means the queue is faster than the plain FIFO.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <deque>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_writer.h"
#include "engine/core/engine.h"
#include "resource/ResourceManager.h"
#include "resource/bundle/BundlePool.h"
#include "resource/bundle/BundleResourceLoader.h"
#include "util/log/LogSystem.h"

// Allocation counter for the measured sections. The replaced operators pair malloc with free,
// which GCC cannot see through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Switched on only around work whose allocations should count. Every use of the replaced operator
// new reads it, so setup and refills must run with it off to stay out of g_allocs.
bool g_counting = false;
long g_allocs = 0;
}  // namespace

// The default array form of new forwards here, so arrays are counted too. A request for zero bytes
// asks malloc for one, because malloc(0) may return null and that would be thrown as bad_alloc.
void* operator new(std::size_t n) {
  if (g_counting) ++g_allocs;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace com::corvel::plugin::res;
using namespace com::corvel::plugin::res::loader::bundle;

constexpr int kBundles = 10;
constexpr int kAssetsPerBundle = 100;
constexpr int kRequests = 10000;

// Serves bundles from memory instead of disk. A name is one letter followed by an index into
// bytes, so "b7" opens bytes[7]; a name without digits after the first letter makes std::stoi
// throw.
class Opener : public IAssetBundlerLoader {
 public:
  std::vector<std::vector<uint8_t>> bytes;
  void Init() override {}
  std::shared_ptr<engine::AssetBundle> LoadBundle(const std::string& name) override {
    int i = std::stoi(name.substr(1));
    return engine::AssetBundle::LoadFromStream(std::make_unique<engine::MemoryStream>(bytes[static_cast<size_t>(i)]), nullptr, name);
  }
  std::shared_ptr<engine::BundleOpenRequest> LoadBundleAsync(const std::string& name) override {
    int i = std::stoi(name.substr(1));
    return engine::AssetBundle::LoadFromStreamAsync(std::make_unique<engine::MemoryStream>(bytes[static_cast<size_t>(i)]), name);
  }
};

// Shared by both benchmarks. Members are destroyed in reverse order, so the loader goes first and
// the engine last; keep engine at the top.
struct World {
  engine::Engine engine;
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
  std::vector<std::shared_ptr<BundleResConfig>> configs;
  std::unique_ptr<BundleResourceLoader> loader;

  World() {
    com::Log::plugin::BaseLogSystem::OnOutput = [](com::Log::plugin::Log_Type, const std::string&) {};
    engine::AssetSystem::SetWorkerCount(0);
    for (int b = 0; b < kBundles; ++b) {
      engine::BundleWriter w(fmt::format("b{}", b));
      for (int a = 0; a < kAssetsPerBundle; ++a) {
        std::string path = fmt::format("Assets/_Resource/Items/{}_{}.txt", b, a);
        w.AddText(path, std::string(100, 'x'));
        auto c = std::make_shared<BundleResConfig>();
        c->AssetPath = path;
        // The first name is the bundle that holds the asset, and the plain FIFO relies on that.
        // The second is the next bundle, wrapping at the end: for b = 9 the pair is b9, b0.
        c->BundleNameArray = {fmt::format("b{}", b), fmt::format("b{}", (b + 1) % kBundles)};
        configs.push_back(c);
      }
      // Pushed in order of b, which is what makes the number in a bundle name a valid index in
      // Opener.
      opener->bytes.push_back(w.Finish());
    }
    ResourceManager::m_AssetBundleLoader = opener;
    loader = std::make_unique<BundleResourceLoader>();
    loader->Init();
    // Every bundle open and every asset loaded once: the steady state of a running game.
    for (auto& c : configs) loader->DestroyResource(loader->LoadResource(c));
  }
};

// Built on first use and kept until exit, so whichever benchmark runs first pays for the setup,
// outside its timed loop.
World& TheWorld() {
  static World w;
  return w;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_QueueTick(benchmark::State& state) {
  World& w = TheWorld();
  int priority = static_cast<int>(state.range(0));
  double inCallbacks = 0;
  long callbackAllocs = 0;
  long delivered = 0;
  // Counting is off and the clock is read separately while the callback works, so the cost of
  // DestroyResource can be kept out of the queue's figures. It captures locals by reference and
  // must not be called after this function returns.
  w.loader->ResourceCallBack = [&](int, const engine::ObjectPtr& obj) {
    g_counting = false;
    double t0 = Now();
    ++delivered;
    w.loader->DestroyResource(obj);
    inCallbacks += Now() - t0;
    g_counting = true;
  };
  (void)callbackAllocs;
  auto fill = [&] {
    // There are 1000 configs, so 10000 requests queue each asset ten times.
    for (int i = 0; i < kRequests; ++i) w.loader->LoadResourceAsync(w.configs[static_cast<size_t>(i) % w.configs.size()], priority);
  };
  fill();
  // Warm up: let the lists and pools reach their working size.
  for (int i = 0; i < 50; ++i) w.loader->Tick(16);
  long ticks = 0;
  double total = 0;
  long allocs = 0;
  for (auto _ : state) {
    // Pipes are keyed -1, 0 and 1, and a priority outside that range is looked up under -1. The
    // refill happens only once this pipe is empty, with the benchmark's timer paused and before t0
    // is taken.
    if (w.loader->m_MultiPipeLoadResourceDic[priority < -1 || priority > 1 ? -1 : priority].empty()) {
      state.PauseTiming();
      fill();
      state.ResumeTiming();
    }
    double t0 = Now();
    // Reset on each tick, so allocations made between ticks, such as those of a refill, never
    // reach the sum.
    g_allocs = 0;
    g_counting = true;
    w.loader->Tick(16);
    g_counting = false;
    total += Now() - t0;
    allocs += g_allocs;
    ++ticks;
  }
  state.counters["us_per_tick_outside_callbacks"] = (total - inCallbacks) / static_cast<double>(ticks) * 1e6;
  state.counters["allocs_per_tick"] = static_cast<double>(allocs) / static_cast<double>(ticks);
  // delivered also counts loads completed in the 50 warm-up ticks, so those ticks are added to the
  // divisor.
  state.counters["loads_per_tick"] = static_cast<double>(delivered) / static_cast<double>(ticks + 50);
  // Start the next run from an empty queue.
  w.loader->Release();
  w.loader = std::make_unique<BundleResourceLoader>();
  w.loader->Init();
  for (auto& c : w.configs) w.loader->DestroyResource(w.loader->LoadResource(c));
}
// The argument becomes part of the reported name. Main looks up "BM_QueueTick/1" for the ratio;
// the run with 0 is only reported.
BENCHMARK(BM_QueueTick)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The peer: a plain FIFO of (path, callback) that loads straight from the open bundle, with the
// same per-tick batch as the queue's urgent pipe.
void BM_PlainFifoTick(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<std::shared_ptr<engine::AssetBundle>> bundles;
  for (int b = 0; b < kBundles; ++b) {
    std::shared_ptr<engine::AssetBundle> found;
    // Reuses a bundle that is already open and opens one only if none is found. Bundles are stored
    // in order of b, so the number in a name indexes this vector.
    for (auto& ob : engine::AssetBundle::GetAllLoadedAssetBundles())
      if (ob->Name() == fmt::format("b{}", b)) found = ob;
    if (!found) found = w.opener->LoadBundle(fmt::format("b{}", b));
    bundles.push_back(found);
  }
  struct Request {
    int index;
    std::shared_ptr<BundleResConfig> config;
    std::function<void(int, const engine::ObjectPtr&)> done;
  };
  std::deque<Request> fifo;
  long delivered = 0;
  // Only increments a counter, so its time is left in the total rather than subtracted.
  auto cb = [&](int, const engine::ObjectPtr&) { ++delivered; };
  int next = 0;
  auto fill = [&] {
    for (int i = 0; i < kRequests; ++i) fifo.push_back({next++, w.configs[static_cast<size_t>(i) % w.configs.size()], cb});
  };
  fill();
  double total = 0;
  long allocs = 0, ticks = 0;
  for (auto _ : state) {
    if (fifo.empty()) {
      state.PauseTiming();
      fill();
      state.ResumeTiming();
    }
    double t0 = Now();
    g_allocs = 0;
    g_counting = true;
    // Six loads per tick. 10000 is 6 * 1666 + 4, so the last tick before a refill takes four and
    // the empty check ends it.
    for (int n = 0; n < 6 && !fifo.empty(); ++n) {
      // Moved out before the pop, which destroys the front element.
      Request r = std::move(fifo.front());
      fifo.pop_front();
      int b = std::stoi(r.config->BundleNameArray[0].substr(1));
      auto asset = bundles[static_cast<size_t>(b)]->LoadAsset(r.config->AssetPath);
      r.done(r.index, asset);
    }
    g_counting = false;
    total += Now() - t0;
    allocs += g_allocs;
    ++ticks;
  }
  state.counters["us_per_tick"] = total / static_cast<double>(ticks) * 1e6;
  state.counters["allocs_per_tick"] = static_cast<double>(allocs) / static_cast<double>(ticks);
}
BENCHMARK(BM_PlainFifoTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Prints the normal console table and also keeps one time per benchmark name for the ratio in
  // main. A later run with the same name replaces the earlier value.
  struct Ratio : benchmark::ConsoleReporter {
    std::map<std::string, double> perTick;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& r : runs) {
        auto it = r.counters.find("us_per_tick_outside_callbacks");
        // The plain FIFO has no counter that excludes callbacks, so its whole tick time is used.
        if (it == r.counters.end()) it = r.counters.find("us_per_tick");
        if (it != r.counters.end()) perTick[r.benchmark_name()] = it->second;
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.perTick.find("BM_QueueTick/1");
  auto peer = reporter.perTick.find("BM_PlainFifoTick");
  // A benchmark filter can leave either run out, in which case no ratio is printed. With ours at 2
  // us and the peer at 3 us the ratio is 1.50.
  if (ours != reporter.perTick.end() && peer != reporter.perTick.end() && ours->second > 0)
    std::printf("queue tick (urgent pipe, 6 per batch) vs plain FIFO: peer/ours = %.2f (ours %.2f us, peer %.2f us)\n",
                peer->second / ours->second, ours->second, peer->second);
  benchmark::Shutdown();
  return 0;
}
