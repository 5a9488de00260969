// The content update beside its peers: a download driven by the 60 fps game loop against the
// same ranges fetched unpaced (no frames, no files), the paced file-hash routine against md5sum,
// and UnZipDirectory against Info-ZIP `unzip -P`. Counters print the ratios.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <deque>
#include <memory>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/net/nginx_server.h"
#include "engine/core/engine.h"
#include "update/FileList.h"
#include "update/FileUtility.h"
#include "update/LocalFileSystem.h"
#include "update/MyHttp.h"
#include "update/UnZip.h"
#include "update/UpdateInfo.h"
#include "update/UpdateManager.h"
#include "update/Util.h"

namespace fs = std::filesystem;
using namespace BundleSolutionSDK;
using Clock = std::chrono::steady_clock;

namespace {

bench::ScratchDir& TheScratch() {
  static bench::ScratchDir s("pethost-bench-update");
  return s;
}


std::string RandomBytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t x = rng();
    std::memcpy(s.data() + i, &x, 8);
  }
  return s;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int64_t MiBSetting(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoll(v) : fallback;
}

class Listener : public EventListener {
 public:
  bool ended = false;
  Clock::time_point begin, end;
  void OnEvent(EventId id) override {
    if (id == EventId::TransferBegin) begin = Clock::now();
    if (id == EventId::TransferEnd) end = Clock::now();
    if (id == EventId::DownloadFinished || id == EventId::DownloadFailed || id == EventId::DownloadUptodate) ended = true;
  }
};

struct DownloadContent {
  std::vector<BundleSolution::FileItem> items;
  std::unique_ptr<testing_support::net::NginxServer> nginx;
};

// 200 MiB (PETHOST_BENCH_DOWNLOAD_MIB) in 4 MiB files, served by nginx.
DownloadContent& TheDownload() {
  static DownloadContent c = [] {
    DownloadContent d;
    const int64_t mib = MiBSetting("PETHOST_BENCH_DOWNLOAD_MIB", 200);
    const fs::path www = TheScratch().dir / "www";
    fs::create_directories(www);
    for (int64_t i = 0; i < mib / 4; ++i) {
      const std::string name = "chunk" + std::to_string(i) + ".bundle";
      const std::string bytes = RandomBytes(4 << 20, static_cast<uint64_t>(i));
      std::ofstream(www / name, std::ios::binary) << bytes;
      d.items.emplace_back(name, static_cast<int64_t>(bytes.size()), "");
      engine::StreamPtr in = engine::OpenFile((www / name).string(), engine::FileMode::Open, engine::FileAccess::Read);
      d.items.back().hash = BundleSolution::Util::HashToString(Utility::Md5(*in));
    }
    std::ofstream(www / "_list", std::ios::binary) << BundleSolution::FileList::ToText(d.items);
    d.nginx = std::make_unique<testing_support::net::NginxServer>(testing_support::net::NginxServer::Options{www, {}, {}, {}});
    return d;
  }();
  return c;
}

constexpr int kConcurrent = 4;

// The peer: the same 65536-byte ranges, 4 in flight, on one driver, as fast as the loopback
// goes: no frames, no files, no hashing. Seconds for all of them.
double UnpacedRanges(const DownloadContent& c) {
  engine::WebRequestDriver driver;
  struct Chunk {
    size_t file;
    int64_t offset;
  };
  std::deque<Chunk> todo;
  for (size_t f = 0; f < c.items.size(); ++f)
    for (int64_t off = 0; off < c.items[f].size; off += 65536) todo.push_back({f, off});
  std::vector<engine::WebRequestPtr> running;
  const auto t0 = Clock::now();
  while (!todo.empty() || !running.empty()) {
    while (static_cast<int>(running.size()) < kConcurrent && !todo.empty()) {
      const Chunk ch = todo.front();
      todo.pop_front();
      auto r = engine::WebRequest::Get(c.nginx->url() + "/" + c.items[ch.file].name);
      const int64_t len = std::min<int64_t>(65536, c.items[ch.file].size - ch.offset);
      r->SetRequestHeader("Range", "bytes=" + std::to_string(ch.offset) + "-" + std::to_string(ch.offset + len - 1));
      r->Send(driver);
      running.push_back(std::move(r));
    }
    driver.Poll();
    const auto done = std::partition(running.begin(), running.end(), [](const auto& r) { return !r->IsDone(); });
    if (done == running.end()) {
      driver.Wait(10);
      continue;
    }
    for (auto it = done; it != running.end(); ++it)
      if ((*it)->ResponseCode() != 206) throw std::runtime_error("range request failed: " + (*it)->Error());
    running.erase(done, running.end());
  }
  return Seconds(Clock::now() - t0);
}

