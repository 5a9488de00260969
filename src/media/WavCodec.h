// The WAV layout of voice recordings: 16-bit PCM behind a fixed 44-byte header, and the reader
// that brings saved recordings back as clips.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/audio_clip.h"

class WavCodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WavCodec {
 public:
  static constexpr size_t kHeaderSize = 44;

  // Samples are clamped to -1..1, scaled by 32767 and rounded half to even. Throws
  // WavCodecError for a sample that is not a number.
  static std::vector<uint8_t> Encode(const engine::AudioClip& clip);
  // The same into a file, in pieces; throws WavCodecError naming the path.
  static void Save(const engine::AudioClip& clip, const std::string& path);
  // PCM (format 1) or extensible (65534) of 8, 16, 24 or 32 bits; anything else throws
  // WavCodecError ("12 bit depth is not supported.").
  static std::shared_ptr<engine::AudioClip> Decode(std::span<const uint8_t> bytes, std::string name);
  // Reads a file under the persistent data folder or the data folder; any other path gives a
  // warning and null. Errors reading or decoding throw.
  static std::shared_ptr<engine::AudioClip> Load(const std::string& path);
  // Whether `path` lies inside `root` once both are made absolute and normalised.
  static bool IsInside(const std::string& path, const std::string& root);
};
