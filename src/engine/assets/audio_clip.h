// Decoded audio: interleaved float samples in -1..1, channel count and frequency.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/asset.h"

namespace engine {

class AudioClip final : public Asset {
 public:
  // `data` interleaved, a whole number of frames (lengthSamples × channels values).
  AudioClip(std::string name, int channels, int frequency, std::vector<float> data);
  static std::shared_ptr<AudioClip> Create(std::string name, int lengthSamples, int channels, int frequency);

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  // Samples per channel.
  int samples() const { return channels_ ? static_cast<int>(data_.size() / channels_) : 0; }
  float length() const { return frequency_ ? static_cast<float>(samples()) / frequency_ : 0.0f; }
  std::span<const float> Data() const { return data_; }

  // Copies interleaved values starting at frame `offsetSamples`; false if the range does not fit.
  bool GetData(std::span<float> out, int offsetSamples) const;
  bool SetData(std::span<const float> in, int offsetSamples);

 protected:
  void ReleasePayload() override { data_ = {}; }

 private:
  int channels_;
  int frequency_;
  std::vector<float> data_;
};

class WavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WavInfo {
  int channels = 0;
  int frequency = 0;
  int bitsPerSample = 0;
  bool isFloat = false;
  std::vector<float> samples;  // interleaved
};

// RIFF/WAVE with PCM of 8, 16, 24 or 32 bits or IEEE float of 32 or 64 bits (plain or in the
// extensible header); anything else is a WavError that says what was found.
WavInfo DecodeWav(std::span<const uint8_t> bytes);
std::shared_ptr<AudioClip> AudioClipFromWav(std::string name, std::span<const uint8_t> bytes);
// Ogg Vorbis (compressed music); errors are WavError too, so callers catch one type.
bool LooksLikeOgg(std::span<const uint8_t> bytes);
std::shared_ptr<AudioClip> AudioClipFromOgg(std::string name, std::span<const uint8_t> bytes);
// WAV or Ogg Vorbis, told apart by their first bytes.
std::shared_ptr<AudioClip> AudioClipFromBytes(std::string name, std::span<const uint8_t> bytes);

}  // namespace engine