// Ours: the update manager's download phase with 4 requests in flight while the engine paces 60
// frames per second; the ranges are fetched, written to staging files and hashed between frames.
// Each iteration first runs the unpaced peer, so both see the same load on a shared machine; the
// ratio is the median of the iterations' ratios.
void GameLoopDownload(benchmark::State& state) {
  DownloadContent& c = TheDownload();
  std::vector<double> ratios;
  double worstOverall = 0;
  int slowOverall = 0;
  for (auto _ : state) {
    const double unpaced = UnpacedRanges(c);
    const fs::path data = TheScratch().dir / "data";
    fs::remove_all(data);
    engine::WebRequestDriver driver;
    engine::Engine engine;
    engine.SetActiveScene(engine.CreateScene("bench"));
    engine.time().targetFrameRate = 60;
    engine::PollWebRequestsEachFrame(engine, driver);
    auto host = engine::SceneObject::Create("updater");
    auto listener = std::make_shared<Listener>();
    auto* manager = UpdateManager::Create(host.get(), std::make_shared<LocalFileSystem>("", data.string()),
                                          std::make_shared<MyHttp>(&driver, false), listener);
    manager->concurrent = kConcurrent;
    manager->StartDownloadUpdate(c.nginx->url());
    // Paced here rather than by TickPaced so the frame's own work is measured apart from the
    // wait for its slot: a frame's cost is the time its Tick takes.
    double worst = 0, worstInterval = 0;
    int slow = 0, frames = 0;
    Clock::time_point allBytes;  // the frame that counted the last range
    const auto start = Clock::now();
    auto lastStart = start;
    for (int64_t n = 1; !listener->ended; ++n) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / 60));
      const auto t0 = Clock::now();
      engine.Tick();
      const double ms = Seconds(Clock::now() - t0) * 1000;
      const double interval = Seconds(t0 - lastStart) * 1000;
      lastStart = t0;
      if (manager->downloadSize > 0 && manager->bytesDownloaded == manager->downloadSize &&
          !allBytes.time_since_epoch().count())
        allBytes = Clock::now();
      if (listener->begin.time_since_epoch().count() && !listener->end.time_since_epoch().count()) {
        worst = std::max(worst, ms);
        worstInterval = std::max(worstInterval, interval);
        slow += ms > 20;
        ++frames;
      }
    }
    const double seconds = Seconds(listener->end - listener->begin);
    const double rate = static_cast<double>(manager->bytesTransferred) / seconds;
    state.SetIterationTime(seconds);
    const double peer = static_cast<double>(manager->bytesTransferred) / unpaced;
    ratios.push_back(rate / peer);
    worstOverall = std::max(worstOverall, worst);
    slowOverall += slow;
    state.counters["MiB_per_s"] = rate / 1048576.0;
    state.counters["unpaced_MiB_per_s"] = peer / 1048576.0;
    state.counters["worst_interval_ms"] = worstInterval;
    state.counters["frames"] = frames;
    // Of the transfer's time, how much goes to syncing the staging files after the last byte.
    state.counters["sync_ms"] = std::max(0.0, Seconds(listener->end - allBytes) * 1000);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_to_unpaced_median"] = ratios[ratios.size() / 2];
  state.counters["worst_frame_ms"] = worstOverall;
  state.counters["frames_over_20ms"] = slowOverall;
  std::printf("download 200 MiB in the 60 fps loop / unpaced, median of %zu: %.2f (goal >= 0.5); worst frame %.1f ms, "
              "%d over 20 ms\n",
              ratios.size(), ratios[ratios.size() / 2], worstOverall, slowOverall);
}

