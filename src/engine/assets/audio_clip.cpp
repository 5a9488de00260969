/*
 * Holds decoded audio as interleaved floats and turns WAV files into that form. DecodeWav first
 * walks the RIFF chunks to find the format and the data, then validates the format fields, and
 * only then converts samples, so the conversion loop relies on those checks. AudioClipFromWav
 * moves the result into an AudioClip, whose constructor enforces whole frames. GetData and SetData
 * copy ranges addressed in frames but sized in single values.
 */
#include "engine/assets/audio_clip.h"

#include <cstring>

#include <fmt/format.h>

namespace engine {

// The function-local static is built on the first call, so other static initialisers can use it
// whatever the order of source files.
const AssetType& AudioClip::StaticType() {
  static const AssetType t{"AudioClip", &AssetType::Object()};
  return t;
}

AudioClip::AudioClip(std::string name, int channels, int frequency, std::vector<float> data)
    : Asset(std::move(name)), channels_(channels), frequency_(frequency), data_(std::move(data)) {
  if (channels < 1 || frequency < 1) throw std::invalid_argument("audio clip needs channels and a frequency");
  // Uses data_ because `data` has been moved from. The check above rules out a zero divisor. With
  // 2 channels, 7 values throw and 8 make 4 frames.
  if (data_.size() % static_cast<size_t>(channels) != 0)
    throw std::invalid_argument("audio clip data is not a whole number of frames");
  SetMemorySize(static_cast<int64_t>(data_.size() * sizeof(float)));
}

// The length counts frames: 3 samples in 2 channels give 6 zeros. A length of 0 makes an empty
// clip.
std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int lengthSamples, int channels, int frequency) {
  if (lengthSamples < 0) throw std::invalid_argument("audio clip length is negative");
  return std::make_shared<AudioClip>(std::move(name), channels, frequency,
                                     std::vector<float>(static_cast<size_t>(lengthSamples) * channels, 0.0f));
}

bool AudioClip::GetData(std::span<float> out, int offsetSamples) const {
  if (offsetSamples < 0) return false;
  size_t start = static_cast<size_t>(offsetSamples) * channels_;
  // Subtracting instead of adding keeps the test free of overflow, and the first half keeps the
  // subtraction from wrapping. With 10 stereo values and offset 3, start is 6 and 4 values remain:
  // a request for 4 succeeds, one for 5 copies nothing and returns false.
  if (start > data_.size() || out.size() > data_.size() - start) return false;
  std::memcpy(out.data(), data_.data() + start, out.size() * sizeof(float));
  return true;
}

// Overwrites in place and never grows the clip, so the memory size set by the constructor stays
// right.
bool AudioClip::SetData(std::span<const float> in, int offsetSamples) {
  if (offsetSamples < 0) return false;
  size_t start = static_cast<size_t>(offsetSamples) * channels_;
  if (start > data_.size() || in.size() > data_.size() - start) return false;
  std::memcpy(data_.data() + start, in.data(), in.size() * sizeof(float));
  return true;
}

namespace {
// Assembling little-endian values byte by byte works at unaligned addresses and on any host byte
// order.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;
}  // namespace

