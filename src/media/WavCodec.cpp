/*
 * Turns clips into 16-bit PCM WAV bytes and reads WAV data back into clips. Writing goes through
 * Header and ToPcm16, into one vector for Encode or piece by piece into a file for Save. Reading
 * goes through ParseLayout, which checks the format and locates the samples, then SampleCount and
 * FromPcm. Load first checks that the path is in a data folder and parses up to 64 KiB; it passes
 * the whole file to Decode when that first read fails or the samples start further on.
 */
#include "media/WavCodec.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "engine/platform/platform.h"
#include "util/log/LogSystem.h"

namespace {

namespace fs = std::filesystem;
using com::Log::plugin::log::LogSystem;

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

namespace {

std::vector<uint8_t> Header(const engine::AudioClip& clip) {
  const int channels = clip.channels();
  const int rate = clip.frequency();
  const uint64_t dataBytes = static_cast<uint64_t>(clip.Data().size()) * 2;
  // The RIFF size field is 32 bits wide and holds the data size plus 36, the header without its
  // first 8 bytes. Beyond this limit the stored size would wrap around.
  if (dataBytes > 0xFFFFFFFFull - 36) throw WavCodecError("recording too long for a WAV file");
  std::vector<uint8_t> out;
  out.reserve(WavCodec::kHeaderSize);
  // Both size fields count every channel, so stereo files carry their true sizes.
  PutTag(out, "RIFF");
  Put32(out, static_cast<uint32_t>(dataBytes + WavCodec::kHeaderSize - 8));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  // The format chunk's body is 16 bytes long, and format code 1 means integer PCM.
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(channels));
  Put32(out, static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
  Put32(out, static_cast<uint32_t>(rate * channels * 2));
  Put16(out, static_cast<uint16_t>(channels * 2));
  Put16(out, 16);
  PutTag(out, "data");
  Put32(out, static_cast<uint32_t>(dataBytes));
  return out;
}

// Little-endian 16-bit samples. Clamped first: a loud peak saturates rather than losing the
// whole recording; lrint rounds half to even in the default rounding mode.
void ToPcm16(std::span<const float> in, uint8_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  // Four at a time: cvtps rounds half to even (the default MXCSR mode), packs saturate.
  const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f), scale = _mm_set1_ps(32767.0f);
  for (; i + 8 <= in.size(); i += 8) {
    __m128 a = _mm_loadu_ps(in.data() + i), b = _mm_loadu_ps(in.data() + i + 4);
    // NaN has to be caught before the clamp: max_ps returns its second operand when the first is
    // NaN, which would quietly turn the sample into -1.
    if (_mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(a, a), _mm_cmpunord_ps(b, b))))
      throw WavCodecError("a sample is not a number");
    a = _mm_mul_ps(_mm_min_ps(_mm_max_ps(a, lo), hi), scale);
    b = _mm_mul_ps(_mm_min_ps(_mm_max_ps(b, lo), hi), scale);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
  }
#endif
  // The scalar loop takes over where the vector loop stopped: of 20 samples it handles the last 4,
  // from byte 32 on. Without SSE2, i is still 0 and it handles them all.
  out += 2 * i;
  for (float s : in.subspan(i)) {
    if (std::isnan(s)) throw WavCodecError("a sample is not a number");
    // 0.5 scales to 16383.5 and rounds to the even 16384, stored as bytes 00 40. An input of -1
    // gives -32767, so -32768 is never written.
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    *out++ = static_cast<uint8_t>(v);
    *out++ = static_cast<uint8_t>(v >> 8);
  }
}

struct Layout {
  int channels = 0;
  uint32_t rate = 0;
  int bits = 0;
  bool isFloat = false;
  size_t dataOffset = 0;
  size_t dataSize = 0;
};