// The paced hash routine of the update manager, frames back to back, beside md5sum.
void FileHash(benchmark::State& state) {
  const fs::path root = TheScratch().dir / "hash";
  const int64_t mib = MiBSetting("PETHOST_BENCH_HASH_MIB", 256);
  auto fs_ = std::make_shared<LocalFileSystem>("", root.string());
  const fs::path file = root / "download" / "big";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string chunk = RandomBytes(1 << 20, 7);
    for (int64_t i = 0; i < mib; ++i) out << chunk;
  }
  const std::string cmd = "md5sum '" + file.string() + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) state.SkipWithError("md5sum failed");  // also warms the page cache
  double ours = 0, peer = 0;
  for (auto _ : state) {
    engine::Engine engine;
    engine.SetActiveScene(engine.CreateScene("bench"));
    auto host = engine::SceneObject::Create("hasher");
    auto* manager = UpdateManager::Create(host.get(), fs_, nullptr, {});
    OutPara<std::optional<std::string>> hash;
    auto start = Clock::now();
    engine::RoutineHandle h = manager->StartRoutine(manager->GetFileHashString({Location::Download, "big"}, hash));
    while (h.IsRunning()) engine.Tick();
    ours += Seconds(Clock::now() - start);
    if (!hash.para) state.SkipWithError("no hash");
    start = Clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("md5sum failed");
    peer += Seconds(Clock::now() - start);
    state.SetIterationTime(Seconds(Clock::now() - start));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_MiB_per_s"] = static_cast<double>(mib) * n / ours;
  state.counters["md5sum_MiB_per_s"] = static_cast<double>(mib) * n / peer;
  state.counters["ratio_ours_to_md5sum"] = peer / ours;
}

// 1 000 scripts of 1-6 KiB in a zip -P archive.
void UnZip(benchmark::State& state) {
  const fs::path root = TheScratch().dir / "unzip";
  const fs::path src = root / "src";
  const std::string password = "k7Pq9wLm";
  std::mt19937 rng(3);
  for (int i = 0; i < 1000; ++i) {
    const fs::path p = src / ("Logic/Module" + std::to_string(i / 50)) / ("Script" + std::to_string(i) + ".lua");
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    const int lines = std::uniform_int_distribution<int>(20, 120)(rng);
    for (int l = 0; l < lines; ++l)
      out << "local value" << l << " = Game.Call(\"Script" << i << "\", " << rng() % 100000 << ") -- line " << l << "\n";
  }
  const std::string zip = (root / "zov.zip").string();
  const std::string make = "cd '" + src.string() + "' && zip -q -r -X -P '" + password + "' '" + zip + "' Logic";
  if (std::system(make.c_str()) != 0) state.SkipWithError("zip failed");
  const fs::path ourOut = root / "ours", peerOut = root / "peer";
  const std::string unzip = "unzip -q -o -P '" + password + "' '" + zip + "' -d '" + peerOut.string() + "'";
  double ours = 0, peer = 0;
  for (auto _ : state) {
    fs::remove_all(ourOut);
    fs::remove_all(peerOut);
    auto start = Clock::now();
    UnZipDirectory(zip, ourOut.string(), password);
    const auto mine = Clock::now() - start;
    ours += Seconds(mine);
    start = Clock::now();
    if (std::system(unzip.c_str()) != 0) state.SkipWithError("unzip failed");
    peer += Seconds(Clock::now() - start);
    state.SetIterationTime(Seconds(mine));
  }
  state.counters["ours_ms"] = ours * 1000 / static_cast<double>(state.iterations());
  state.counters["unzip_ms"] = peer * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio_unzip_to_ours"] = peer / ours;
}

