/*
 * Renders the registered sources into interleaved float blocks, one block per call to Mix. Under
 * the lock, Mix has MixSource render each source into a shared scratch buffer, taking gains from
 * TargetGains and running MixVoice for the main voice and the one-shots. That buffer goes into the
 * source's history ring and is added to the output; the clamped sum goes into the master's ring.
 * The frame counter moves on only after the sources are mixed, so voices see the block's first
 * frame as blockStart.
 */
#include "engine/audio/audio_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace engine {

namespace {

// 1.0 in 32.32 fixed point: the high half counts whole clip frames, the low half the fraction
// between two.
constexpr uint64_t kOne = uint64_t{1} << 32;

// With distances 1 and 500, a source at 4 gets 1/4 = 0.25 in inverse mode and 496/499, about
// 0.994, in linear mode. The 1e-4 floor keeps lo / d meaningful for a zero minimum, and hi is
// raised to lo when the two are swapped.
float Attenuation(const SourceState& s, float d) {
  float lo = std::max(s.minDistance, 1e-4f);
  float hi = std::max(s.maxDistance, lo);
  if (d <= lo) return 1.0f;
  if (s.rolloff == RolloffMode::Linear) return hi > lo ? std::clamp((hi - d) / (hi - lo), 0.0f, 1.0f) : 0.0f;
  // Inverse distance, held at its value at the maximum distance beyond it.
  return lo / std::min(d, hi);
}

}  // namespace

AudioSystem& AudioSystem::Instance() {
  static AudioSystem system;
  return system;
}

// Both arguments are checked before the lock, so a throw leaves the old format in place. The rings
// hold interleaved values and must be resized with the channel count: 16384 frames in stereo take
// 32768 floats.
void AudioSystem::Configure(int rate, int channels) {
  if (rate < 1 || rate > 384000) throw std::invalid_argument("audio output rate out of range");
  if (channels != 1 && channels != 2) throw std::invalid_argument("audio output has one or two channels");
  auto l = lock();
  rate_ = rate;
  channels_ = channels;
  frames_ = 0;
  history_.assign(static_cast<size_t>(kHistoryFrames) * channels_, 0.0f);
  historyPos_ = 0;
  for (auto& s : sources_) {
    s->history.assign(history_.size(), 0.0f);
    s->historyPos = 0;
  }
}

int64_t AudioSystem::framesMixed() const {
  auto l = lock();
  return frames_;
}

double AudioSystem::dspTime() const {
  auto l = lock();
  return static_cast<double>(frames_) / rate_;
}

std::shared_ptr<SourceState> AudioSystem::AddSource() {
  auto s = std::make_shared<SourceState>();
  auto l = lock();
  // Sized under the lock, so the channel count cannot change between this line and the source
  // joining the list.
  s->history.assign(static_cast<size_t>(kHistoryFrames) * channels_, 0.0f);
  sources_.push_back(s);
  return s;
}

void AudioSystem::RemoveSource(const std::shared_ptr<SourceState>& s) {
  auto l = lock();
  sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
}

void AudioSystem::SetListener(const Vector3& position, const Quaternion& rotation) {
  auto l = lock();
  listenerPos_ = position;
  listenerRot_ = rotation;
}

void AudioSystem::Reset() {
  auto l = lock();
  sources_.clear();
  frames_ = 0;
  masterVolume = 1;
  paused = false;
  listenerPos_ = {0, 0, 0};
  listenerRot_ = Quaternion(1, 0, 0, 0);
  history_.assign(static_cast<size_t>(kHistoryFrames) * channels_, 0.0f);
  historyPos_ = 0;
}

void AudioSystem::TargetGains(const SourceState& s, float out[2]) const {
  float g = s.mute ? 0.0f : s.volume;
  float left = g, right = g;
  if (s.spatialBlend > 0) {
    Vector3 rel = glm::inverse(listenerRot_) * (s.position - listenerPos_);
    float d = glm::length(rel);
    float b = std::clamp(s.spatialBlend, 0.0f, 1.0f);
    float a = (1 - b) + b * Attenuation(s, d);
    // At almost zero distance there is no direction to divide out, so the sound stays centred.
    float pan = d > 1e-6f ? b * std::clamp(rel.x / d, -1.0f, 1.0f) : 0.0f;
    left = g * a * (pan > 0 ? 1 - pan : 1.0f);
    right = g * a * (pan < 0 ? 1 + pan : 1.0f);
    if (channels_ == 1) left = right = g * a;
  }
  out[0] = left;
  out[1] = right;
}

