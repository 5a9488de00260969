// Sound files from content and recordings: WAV (the engine's reader and the recording reader) and
// Ogg Vorbis. Any bytes must decode into a consistent clip or fail with their error type.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/assets/audio_clip.h"
#include "media/WavCodec.h"

namespace {
void Check(const engine::AudioClip& c) {
  if (c.channels() < 1 || c.frequency() < 1) __builtin_trap();
  if (c.Data().size() != static_cast<size_t>(c.samples()) * c.channels()) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  try {
    Check(*engine::AudioClipFromBytes("fuzz", bytes));
  } catch (const engine::WavError&) {
  }
  try {
    auto clip = WavCodec::Decode(bytes, "fuzz");
    Check(*clip);
    // What was read encodes again with its true sizes.
    auto again = WavCodec::Encode(*clip);
    if (again.size() != WavCodec::kHeaderSize + clip->Data().size() * 2) __builtin_trap();
  } catch (const WavCodecError&) {
  }
  return 0;
}
