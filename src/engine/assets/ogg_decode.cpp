// Ogg Vorbis clips through libvorbisfile, read from memory with callbacks (content ships
// compressed music inside bundles, never as loose files).
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "engine/assets/audio_clip.h"

namespace engine {

namespace {

// A read position over borrowed bytes. pos stays within 0..bytes.size(), which ReadCb's
// subtraction depends on.
struct MemoryFile {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

// Follows fread: it returns whole items rather than bytes, and 0 at the end. The zero-size test
// also guards the division.
size_t ReadCb(void* dst, size_t size, size_t count, void* src) {
  auto* f = static_cast<MemoryFile*>(src);
  if (size == 0) return 0;
  size_t want = size * count;
  size_t n = std::min(want, f->bytes.size() - f->pos);
  std::memcpy(dst, f->bytes.data() + f->pos, n);
  f->pos += n;
  return n / size;
}

// The end itself is a valid target. In 100 bytes, SEEK_END with -10 gives 90, while 101 from the
// start returns -1 and leaves pos alone.
int SeekCb(void* src, ogg_int64_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(src);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(f->pos) : static_cast<int64_t>(f->bytes.size());
  int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(f->bytes.size())) return -1;
  f->pos = static_cast<size_t>(to);
  return 0;
}

long TellCb(void* src) { return static_cast<long>(static_cast<MemoryFile*>(src)->pos); }

}  // namespace

bool LooksLikeOgg(std::span<const uint8_t> bytes) { return bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0; }

std::shared_ptr<AudioClip> AudioClipFromOgg(std::string name, std::span<const uint8_t> bytes) {
  MemoryFile file{bytes};
  OggVorbis_File vf;
  // No close callback, since the bytes belong to the caller.
  ov_callbacks cb{ReadCb, SeekCb, nullptr, TellCb};
  int rc = ov_open_callbacks(&file, &vf, nullptr, 0, cb);
  if (rc != 0) throw WavError(fmt::format("Ogg: not an Ogg Vorbis stream (libvorbisfile error {})", rc));
  // Created only once the open has succeeded. It clears vf on each return or throw below, while
  // file still exists.
  struct Closer {
    OggVorbis_File* vf;
    ~Closer() { ov_clear(vf); }
  } closer{&vf};
  vorbis_info* info = ov_info(&vf, -1);
  if (!info || info->channels < 1 || info->rate < 1) throw WavError("Ogg: stream without channels or rate");
  const int channels = info->channels;
  const int rate = static_cast<int>(info->rate);
  std::vector<float> out;
  ogg_int64_t total = ov_pcm_total(&vf, -1);
  // The total counts samples per channel, so it is multiplied up. It only sizes the reservation; a
  // negative result is an error code and skips it.
  if (total > 0) out.reserve(static_cast<size_t>(total) * channels);
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    long n = ov_read_float(&vf, &pcm, 4096, &section);
    if (n == OV_HOLE) continue;  // a gap in the stream: keep what follows
    if (n < 0) throw WavError(fmt::format("Ogg: damaged stream (libvorbisfile error {})", n));
    if (n == 0) break;
    vorbis_info* now = ov_info(&vf, section);
    // Each block may come from another chained stream, but the clip has a single channel count and
    // rate.
    if (!now || now->channels != channels || now->rate != info->rate)
      throw WavError("Ogg: chained streams with different formats are not read");
    size_t base = out.size();
    out.resize(base + static_cast<size_t>(n) * channels);
    // Turns one array per channel into interleaved samples: in stereo, sample 2 of channel 1 lands
    // at base + 5. Lossy decoding can overshoot, hence the clamp.
    for (long i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) out[base + static_cast<size_t>(i) * channels + c] = std::clamp(pcm[c][i], -1.0f, 1.0f);
  }
  return std::make_shared<AudioClip>(std::move(name), channels, rate, std::move(out));
}

// The leading bytes decide the format, not the name.
std::shared_ptr<AudioClip> AudioClipFromBytes(std::string name, std::span<const uint8_t> bytes) {
  if (LooksLikeOgg(bytes)) return AudioClipFromOgg(std::move(name), bytes);
  return AudioClipFromWav(std::move(name), bytes);
}

}  // namespace engine