// Adds one voice to the block and stores phase and ramp back, so the next block continues without
// a seam. It only marks the voice done; MixSource does the clean-up. The end test comes before a
// frame is produced, so a clip ending exactly with the block is marked in the next one.
void AudioSystem::MixVoice(SourceState&, AudioVoice& v, const float target[2], float pitch, bool loop,
                           std::span<float> out, int64_t blockStart) {
  const AudioClip* clip = v.clip.get();
  const int frames = clip ? clip->samples() : 0;
  if (frames <= 0) {
    v.done = true;
    return;
  }
  const int C = channels_;
  const size_t n = out.size() / C;
  size_t j = 0;
  // A voice starting at 1000 in a block from 768 begins at j = 232. A start already past begins at
  // the block's first frame.
  if (v.startAt > blockStart) j = static_cast<size_t>(std::min<int64_t>(v.startAt - blockStart, static_cast<int64_t>(n)));
  if (j >= n) return;
  // Clip frames per output frame: 44100 Hz at pitch 1 into 48000 Hz gives 0.91875.
  const double ratio = static_cast<double>(clip->frequency()) * pitch / rate_;
  const uint64_t step = static_cast<uint64_t>(std::llround(ratio * static_cast<double>(kOne)));
  if (step == 0) return;  // pitch 0: holds its place
  const uint64_t end = static_cast<uint64_t>(frames) << 32;
  const float* d = clip->Data().data();
  const int cc = clip->channels();
  const float scale = v.scale;
  float g[2] = {v.gain[0], v.gain[1]};
  const float t[2] = {target[0] * scale, target[1] * scale};
  // Every voice ramps toward its target over kRampFrames frames, from silence at its start. The
  // ramp lives in the voice, so a change lands the same way whatever the buffer sizes are.
  if (t[0] != v.rampTarget[0] || t[1] != v.rampTarget[1]) {
    v.rampTarget[0] = t[0];
    v.rampTarget[1] = t[1];
    v.rampLeft = kRampFrames;
    // Measured from the current gain, so a target that changes in mid-ramp bends the ramp without
    // a jump. From 0 to 1 each frame adds 1/128.
    v.rampInc[0] = (t[0] - g[0]) / kRampFrames;
    v.rampInc[1] = (t[1] - g[1]) / kRampFrames;
  }
  int rampLeft = v.rampLeft;
  const float inc[2] = {v.rampInc[0], v.rampInc[1]};
  float* o = out.data();
  uint64_t phase = v.phase;
  // The channel is clamped to the clip's last one, so a mono clip feeds both sides.
  auto read = [&](size_t idx, int ch) { return d[idx * cc + std::min(ch, cc - 1)]; };
  for (; j < n; ++j) {
    // The common case: equal rates, no ramp, stereo clip to stereo out; one tight run up to the
    // clip's end or the block's.
    if (step == kOne && rampLeft == 0 && C == 2 && cc == 2 && (phase & 0xffffffffu) == 0 && phase < end) {
      const size_t idx = static_cast<size_t>(phase >> 32);
      const size_t run = std::min(n - j, static_cast<size_t>(frames) - idx);
      const float* src = d + idx * 2;
      float* dst = o + j * 2;
      const float g0 = g[0], g1 = g[1];
      for (size_t k = 0; k < run; ++k) {
        dst[2 * k] += src[2 * k] * g0;
        dst[2 * k + 1] += src[2 * k + 1] * g1;
      }
      phase += static_cast<uint64_t>(run) << 32;
      // The loop's own ++j counts the last frame of the run.
      j += run - 1;
      continue;
    }
    if (phase >= end) {
      if (!loop) {
        v.done = true;
        break;
      }
      // The remainder keeps the overshoot, so loops stay in time: in a 100-frame clip, 100.5 wraps
      // to 0.5.
      phase %= end;
    }
    const size_t idx = static_cast<size_t>(phase >> 32);
    float s0, s1;
    if (step == kOne && (phase & 0xffffffffu) == 0) {
      s0 = read(idx, 0);
      s1 = read(idx, 1);
    } else {
      const float frac = static_cast<float>(phase & 0xffffffffu) * (1.0f / 4294967296.0f);
      // The last frame blends into frame 0 when looping and otherwise holds its own value.
      const size_t nx = idx + 1 < static_cast<size_t>(frames) ? idx + 1 : (loop ? 0 : idx);
      const float a0 = read(idx, 0), b0 = read(nx, 0), a1 = read(idx, 1), b1 = read(nx, 1);
      s0 = a0 + (b0 - a0) * frac;
      s1 = a1 + (b1 - a1) * frac;
    }
    if (rampLeft > 0) {
      g[0] += inc[0];
      g[1] += inc[1];
      if (--rampLeft == 0) {
        // Lands on the exact target, dropping the rounding gathered by the additions.
        g[0] = t[0];
        g[1] = t[1];
      }
    }
    if (C == 2) {
      o[j * 2] += s0 * g[0];
      o[j * 2 + 1] += s1 * g[1];
    } else {
      o[j] += (cc > 1 ? 0.5f * (s0 + s1) : s0) * g[0];
    }
    phase += step;
  }
  // A ramp cut short by the block end goes on from where it stopped in the next block.
  v.gain[0] = g[0];
  v.gain[1] = g[1];
  v.rampLeft = rampLeft;
  v.phase = phase;
}