// The apply phase over 200 MiB staged in 50 files, each replacing an old version, frames back to
// back; the peer is `cp` of the same staged files (then synced), the copy that apply made before
// it renamed.
void ApplyPhase(benchmark::State& state) {
  const int64_t mib = MiBSetting("PETHOST_BENCH_APPLY_MIB", 200);
  const int files = 50;
  const size_t each = static_cast<size_t>(mib) * 1048576 / files;
  const fs::path root = TheScratch().dir / "apply";
  const std::string block = RandomBytes(each, 11);
  double ours = 0, peer = 0, worstFrame = 0;
  for (auto _ : state) {
    fs::remove_all(root);
    auto fileSystem = std::make_shared<LocalFileSystem>("", (root / "data").string());
    std::vector<BundleSolution::FileItem> items;
    fs::create_directories(root / "peer");
    for (int i = 0; i < files; ++i) {
      std::string bytes = block;
      std::memcpy(bytes.data(), &i, sizeof i);  // each file differs
      const std::string name = "f" + std::to_string(i) + ".bundle";
      std::ofstream(root / "data/update" / (name + ".update"), std::ios::binary) << bytes;
      std::ofstream(root / "data/download" / name, std::ios::binary) << "old";
      items.emplace_back(name, static_cast<int64_t>(bytes.size()), BundleSolution::Util::HashToString(
          [&] { engine::MemoryStream m(std::vector<uint8_t>(bytes.begin(), bytes.end())); return Utility::Md5(m); }()));
    }
    UpdateInfo record;
    record.SetRemoteList(items);
    record.SetDownloadList(items);
    UpdateInfo::Save(*fileSystem, UpdateManager::infoFileLocator_, record);
    // The download phase leaves its staged files synced.
    const std::string syncStaged = "sync '" + (root / "data/update").string() + "'/* '" + (root / "data/download").string() + "'";
    if (std::system(syncStaged.c_str()) != 0) state.SkipWithError("sync failed");
    // The peer copies the same staged files while they are still in place.
    // Synced file by file, as the copying apply did; renames need no data flush.
    const std::string cp = "cp -f '" + (root / "data/update").string() + "'/*.update '" + (root / "peer").string() +
                           "'/ && sync '" + (root / "peer").string() + "'/*";
    auto start = Clock::now();
    if (std::system(cp.c_str()) != 0) state.SkipWithError("cp failed");
    peer += Seconds(Clock::now() - start);

    engine::Engine engine;
    engine.SetActiveScene(engine.CreateScene("bench"));
    auto host = engine::SceneObject::Create("applier");
    auto listener = std::make_shared<Listener>();
    auto* manager = UpdateManager::Create(host.get(), fileSystem, nullptr, listener);
    start = Clock::now();
    manager->StartApplyUpdate();
    while (manager->IsBusy()) {
      const auto frame = Clock::now();
      engine.Tick();
      worstFrame = std::max(worstFrame, Seconds(Clock::now() - frame));
    }
    const double mine = Seconds(Clock::now() - start);
    ours += mine;
    if (!fs::exists(root / "data/download/_list")) state.SkipWithError("the apply did not finish");
    state.SetIterationTime(mine);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours * 1000 / n;
  state.counters["cp_ms"] = peer * 1000 / n;
  state.counters["worst_frame_ms"] = worstFrame * 1000;
  state.counters["ratio_cp_to_ours"] = peer / ours;
}

}  // namespace

BENCHMARK(ApplyPhase)->Name("apply_200MiB/ours_vs_cp")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GameLoopDownload)->Name("download_200MiB_60fps/ours_vs_unpaced")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FileHash)->Name("file_hash_256MiB/ours_vs_md5sum")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(UnZip)->Name("unzip_1000_scripts/ours_vs_unzip")->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
