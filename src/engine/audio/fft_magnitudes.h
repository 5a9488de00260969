// Magnitude spectra through FFTW: one cached plan per size, executed on caller-owned arrays.
#pragma once

#include <span>

#include "engine/audio/audio_system.h"

namespace engine {

// True for the sizes the spectrum accepts: powers of two from 64 to 8192.
bool ValidSpectrumSize(size_t bins);

// `samples` holds 2 × out.size() values, oldest first; out[k] is the amplitude of bin k (a sine
// of amplitude A centred on a bin reads A under every window). Throws std::invalid_argument on a
// bad size.
void ComputeSpectrum(std::span<const float> samples, SpectrumWindow window, std::span<float> out);

// The window's coefficient i of n (exposed for tests).
float WindowValue(SpectrumWindow w, size_t i, size_t n);

}  // namespace engine
