// The mixer: every playing source summed into float frames at the output's rate, pulled by a
// device (the null device on the frame thread, SDL2's callback on its own thread).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/assets/audio_clip.h"
#include "engine/core/math.h"

namespace engine {

class Engine;

enum class RolloffMode { Logarithmic = 0, Linear = 1 };

// Windows for the spectrum.
enum class SpectrumWindow { Rectangular = 0, Triangle = 1, Hamming = 2, Hann = 3, Blackman = 4, BlackmanHarris = 5 };

// One clip playing on a source: the main clip or a one-shot.
struct AudioVoice {
  std::shared_ptr<AudioClip> clip;
  uint64_t phase = 0;     // position in clip frames, 32.32 fixed point
  int64_t startAt = 0;    // output frame where it begins (delayed and scheduled starts)
  float scale = 1;        // a one-shot's own volume
  float gain[2] = {0, 0}; // ramped per-output-channel gain; a new voice starts from silence
  float rampTarget[2] = {0, 0};
  float rampInc[2] = {0, 0};
  int rampLeft = 0;
  bool done = false;
};

// What a source tells the mixer. Owned jointly by the source and the system, guarded by the
// system's lock.
struct SourceState {
  bool enabled = true;
  bool playing = false;  // the main voice
  bool paused = false;
  bool loop = false;
  bool mute = false;
  float volume = 1;
  float pitch = 1;
  float spatialBlend = 0;
  RolloffMode rolloff = RolloffMode::Logarithmic;
  float minDistance = 1;
  float maxDistance = 500;
  Vector3 position{0, 0, 0};
  AudioVoice main;
  std::vector<AudioVoice> shots;
  // The source's own output, most recent last (a ring), for GetOutputData and the spectrum.
  std::vector<float> history;
  size_t historyPos = 0;
};

class AudioSystem {
 public:
  static constexpr int kRampFrames = 128;
  static constexpr int kHistoryFrames = 16384;  // enough for the spectrum's largest size

  // The process's audio system.
  static AudioSystem& Instance();

  // Output format; changing it drops nothing but restarts the output clock at 0.
  void Configure(int rate, int channels);
  int rate() const { return rate_; }
  int channels() const { return channels_; }

  // Frames mixed since the output started (the output clock); seconds as dspTime().
  int64_t framesMixed() const;
  double dspTime() const;

  float masterVolume = 1;  // set under lock()
  bool paused = false;      // the whole output (the application's pause)

  // Fills out (frames × channels, interleaved) with the next frames. Takes the lock.
  void Mix(std::span<float> out);

  std::shared_ptr<SourceState> AddSource();
  void RemoveSource(const std::shared_ptr<SourceState>& s);

  // The listener; spatial sources are heard relative to it.
  void SetListener(const Vector3& position, const Quaternion& rotation);

  // The most recent output of the master or of a source, one channel, oldest first; zeros before
  // the output began. Sizes are clamped to the history.
  void MasterOutput(std::span<float> out, int channel) const;
  static void SourceOutput(const SourceState& s, int channels, std::span<float> out, int channel);

  // Per frame on the frame thread: source and listener positions from their transforms.
  void UpdateFromScene();

  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex_); }

  // Forgets every source and restarts the clock (tests; a new engine).
  void Reset();

 private:
  void MixSource(SourceState& s, std::span<float> out, int64_t blockStart);
  void MixVoice(SourceState& s, AudioVoice& v, const float target[2], float pitch, bool loop, std::span<float> out,
                int64_t blockStart);
  void TargetGains(const SourceState& s, float out[2]) const;

  mutable std::mutex mutex_;
  int rate_ = 48000;
  int channels_ = 2;
  int64_t frames_ = 0;
  std::vector<std::shared_ptr<SourceState>> sources_;
  Vector3 listenerPos_{0, 0, 0};
  Quaternion listenerRot_ = Quaternion(1, 0, 0, 0);
  std::vector<float> scratch_;
  std::vector<float> history_;
  size_t historyPos_ = 0;
};

// Appends frames to a ring of `frames` × channels values.
void PushHistory(std::vector<float>& ring, size_t& pos, int channels, std::span<const float> data);
// Reads the newest out.size() frames of one channel from a ring, oldest first.
void ReadHistory(const std::vector<float>& ring, size_t pos, int channels, int channel, std::span<float> out);

}  // namespace engine
