// The line chart's rasteriser (steps, half-even rounding, index clamp, PixelInfo list, then
// painting the list) beside a plain integer Bresenham loop that paints the same segments straight
// into the pixel array. Both draw a 60-point growth curve on a 500 x 500 texture as the immediate
// mode does: each segment and its copies shifted by +2, +1 and -1 rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.h"
#include "visuals/lines/Draw2DUILine.h"

namespace {

constexpr int kW = 500, kH = 500;
constexpr engine::Color32 kBlue{0, 0, 255, 255};
constexpr int kShifts[] = {0, 2, 1, -1};

std::vector<engine::Vector2> Curve() {
  std::mt19937 rng(7);
  std::vector<engine::Vector2> pts;
  float y = 40;
  for (int i = 0; i < 60; ++i) {
    y = std::clamp(y + static_cast<float>(rng() % 21) - 6.0f, 5.0f, 490.0f);
    pts.push_back({5.0f + 8.2f * static_cast<float>(i), y});
  }
  return pts;
}

void Bresenham(int x0, int y0, int x1, int y1, std::vector<engine::Color32>& px) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (x0 >= 0 && x0 < kW && y0 >= 0 && y0 < kH) px[static_cast<size_t>(y0) * kW + static_cast<size_t>(x0)] = kBlue;
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

size_t OursOnce(const std::vector<engine::Vector2>& pts, std::vector<PixelInfo>& list, std::vector<engine::Color32>& px) {
  list.clear();
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    for (int s : kShifts) {
      engine::Vector2 d{0, static_cast<float>(s)};
      AppendLinePixels(pts[i] + d, pts[i + 1] + d, kBlue, kW, kH, list);
    }
  for (const PixelInfo& p : list) px[static_cast<size_t>(p.index)] = p.color;
  return list.size();
}

size_t PeerOnce(const std::vector<engine::Vector2>& pts, std::vector<engine::Color32>& px) {
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    for (int s : kShifts)
      Bresenham(static_cast<int>(pts[i].x), static_cast<int>(pts[i].y) + s, static_cast<int>(pts[i + 1].x),
                static_cast<int>(pts[i + 1].y) + s, px);
  return pts.size();
}

void BM_LinesOurs(benchmark::State& state) {
  auto pts = Curve();
  std::vector<PixelInfo> list;
  std::vector<engine::Color32> px(static_cast<size_t>(kW) * kH);
  size_t n = 0;
  for (auto _ : state) {
    n = OursOnce(pts, list, px);
    benchmark::DoNotOptimize(px.data());
  }
  state.counters["pixels"] = static_cast<double>(n);
}

void BM_LinesPeer(benchmark::State& state) {
  auto pts = Curve();
  std::vector<engine::Color32> px(static_cast<size_t>(kW) * kH);
  for (auto _ : state) {
    PeerOnce(pts, px);
    benchmark::DoNotOptimize(px.data());
  }
}

BENCHMARK(BM_LinesOurs)->Name("curve/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinesPeer)->Name("curve/peer")->Unit(benchmark::kMicrosecond);

// Long segments, where the per-pixel step dominates over each segment's set-up: a zig-zag of
// eight full-width sloped lines.
std::vector<engine::Vector2> ZigZag() {
  std::vector<engine::Vector2> pts;
  for (int i = 0; i <= 8; ++i) pts.push_back({i % 2 ? 495.0f : 4.0f, 10.0f + 59.5f * static_cast<float>(i)});
  return pts;
}

void BM_LongOurs(benchmark::State& state) {
  auto pts = ZigZag();
  std::vector<PixelInfo> list;
  std::vector<engine::Color32> px(static_cast<size_t>(kW) * kH);
  for (auto _ : state) {
    OursOnce(pts, list, px);
    benchmark::DoNotOptimize(px.data());
  }
  state.counters["pixels"] = static_cast<double>(list.size());
}

void BM_LongPeer(benchmark::State& state) {
  auto pts = ZigZag();
  std::vector<engine::Color32> px(static_cast<size_t>(kW) * kH);
  for (auto _ : state) {
    PeerOnce(pts, px);
    benchmark::DoNotOptimize(px.data());
  }
}

BENCHMARK(BM_LongOurs)->Name("long/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongPeer)->Name("long/peer")->Unit(benchmark::kMicrosecond);

// Both must cover nearly the same pixels: the rules differ only in rounding and in leaving out
// each segment's end pixel.
bool Agree() {
  auto pts = Curve();
  std::vector<PixelInfo> list;
  std::vector<engine::Color32> a(static_cast<size_t>(kW) * kH), b(a.size());
  OursOnce(pts, list, a);
  PeerOnce(pts, b);
  size_t ours = 0, peer = 0, both = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ours += a[i] == kBlue;
    peer += b[i] == kBlue;
    both += a[i] == kBlue && b[i] == kBlue;
  }
  std::printf("painted: ours %zu, peer %zu, in both %zu\n", ours, peer, both);
  return ours > 0 && both * 10 >= peer * 8;
}

}  // namespace

int main(int argc, char** argv) {
  if (!Agree()) {
    std::fprintf(stderr, "the two rasterisers disagree on the curve\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