// Walks the chunks of the first bytes of a file of `fileSize` bytes. Chunks are walked rather
// than assumed: a "LIST" chunk between "fmt " and "data" is skipped instead of being played as
// samples. Returns false when the "data" chunk starts beyond `head`.
bool ParseLayout(std::span<const uint8_t> head, uint64_t fileSize, Layout& out) {
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
    throw WavCodecError("not a RIFF/WAVE file");
  const uint8_t* fmtChunk = nullptr;
  size_t fmtSize = 0;
  bool found = false;
  size_t pos = 12;
  while (pos + 8 <= head.size()) {
    const uint8_t* id = head.data() + pos;
    const uint64_t size = U32(id + 4);
    // Measured against the whole file, since the samples usually run past `head`. The subtraction
    // cannot wrap as long as `head` is no longer than the file, which callers must keep to.
    const uint64_t avail = fileSize - pos - 8;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      // The format fields are read through a pointer into `head`, so unlike the data chunk this
      // one has to lie in it completely.
      if (size > head.size() - pos - 8) throw WavCodecError("the 'fmt ' chunk is cut short");
      fmtChunk = id + 8;
      fmtSize = size;
    } else if (std::memcmp(id, "data", 4) == 0) {
      out.dataOffset = pos + 8;
      out.dataSize = static_cast<size_t>(std::min(size, avail));  // a size that claims more than the file holds is cut to it
      found = true;
      break;
    }
    if (size > avail) break;
    // Chunks start on even offsets, so an odd size is followed by a pad byte: a chunk of 5 bytes
    // moves pos by 8 + 5 + 1 = 14. The sum is 64-bit, so a huge size cannot wrap it.
    pos += 8 + size + (size & 1);
  }
  // Running out of `head` while the file goes on asks the caller for more bytes; running out of
  // the file itself falls through to the errors below.
  if (!found && pos + 8 > head.size() && head.size() < fileSize) return false;
  if (!fmtChunk || fmtSize < 16) throw WavCodecError("no 'fmt ' chunk");
  if (!found) throw WavCodecError("no 'data' chunk");
  const uint16_t format = U16(fmtChunk);
  out.channels = U16(fmtChunk + 2);
  out.rate = U32(fmtChunk + 4);
  out.bits = U16(fmtChunk + 14);
  out.isFloat = format == 65534 && fmtSize >= 40 && U16(fmtChunk + 24) == 3;  // the sub-format's code
  // A plain format code of 3 is refused here, so float samples are accepted only in the extensible
  // form.
  if (format != 1 && format != 65534) throw WavCodecError(fmt::format("format code {} is not PCM", format));
  const int bits = out.bits;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) throw WavCodecError(fmt::format("{} bit depth is not supported.", bits));
  if (out.isFloat && bits != 32) throw WavCodecError(fmt::format("{} bit depth is not supported.", bits));
  if (out.channels < 1) throw WavCodecError("the file has no channels");
  if (out.rate < 1 || out.rate > 1000000) throw WavCodecError(fmt::format("sample rate {} is not usable", out.rate));
  return true;
}

void FromPcm(const Layout& l, const uint8_t* p, size_t count, float* out) {
  if (l.bits == 16) {  // what recordings hold: one loop the compiler vectorises (the file is little-endian, as we are)
    for (size_t i = 0; i < count; ++i) {
      int16_t v;
      // The copy avoids an unaligned or wrongly typed read. -32768 becomes -1 and 16384 becomes
      // 0.5, while a written 1.0 comes back as 32767/32768, just under 1.
      std::memcpy(&v, p + 2 * i, 2);
      out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
    }
    return;
  }
  const size_t bytesPer = static_cast<size_t>(l.bits / 8);
  for (size_t i = 0; i < count; ++i, p += bytesPer) {
    float& v = out[i];
    switch (l.bits) {
      // 8-bit WAV samples are unsigned with silence at 128, so 192 becomes 0.5.
      case 8: v = (static_cast<int>(p[0]) - 128) / 128.0f; break;
      case 24:
        // The three bytes fill the top of a 32-bit word, and the signed shift back down carries
        // the sign along: 00 00 C0 becomes -4194304, which is -0.5.
        v = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                                    static_cast<uint32_t>(p[2]) << 24) >> 8) / 8388608.0f;
        break;
      default:
        if (l.isFloat) {
          uint32_t u = U32(p);
          std::memcpy(&v, &u, 4);
        } else {
          v = static_cast<float>(static_cast<int32_t>(U32(p)) / 2147483648.0);
        }
    }
  }
}