// A disabled or paused source still pushes a block of zeros, which keeps its history in step with
// the output, while its voices hold their place. Mix must have grown scratch_ to the block size
// first.
void AudioSystem::MixSource(SourceState& s, std::span<float> out, int64_t blockStart) {
  const size_t count = out.size();
  std::fill(scratch_.begin(), scratch_.begin() + static_cast<long>(count), 0.0f);
  std::span<float> mine(scratch_.data(), count);
  if (s.enabled && !s.paused && !paused) {
    float target[2];
    TargetGains(s, target);
    if (s.playing) {
      MixVoice(s, s.main, target, s.pitch, s.loop, mine, blockStart);
      if (s.main.done) {
        s.playing = false;
        s.main.done = false;
        // The main voice is reused, not erased, so it is rewound and its done flag cleared.
        s.main.phase = 0;
      }
    }
    for (auto& shot : s.shots) MixVoice(s, shot, target, s.pitch, false, mine, blockStart);
    std::erase_if(s.shots, [](const AudioVoice& v) { return v.done; });
  }
  PushHistory(s.history, s.historyPos, channels_, mine);
  float* o = out.data();
  for (size_t i = 0; i < count; ++i) o[i] += mine[i];
}

void AudioSystem::Mix(std::span<float> out) {
  auto l = lock();
  const size_t frames = out.size() / channels_;
  out = out.first(frames * channels_);
  std::fill(out.begin(), out.end(), 0.0f);
  if (scratch_.size() < out.size()) scratch_.resize(out.size());
  for (auto& s : sources_) MixSource(*s, out, frames_);
  // One clamp at the master: a loud mix saturates instead of wrapping around in the device.
  const float m = masterVolume;
  for (float& v : out) v = std::clamp(v * m, -1.0f, 1.0f);
  // Taken after volume and clamp, so this ring holds what the device receives; the sources' rings
  // are filled before the master volume.
  PushHistory(history_, historyPos_, channels_, out);
  frames_ += static_cast<int64_t>(frames);
}

void AudioSystem::MasterOutput(std::span<float> out, int channel) const {
  auto l = lock();
  ReadHistory(history_, historyPos_, channels_, channel, out);
}

// Takes no lock itself, while Mix writes the same ring, so the caller needs to hold lock(). The
// channel count must be the one the ring was sized for.
void AudioSystem::SourceOutput(const SourceState& s, int channels, std::span<float> out, int channel) {
  ReadHistory(s.history, s.historyPos, channels, channel, out);
}

// pos is both the next place to write and the oldest value. With size 8 and pos 6, four values
// fill 6 and 7, then 0 and 1, and pos becomes 2.
void PushHistory(std::vector<float>& ring, size_t& pos, int channels, std::span<const float> data) {
  if (ring.empty()) return;
  const size_t size = ring.size();
  if (data.size() >= size) {
    std::memcpy(ring.data(), data.data() + (data.size() - size), size * sizeof(float));
    pos = 0;
    return;
  }
  size_t first = std::min(data.size(), size - pos);
  std::memcpy(ring.data() + pos, data.data(), first * sizeof(float));
  std::memcpy(ring.data(), data.data() + first, (data.size() - first) * sizeof(float));
  pos = (pos + data.size()) % size;
  (void)channels;
}

// With 4 mono frames, pos 1 and room for 2, start is (1 + 4 - 2) % 4 = 3, so frames 3 and 0 are
// read. With room for 6, the first two values stay zero.
void ReadHistory(const std::vector<float>& ring, size_t pos, int channels, int channel, std::span<float> out) {
  const size_t frames = ring.size() / static_cast<size_t>(channels);
  if (channel < 0 || channel >= channels) throw std::invalid_argument("no such output channel");
  size_t n = std::min(out.size(), frames);
  std::fill(out.begin(), out.end(), 0.0f);
  if (frames == 0) return;  // nothing mixed yet (no device has started): silence
  // pos is the oldest frame; the newest n frames start n frames before it.
  size_t posFrame = pos / static_cast<size_t>(channels);
  size_t start = (posFrame + frames - n) % frames;
  size_t at = out.size() - n;
  for (size_t i = 0; i < n; ++i) out[at + i] = ring[((start + i) % frames) * channels + channel];
}

}  // namespace engine
