#include "engine/audio/fft_magnitudes.h"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace engine {

namespace {

// FFTW's planner is not thread-safe; executing a plan on new arrays is. Plans are made once per
// size with FFTW_ESTIMATE, which picks the same algorithm on every machine, so results repeat.
struct Plan {
  fftwf_plan plan = nullptr;
  size_t n = 0;
  ~Plan() {
    if (plan) fftwf_destroy_plan(plan);
  }
};

// Destroyed after the plans (it is made first), so FFTW's own tables go with them.
struct PlannerCleanup {
  ~PlannerCleanup() { fftwf_cleanup(); }
};

std::mutex& PlannerLock() {
  static std::mutex m;
  return m;
}

const Plan& PlanFor(size_t n) {
  static PlannerCleanup cleanup;
  static std::map<size_t, std::unique_ptr<Plan>> plans;
  std::lock_guard<std::mutex> g(PlannerLock());
  auto& p = plans[n];
  if (!p) {
    p = std::make_unique<Plan>();
    p->n = n;
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    p->plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
  }
  return *p;
}

// Per-thread work arrays (FFTW-aligned, as the plan was made for) and window tables.
struct Work {
  size_t n = 0;
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  std::map<int, std::vector<float>> windows;  // by window type, for size n
  std::map<int, float> sums;
  ~Work() {
    fftwf_free(in);
    fftwf_free(out);
  }
  void Resize(size_t size) {
    if (size == n) return;
    fftwf_free(in);
    fftwf_free(out);
    n = size;
    in = fftwf_alloc_real(n);
    out = fftwf_alloc_complex(n / 2 + 1);
    windows.clear();
    sums.clear();
  }
};

Work& WorkFor(size_t n) {
  thread_local std::map<size_t, Work> work;
  Work& w = work[n];
  w.Resize(n);
  return w;
}

}  // namespace

bool ValidSpectrumSize(size_t bins) { return bins >= 64 && bins <= 8192 && (bins & (bins - 1)) == 0; }

float WindowValue(SpectrumWindow w, size_t i, size_t n) {
  const double x = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
  const double c1 = std::cos(2 * M_PI * x), c2 = std::cos(4 * M_PI * x), c3 = std::cos(6 * M_PI * x);
  switch (w) {
    case SpectrumWindow::Rectangular: return 1.0f;
    case SpectrumWindow::Triangle: return static_cast<float>(1.0 - std::abs(2.0 * x - 1.0));
    case SpectrumWindow::Hamming: return static_cast<float>(0.54 - 0.46 * c1);
    case SpectrumWindow::Hann: return static_cast<float>(0.5 - 0.5 * c1);
    case SpectrumWindow::Blackman: return static_cast<float>(0.42 - 0.5 * c1 + 0.08 * c2);
    case SpectrumWindow::BlackmanHarris: return static_cast<float>(0.35875 - 0.48829 * c1 + 0.14128 * c2 - 0.01168 * c3);
  }
  return 1.0f;
}

void ComputeSpectrum(std::span<const float> samples, SpectrumWindow window, std::span<float> out) {
  if (!ValidSpectrumSize(out.size()))
    throw std::invalid_argument("spectrum size must be a power of two from 64 to 8192");
  const size_t n = out.size() * 2;
  if (samples.size() != n) throw std::invalid_argument("spectrum needs twice as many samples as bins");
  // The last size and window asked for on this thread skip the look-ups (a source's spectrum
  // is asked for every frame with the same ones).
  thread_local struct {
    size_t n = 0;
    SpectrumWindow window{};
    const Plan* plan = nullptr;
    Work* work = nullptr;
    const float* table = nullptr;
    float sum = 0;
  } last;
  if (last.n != n || last.window != window) {
    last.plan = &PlanFor(n);
    last.work = &WorkFor(n);
    auto& t = last.work->windows[static_cast<int>(window)];
    if (t.empty()) {
      t.resize(n);
      double total = 0;
      for (size_t i = 0; i < n; ++i) total += t[i] = WindowValue(window, i, n);
      last.work->sums[static_cast<int>(window)] = static_cast<float>(total);
    }
    last.table = t.data();
    last.sum = last.work->sums[static_cast<int>(window)];
    last.n = n;
    last.window = window;
  }
  const Plan& plan = *last.plan;
  Work& w = *last.work;
  const float* table = last.table;
  const float sum = last.sum;
  if (window == SpectrumWindow::Rectangular) {
    std::copy(samples.begin(), samples.end(), w.in);
  } else {
    for (size_t i = 0; i < n; ++i) w.in[i] = samples[i] * table[i];
  }
  fftwf_execute_dft_r2c(plan.plan, w.in, w.out);
  // Amplitude scale: a sine of amplitude A on a bin gives |X| = A × sum / 2.
  const float scale = 2.0f / sum;
  for (size_t k = 0; k < out.size(); ++k) {
    const float re = w.out[k][0], im = w.out[k][1];
    out[k] = std::sqrt(re * re + im * im) * scale;
  }
  out[0] *= 0.5f;  // the constant part has no mirror image
}

}  // namespace engine