size_t SampleCount(const Layout& l) {
  // ParseLayout has ensured at least 8 bits and one channel, so this is never zero. For 16-bit
  // stereo a frame is 4 bytes, and 10 data bytes give 2 frames, or 4 samples.
  const size_t frameBytes = static_cast<size_t>(l.bits / 8) * static_cast<size_t>(l.channels);
  return l.dataSize / frameBytes * static_cast<size_t>(l.channels);  // a partial last frame is dropped
}

}  // namespace

std::vector<uint8_t> WavCodec::Encode(const engine::AudioClip& clip) {
  std::vector<uint8_t> out = Header(clip);
  out.resize(kHeaderSize + clip.Data().size() * 2);
  ToPcm16(clip.Data(), out.data() + kHeaderSize);
  return out;
}

void WavCodec::Save(const engine::AudioClip& clip, const std::string& path) {
  std::vector<uint8_t> head = Header(clip);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw WavCodecError("cannot create " + path);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // In pieces, so a long recording needs no second copy in memory.
  constexpr size_t kChunk = 32768;
  std::vector<uint8_t> buf(kChunk * 2);
  const std::span<const float> all = clip.Data();
  for (size_t at = 0; at < all.size(); at += kChunk) {
    const auto part = all.subspan(at, std::min(kChunk, all.size() - at));
    ToPcm16(part, buf.data());
    out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(part.size() * 2));
  }
  out.close();
  // One test covers all the writes, because a stream's failure state sticks. Closing first flushes
  // the buffer, so an error on the last bytes is seen too.
  if (!out) throw WavCodecError("cannot write " + path);
}

std::shared_ptr<engine::AudioClip> WavCodec::Decode(std::span<const uint8_t> b, std::string name) {
  Layout l;
  // The result can be ignored: `b` is the whole input, so the case that returns false, more file
  // beyond `head`, cannot arise.
  ParseLayout(b, b.size(), l);
  std::vector<float> samples(SampleCount(l));
  FromPcm(l, b.data() + l.dataOffset, samples.size(), samples.data());
  return std::make_shared<engine::AudioClip>(std::move(name), l.channels, static_cast<int>(l.rate), std::move(samples));
}

bool WavCodec::IsInside(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  std::error_code ec;
  // Resolving links and ".." first keeps a path that starts in the root but climbs out of it from
  // matching.
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  fs::path r = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (ec) return false;
  auto pi = p.begin();
  // Compared name by name rather than as text, so "/data2/a.wav" does not count as inside "/data".
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

std::shared_ptr<engine::AudioClip> WavCodec::Load(const std::string& path) {
  const auto& profile = engine::Platform::Current();
  if (!IsInside(path, profile.persistentDataPath) && !IsInside(path, profile.dataPath)) {
    LogSystem::WarnT("", "{0}", "WAV: " + path + " is outside the data folders and is not read");
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw WavCodecError("cannot open " + path);
  // The stream was opened at its end, so the position is the file size.
  const uint64_t size = static_cast<uint64_t>(in.tellg());
  in.seekg(0);
  // The header from the first bytes, then the samples straight from the file into the clip.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, 65536)));
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  Layout l;
  const std::string name = fs::path(path).stem().string();
  if (!in || !ParseLayout(head, size, l)) {
    // Chunks before the data longer than the first bytes: read it all.
    std::vector<uint8_t> all(static_cast<size_t>(size));
    // seekg has no effect on a stream in a failed state, so the state is cleared before reading
    // again from the start.
    in.clear();
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size())))
      throw WavCodecError("cannot read " + path);
    return Decode(all, name);
  }
  std::vector<float> samples(SampleCount(l));
  const size_t bytesPer = static_cast<size_t>(l.bits / 8);
  in.seekg(static_cast<std::streamoff>(l.dataOffset));
  constexpr size_t kChunk = 32768;
  // kChunk counts samples, not bytes, so no sample is split between two reads; for 24-bit files
  // the buffer holds 98304 bytes.
  std::vector<uint8_t> buf(kChunk * bytesPer);
  for (size_t at = 0; at < samples.size(); at += kChunk) {
    const size_t n = std::min(kChunk, samples.size() - at);
    if (!in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(n * bytesPer)))
      throw WavCodecError("cannot read " + path);
    FromPcm(l, buf.data(), n, samples.data() + at);
  }
  return std::make_shared<engine::AudioClip>(name, l.channels, static_cast<int>(l.rate), std::move(samples));
}