WavInfo DecodeWav(std::span<const uint8_t> b) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    throw WavError("WAV: not a RIFF/WAVE file");
  const uint8_t* fmtChunk = nullptr;
  uint32_t fmtSize = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  size_t pos = 12;
  // Fewer than 8 bytes at the end cannot hold a chunk header and are ignored.
  while (pos + 8 <= b.size()) {
    const uint8_t* id = b.data() + pos;
    size_t size = U32(id + 4);
    size_t body = pos + 8;
    size_t avail = b.size() - body;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (size > avail) throw WavError("WAV: 'fmt ' chunk is truncated");
      fmtChunk = id + 8;
      fmtSize = static_cast<uint32_t>(size);
    } else if (std::memcmp(id, "data", 4) == 0) {
      // Streamed writers leave the size unset; the data then runs to the end of the file.
      data = id + 8;
      // A claimed size of 4294967295 with 4000 bytes left becomes 4000, whereas a cut-off 'fmt '
      // chunk is an error.
      dataSize = size > avail ? avail : size;
      // If the data comes before the format, the walk goes on to look for 'fmt '.
      if (fmtChunk) break;
    }
    if (size > avail) break;
    // Chunks are padded to even length: one at 12 with size 5 has its body at 20 and the next
    // chunk at 26.
    pos = body + size + (size & 1);
  }
  if (!fmtChunk) throw WavError("WAV: no 'fmt ' chunk");
  if (fmtSize < 16) throw WavError(fmt::format("WAV: 'fmt ' chunk of {} bytes is too short", fmtSize));
  if (!data) throw WavError("WAV: no 'data' chunk");

  uint16_t tag = U16(fmtChunk);
  int channels = U16(fmtChunk + 2);
  uint32_t rate = U32(fmtChunk + 4);
  int blockAlign = U16(fmtChunk + 12);
  int bits = U16(fmtChunk + 14);
  if (tag == kExtensible) {
    if (fmtSize < 40) throw WavError("WAV: extensible 'fmt ' chunk is too short");
    tag = U16(fmtChunk + 24);  // first two bytes of the sub-format GUID
  }
  if (tag != kPcm && tag != kFloat)
    throw WavError(fmt::format("WAV: unsupported format tag 0x{:04X} (only PCM and IEEE float are read)", tag));
  // This and the sample size checks below make the block size at least 1, so the frame division is
  // safe from zero.
  if (channels < 1 || channels > 32) throw WavError(fmt::format("WAV: unsupported channel count {}", channels));
  if (rate < 1 || rate > 1000000) throw WavError(fmt::format("WAV: unsupported sample rate {}", rate));
  if (tag == kPcm && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw WavError(fmt::format("WAV: unsupported PCM sample size of {} bits (8, 16, 24 or 32 are read)", bits));
  if (tag == kFloat && bits != 32 && bits != 64)
    throw WavError(fmt::format("WAV: unsupported float sample size of {} bits (32 or 64 are read)", bits));
  int bytesPer = bits / 8;
  if (blockAlign != bytesPer * channels)
    throw WavError(fmt::format("WAV: block size {} does not match {} channels of {} bits", blockAlign, channels, bits));

  WavInfo out;
  out.channels = channels;
  out.frequency = static_cast<int>(rate);
  out.bitsPerSample = bits;
  out.isFloat = tag == kFloat;
  // For 16-bit stereo the block size is 4, so 4003 bytes give 1000 frames and 2000 values.
  size_t frames = dataSize / static_cast<size_t>(blockAlign);  // a partial last frame is dropped
  size_t count = frames * channels;
  out.samples.resize(count);
  const uint8_t* p = data;
  for (size_t i = 0; i < count; ++i, p += bytesPer) {
    float v;
    if (out.isFloat) {
      if (bits == 32) {
        uint32_t u = U32(p);
        std::memcpy(&v, &u, 4);
      } else {
        uint64_t u = U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32);
        double d;
        std::memcpy(&d, &u, 8);
        v = static_cast<float>(d);
      }
    } else {
      switch (bits) {
        // 8-bit samples are unsigned with silence at 128: 0 becomes -1, 128 becomes 0 and 255
        // about 0.992.
        case 8: v = (static_cast<int>(p[0]) - 128) / 128.0f; break;
        case 16: v = static_cast<int16_t>(U16(p)) / 32768.0f; break;
        case 24: {
          // The three bytes go to the top of the word so that the shift back by 8 carries the sign
          // down: FF FF FF becomes -1, not 16777215.
          int32_t s = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                           (static_cast<uint32_t>(p[2]) << 24)) >> 8;
          v = s / 8388608.0f;
          break;
        }
        // Divided as double, since a float cannot hold every 32-bit integer; rounding happens
        // once, in the final cast.
        default: v = static_cast<float>(static_cast<int32_t>(U32(p)) / 2147483648.0); break;
      }
    }
    out.samples[i] = v;
  }
  return out;
}

std::shared_ptr<AudioClip> AudioClipFromWav(std::string name, std::span<const uint8_t> bytes) {
  WavInfo w = DecodeWav(bytes);
  return std::make_shared<AudioClip>(std::move(name), w.channels, w.frequency, std::move(w.samples));
}

}  // namespace engine
