// Audio beside its peers, in one run:
// - mixing 64 looping stereo voices at 48 kHz in blocks of 1024 frames, against summing the same
//   buffers with SDL_MixAudioFormat; also how many times faster than real time the mix runs;
// - writing and reading back 60 s of a voice recording as WAV (16-bit PCM, through a file),
//   against libsndfile;
// - a 1024-bin spectrum (Hann window, magnitudes) against calling FFTW directly with the same plan.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/fft_magnitudes.h"
#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "media/WavCodec.h"

namespace {

// These sizes tie the two mix benchmarks together: one block is 1024 / 48000 s, about 21.3 ms of
// sound, and a clip is 96000 frames, or two seconds, so a voice passes its end after about 94
// blocks.
constexpr int kRate = 48000;
constexpr int kVoices = 64;
constexpr int kBlock = 1024;
constexpr int kClipFrames = kRate * 2;

std::vector<float> VoiceData(int v) {
  std::vector<float> d(static_cast<size_t>(kClipFrames) * 2);
  for (int i = 0; i < kClipFrames; ++i) {
    float s = 0.01f * std::sin(static_cast<float>(i) * 0.001f * static_cast<float>(v + 1));
    d[static_cast<size_t>(i) * 2] = s;
    d[static_cast<size_t>(i) * 2 + 1] = -s;
  }
  return d;
}

void BM_Mix64_ours(benchmark::State& state) {
  // The audio system is a single shared instance, so it is configured and reset here before any
  // voice is added, whatever ran earlier in the process.
  engine::AudioSystem& sys = engine::AudioSystem::Instance();
  sys.Configure(kRate, 2);
  sys.Reset();
  engine::Engine eng{std::make_shared<engine::VirtualClock>()};
  // Holds the scene objects for the whole run; the component pointers in the loop below are raw
  // and are not kept.
  std::vector<engine::SceneObjectPtr> objs;
  for (int v = 0; v < kVoices; ++v) {
    objs.push_back(engine::SceneObject::Create("v"));
    auto* s = objs.back()->AddComponent<engine::AudioSource>();
    s->SetClip(std::make_shared<engine::AudioClip>("v", 2, kRate, VoiceData(v)));
    // Without looping the voices would run out after two seconds of mixed sound, and later
    // iterations would time an emptier mix.
    s->SetLoop(true);
    s->Play();
  }
  std::vector<float> out(kBlock * 2);
  sys.Mix(out);  // past the start ramps
  for (auto _ : state) {
    sys.Mix(out);
    benchmark::DoNotOptimize(out.data());
  }
  // Each iteration yields 1024 / 48000 s of sound, and kIsRate divides the total by the elapsed
  // time. For example, 1000 iterations make 21.3 s of sound; done in 0.1 s they report about 213.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kBlock) / kRate * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Mix64_peer(benchmark::State& state) {
  std::vector<std::vector<float>> voices;
  for (int v = 0; v < kVoices; ++v) voices.push_back(VoiceData(v));
  std::vector<float> out(kBlock * 2);
  size_t pos = 0;
  for (auto _ : state) {
    // SDL_MixAudioFormat adds into its destination, so the block has to start from silence each
    // time.
    std::fill(out.begin(), out.end(), 0.0f);
    // The length is in bytes, not frames: 1024 frames * 2 channels * 4 bytes = 8192. The offset
    // pos counts frames, hence the factor 2 into the interleaved data.
    for (auto& v : voices)
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(v.data() + pos * 2),
                         AUDIO_F32SYS, kBlock * 2 * sizeof(float), SDL_MIX_MAXVOLUME);
    // Wrapping at 96000 - 1024 = 94976 keeps pos + kBlock inside the clip, so no read runs past
    // the end. From 94208 the next position is 95232 % 94976 = 256, so later laps start at other
    // offsets.
    pos = (pos + kBlock) % (kClipFrames - kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kBlock) / kRate * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// 60 s of mono voice at 44.1 kHz.
const std::vector<float>& Recording() {
  // Built once, on the first call, and then shared by both WAV benchmarks, which therefore encode
  // identical samples. Both call it before their timed loops.
  static std::vector<float> v = [] {
    std::vector<float> d(44100 * 60);
    for (size_t i = 0; i < d.size(); ++i) d[i] = 0.4f * std::sin(static_cast<float>(i) * 0.03f);
    return d;
  }();
  return v;
}

void BM_Wav60s_ours(benchmark::State& state) {
  bench::ScratchDir dir;
  const std::string path = (dir.dir / "ours.wav").string();
  // This is a local copy of the profile, so the changed data path takes effect only through Set,
  // which has to come before the first Save.
  auto profile = engine::Platform::Current();
  profile.persistentDataPath = dir.dir.string();
  engine::Platform::Set(profile);
  engine::AudioClip clip("rec", 1, 44100, Recording());
  for (auto _ : state) {
    WavCodec::Save(clip, path);
    auto decoded = WavCodec::Load(path);
    benchmark::DoNotOptimize(decoded->Data().data());
  }
}

void BM_Wav60s_peer(benchmark::State& state) {
  bench::ScratchDir dir;
  const std::string path = (dir.dir / "peer.wav").string();
  const auto& rec = Recording();
  std::vector<float> back(rec.size());
  for (auto _ : state) {
    // When writing, libsndfile takes the rate, channels and format from this struct, so it is
    // filled anew for every file.
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* w = sf_open(path.c_str(), SFM_WRITE, &info);
    // The count is in samples, not frames; the two agree here only because the recording is mono.
    sf_write_float(w, rec.data(), static_cast<sf_count_t>(rec.size()));
    // Closing completes the header and writes out buffered data, so it must come before the file
    // is opened for reading.
    sf_close(w);
    // Zeroed because libsndfile expects format 0 when it is to detect the type from the file
    // itself.
    SF_INFO rinfo{};
    SNDFILE* r = sf_open(path.c_str(), SFM_READ, &rinfo);
    sf_read_float(r, back.data(), static_cast<sf_count_t>(back.size()));
    sf_close(r);
    benchmark::DoNotOptimize(back.data());
  }
}

std::vector<float> SpectrumInput() {
  // A real transform of 2048 samples gives 1025 bins, from which the benchmarks take 1024. The
  // sine's 0.2 radians per sample puts its peak near bin 0.2 * 2048 / 2π, about 65.
  std::vector<float> in(2048);
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(static_cast<float>(i) * 0.2f) * 0.5f;
  return in;
}

void BM_Spectrum1024_ours(benchmark::State& state) {
  auto in = SpectrumInput();
  std::vector<float> bins(1024);
  for (auto _ : state) {
    engine::ComputeSpectrum(in, engine::SpectrumWindow::Hann, bins);
    benchmark::DoNotOptimize(bins.data());
  }
}

void BM_Spectrum1024_peer(benchmark::State& state) {
  auto in = SpectrumInput();
  const size_t n = in.size();
  float* buf = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  // The plan is bound to buf and out, so every execution reads and writes exactly these arrays.
  // They must outlive the plan.
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), buf, out, FFTW_ESTIMATE);
  std::vector<float> window(n), bins(1024);
  float sum = 0;
  // Fills the window and adds up its values in one pass; the sum is needed for the scale below.
  for (size_t i = 0; i < n; ++i) sum += window[i] = engine::WindowValue(engine::SpectrumWindow::Hann, i, n);
  // Undoes the window's gain and the split of a real sine between positive and negative
  // frequencies. A sine of amplitude 0.5 centred on a bin has magnitude 0.5 * sum / 2, which this
  // scale turns back into 0.5.
  const float scale = 2.0f / sum;
  for (auto _ : state) {
    // Windowing stays inside the timed loop because it is part of the work being compared; only
    // the window table and the plan are prepared beforehand.
    for (size_t i = 0; i < n; ++i) buf[i] = in[i] * window[i];
    fftwf_execute(plan);
    for (size_t k = 0; k < bins.size(); ++k) bins[k] = std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]) * scale;
    benchmark::DoNotOptimize(bins.data());
  }
  // The plan goes before the arrays it refers to, and memory from fftwf_alloc_* has to be returned
  // with fftwf_free.
  fftwf_destroy_plan(plan);
  fftwf_free(buf);
  fftwf_free(out);
}

BENCHMARK(BM_Mix64_ours)->Name("mix64/ours")->UseRealTime();
BENCHMARK(BM_Mix64_peer)->Name("mix64/peer")->UseRealTime();
BENCHMARK(BM_Wav60s_ours)->Name("wav60s/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wav60s_peer)->Name("wav60s/peer")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spectrum1024_ours)->Name("spectrum1024/ours")->UseRealTime();
BENCHMARK(BM_Spectrum1024_peer)->Name("spectrum1024/peer")->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
