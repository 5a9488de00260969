#include "media/WavCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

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

std::vector<uint8_t> WavCodec::Encode(const engine::AudioClip& clip) {
  const int channels = clip.channels();
  const int rate = clip.frequency();
  const std::span<const float> samples = clip.Data();
  const uint64_t dataBytes = static_cast<uint64_t>(samples.size()) * 2;
  if (dataBytes > 0xFFFFFFFFull - 36) throw WavCodecError("recording too long for a WAV file");
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + dataBytes);
  // Both size fields count every channel, so stereo files carry their true sizes.
  PutTag(out, "RIFF");
  Put32(out, static_cast<uint32_t>(dataBytes + kHeaderSize - 8));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(channels));
  Put32(out, static_cast<uint32_t>(rate));
  Put32(out, static_cast<uint32_t>(rate * channels * 2));
  Put16(out, static_cast<uint16_t>(channels * 2));
  Put16(out, 16);
  PutTag(out, "data");
  Put32(out, static_cast<uint32_t>(dataBytes));
  for (float s : samples) {
    if (std::isnan(s)) throw WavCodecError("a sample is not a number");
    // Clamped first: a loud peak saturates rather than losing the whole recording.
    const float v = std::nearbyint(std::clamp(s, -1.0f, 1.0f) * 32767.0f);  // round half to even
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  return out;
}

std::shared_ptr<engine::AudioClip> WavCodec::Decode(std::span<const uint8_t> b, std::string name) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    throw WavCodecError("not a RIFF/WAVE file");
  // Chunks are walked rather than assumed: a "LIST" chunk between "fmt " and "data" is skipped
  // instead of being played as samples.
  const uint8_t* fmtChunk = nullptr;
  size_t fmtSize = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  size_t pos = 12;
  while (pos + 8 <= b.size() && !data) {
    const uint8_t* id = b.data() + pos;
    const size_t size = U32(id + 4);
    const size_t avail = b.size() - pos - 8;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (size > avail) throw WavCodecError("the 'fmt ' chunk is cut short");
      fmtChunk = id + 8;
      fmtSize = size;
    } else if (std::memcmp(id, "data", 4) == 0) {
      data = id + 8;
      dataSize = std::min(size, avail);  // a size that claims more than the file holds is cut to it
      break;
    }
    if (size > avail) break;
    pos += 8 + size + (size & 1);
  }
  if (!fmtChunk || fmtSize < 16) throw WavCodecError("no 'fmt ' chunk");
  if (!data) throw WavCodecError("no 'data' chunk");
  uint16_t format = U16(fmtChunk);
  const int channels = U16(fmtChunk + 2);
  const uint32_t rate = U32(fmtChunk + 4);
  const int bits = U16(fmtChunk + 14);
  bool isFloat = false;
  if (format == 65534 && fmtSize >= 40) isFloat = U16(fmtChunk + 24) == 3;  // the sub-format's code
  if (format != 1 && format != 65534) throw WavCodecError(fmt::format("format code {} is not PCM", format));
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) throw WavCodecError(fmt::format("{} bit depth is not supported.", bits));
  if (isFloat && bits != 32) throw WavCodecError(fmt::format("{} bit depth is not supported.", bits));
  if (channels < 1) throw WavCodecError("the file has no channels");
  if (rate < 1 || rate > 1000000) throw WavCodecError(fmt::format("sample rate {} is not usable", rate));
  const size_t bytesPer = static_cast<size_t>(bits / 8);
  const size_t frames = dataSize / (bytesPer * channels);
  std::vector<float> samples(frames * channels);
  const uint8_t* p = data;
  for (float& v : samples) {
    switch (bits) {
      case 8: v = (static_cast<int>(p[0]) - 128) / 128.0f; break;
      case 16: v = static_cast<int16_t>(U16(p)) / 32768.0f; break;
      case 24:
        v = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                                    static_cast<uint32_t>(p[2]) << 24) >> 8) / 8388608.0f;
        break;
      default:
        if (isFloat) {
          uint32_t u = U32(p);
          std::memcpy(&v, &u, 4);
        } else {
          v = static_cast<float>(static_cast<int32_t>(U32(p)) / 2147483648.0);
        }
    }
    p += bytesPer;
  }
  return std::make_shared<engine::AudioClip>(std::move(name), channels, static_cast<int>(rate), std::move(samples));
}

bool WavCodec::IsInside(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  fs::path r = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (ec) return false;
  auto pi = p.begin();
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
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WavCodecError("cannot open " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Decode(bytes, fs::path(path).stem().string());
}
