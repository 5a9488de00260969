// Spectrum magnitudes: a centred sine reads its amplitude under every window, sizes are checked,
// and a playing source's spectrum shows its tone.
#include "engine/audio/fft_magnitudes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/audio_fixture.h"

namespace {

using namespace engine;

std::vector<float> Sine(size_t n, double cyclesPerN, float amp) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = amp * static_cast<float>(std::sin(2 * M_PI * cyclesPerN * i / n));
  return v;
}

TEST(Spectrum, ACentredSineReadsItsAmplitudeUnderEveryWindow) {
  const SpectrumWindow windows[] = {SpectrumWindow::Rectangular, SpectrumWindow::Triangle, SpectrumWindow::Hamming,
                                    SpectrumWindow::Hann, SpectrumWindow::Blackman, SpectrumWindow::BlackmanHarris};
  const auto in = Sine(2048, 64, 0.5f);
  for (SpectrumWindow w : windows) {
    std::vector<float> bins(1024);
    ComputeSpectrum(in, w, bins);
    auto peak = std::max_element(bins.begin(), bins.end()) - bins.begin();
    EXPECT_EQ(peak, 64) << static_cast<int>(w);
    // The window's own asymmetry (n - 1 in its period) costs a little at the peak.
    EXPECT_NEAR(bins[64], 0.5f, 0.01f) << static_cast<int>(w);
    EXPECT_LT(bins[300], 0.01f) << static_cast<int>(w);
  }
}

TEST(Spectrum, RectangularLeaksNothingForABinCentredTone) {
  std::vector<float> bins(64);
  ComputeSpectrum(Sine(128, 5, 1.0f), SpectrumWindow::Rectangular, bins);
  for (size_t k = 0; k < bins.size(); ++k) EXPECT_NEAR(bins[k], k == 5 ? 1.0f : 0.0f, 1e-4f) << k;
  std::vector<float> dc(64);
  ComputeSpectrum(std::vector<float>(128, 0.25f), SpectrumWindow::Rectangular, dc);
  EXPECT_NEAR(dc[0], 0.25f, 1e-6f);
}

TEST(Spectrum, RefusesSizesOutsidePowersOfTwoFrom64To8192) {
  for (size_t n : {32u, 100u, 16384u}) {
    std::vector<float> bins(n), in(2 * n);
    EXPECT_THROW(ComputeSpectrum(in, SpectrumWindow::Hann, bins), std::invalid_argument) << n;
  }
  std::vector<float> bins(64), shortIn(100);
  EXPECT_THROW(ComputeSpectrum(shortIn, SpectrumWindow::Hann, bins), std::invalid_argument);
}

using SourceSpectrum = audiotest::AudioFixture;

TEST_F(SourceSpectrum, APlayingSourceShowsItsToneAndItsOutput) {
  // 1500 Hz at 48 kHz over 2048 samples lands on bin 64 of 1024.
  AudioSource* s = NewSource();
  s->SetClip(audiotest::Tone(1500, 0.6f, 48000, 48000));
  s->Play();
  AudioSource* quiet = NewSource("quiet");
  Run(0.2);
  std::vector<float> bins(1024);
  s->GetSpectrumData(bins, 0, SpectrumWindow::Hann);
  EXPECT_EQ(std::max_element(bins.begin(), bins.end()) - bins.begin(), 64);
  EXPECT_NEAR(bins[64], 0.6f, 0.02f);
  quiet->GetSpectrumData(bins, 1, SpectrumWindow::Hann);
  EXPECT_EQ(*std::max_element(bins.begin(), bins.end()), 0.0f);

  // The output history is the newest samples, oldest first, the same as the master's here.
  std::vector<float> mine(256), master(256);
  s->GetOutputData(mine, 1);
  AudioListener::GetOutputData(master, 1);
  EXPECT_EQ(mine, master);
  EXPECT_FLOAT_EQ(mine.back(), R(framesKept() - 1));
  EXPECT_FLOAT_EQ(mine.front(), R(framesKept() - 256));
  EXPECT_THROW(s->GetOutputData(mine, 2), std::invalid_argument);
}

}  // namespace
