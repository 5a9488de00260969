// Web requests: 200 MiB fetched from a local nginx in 65 536-byte ranges, 4 in flight, through the
// engine's request driver, beside the curl tool fetching the same files in one stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/support/net/nginx_server.h"
#include "bench_support.h"
#include "engine/net/WebRequest.h"

namespace {

// Both benchmarks pull the same eight generated files from one server, which TheContent() starts
// on first use and keeps until the program exits. The library times the runs for its report, while
// each iteration also reads a steady clock and keeps the smallest time in bestOurs or bestCurl.
// After the runs main turns those two globals into the closing ratio, and prints it only when both
// were set, so selecting a single benchmark leaves that line out.
constexpr int64_t kFileSize = int64_t{25} << 20;
constexpr int kFiles = 8;  // 200 MiB in all
constexpr int64_t kTotal = kFileSize * kFiles;
constexpr int64_t kChunk = 65536;
constexpr int kConcurrent = 4;

struct Content {
  Content() {
    // 2^17 words of 8 bytes make 1 MiB, so 25 writes fill a file exactly; a block that did not
    // divide kFileSize would overshoot it.
    std::vector<uint64_t> block(1 << 17);
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int f = 0; f < kFiles; ++f) {
      std::ofstream out(root / Name(f), std::ios::binary);
      for (int64_t written = 0; written < kFileSize; written += static_cast<int64_t>(block.size() * 8)) {
        for (auto& v : block) {
          // The xorshift state carries over between blocks and files, so each run writes the same
          // bytes; a zero seed would stay zero for good.
          x ^= x << 13;
          x ^= x >> 7;
          x ^= x << 17;
          v = x;
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
      }
    }
    nginx = std::make_unique<testing_support::net::NginxServer>(
        testing_support::net::NginxServer::Options{root, {}, {}, {}});
  }
  ~Content() { nginx.reset(); }  // the server goes before its folder
  static std::string Name(int f) { return "file" + std::to_string(f) + ".bin"; }
  std::string Url(int f) const { return nginx->url() + "/" + Name(f); }

  bench::ScratchDir scratch{"pethost-bench-net"};
  // Initialised from scratch, so it must stay declared after it.
  std::filesystem::path root = scratch.dir;
  std::unique_ptr<testing_support::net::NginxServer> nginx;
};

Content& TheContent() {
  static Content content;
  return content;
}

double bestOurs = 0, bestCurl = 0;  // seconds per 200 MiB

// The download loop of the update, without frame pacing: keep kConcurrent ranges queued.
int64_t FetchInRanges(engine::WebRequestDriver& driver, const Content& c) {
  struct Chunk {
    int file;
    int64_t offset;
  };
  std::deque<Chunk> todo;
  // 25 MiB in 64 KiB steps gives 400 ranges a file, 3200 in all.
  for (int f = 0; f < kFiles; ++f)
    for (int64_t off = 0; off < kFileSize; off += kChunk) todo.push_back({f, off});
  std::vector<engine::WebRequestPtr> running;
  int64_t received = 0;
  while (!todo.empty() || !running.empty()) {
    while (static_cast<int>(running.size()) < kConcurrent && !todo.empty()) {
      const Chunk ch = todo.front();
      todo.pop_front();
      auto r = engine::WebRequest::Get(c.Url(ch.file));
      const int64_t len = std::min(kChunk, kFileSize - ch.offset);
      // Both ends of an HTTP range are inclusive, hence the -1: the first chunk asks for
      // bytes=0-65535.
      r->SetRequestHeader("Range", "bytes=" + std::to_string(ch.offset) + "-" + std::to_string(ch.offset + len - 1));
      r->Send(driver);
      running.push_back(std::move(r));
    }
    driver.Poll();
    // Finished requests move to the tail, where they are checked, counted and erased together.
    const auto done = std::partition(running.begin(), running.end(), [](const auto& r) { return !r->IsDone(); });
    if (done == running.end()) {
      // Waits only when nothing has finished; otherwise the loop goes straight back to refill the
      // free slots.
      driver.Wait(10);
      continue;
    }
    for (auto it = done; it != running.end(); ++it) {
      // A plain 200 would mean the Range header was ignored and the whole file sent, so only 206
      // counts as success.
      if ((*it)->IsNetworkError() || (*it)->ResponseCode() != 206)
        throw std::runtime_error("range request failed: " + (*it)->Error());
      received += (*it)->DownloadedBytes();
    }
    running.erase(done, running.end());
  }
  return received;
}

void BM_EngineRanges4InFlight(benchmark::State& state) {
  const Content& c = TheContent();
  engine::WebRequestDriver driver;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t got = FetchInRanges(driver, c);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (got != kTotal) state.SkipWithError("short download");
    // Zero means no run has been recorded yet.
    if (bestOurs == 0 || s < bestOurs) bestOurs = s;
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_CurlToolOneStream(benchmark::State& state) {
  const Content& c = TheContent();
  std::vector<std::string> argv = {"curl", "--silent", "--fail"};
  for (int f = 0; f < kFiles; ++f) {
    argv.push_back(c.Url(f));
    // Each URL needs its own -o, or its body would go to standard output.
    argv.push_back("-o");
    argv.push_back("/dev/null");
  }
  for (auto _ : state) {
    // The clock spans the whole RunProgram call, so the tool's start-up counts towards its time.
    const auto t0 = std::chrono::steady_clock::now();
    if (testing_support::net::RunProgram(argv) != 0) state.SkipWithError("curl failed (is the curl tool installed?)");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (bestCurl == 0 || s < bestCurl) bestCurl = s;
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

BENCHMARK(BM_EngineRanges4InFlight)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlToolOneStream)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (bestOurs > 0 && bestCurl > 0) {
    const double mib = static_cast<double>(kTotal) / (1 << 20);
    // The ratio is curl's time over ours: 0.5 s against 0.4 s prints 400 and 500 MiB/s and 0.80x.
    std::printf("\n200 MiB best runs: engine ranges %.0f MiB/s, curl one stream %.0f MiB/s; ratio %.2fx (goal >= 0.80x)\n",
                mib / bestOurs, mib / bestCurl, bestCurl / bestOurs);
  }
  benchmark::Shutdown();
  return 0;
}
