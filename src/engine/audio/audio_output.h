// Where mixed audio goes. The program picks the output; the audio module only offers them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/audio_system.h"

namespace engine {

class Engine;

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Called on the frame thread with the seconds since the output started.
  virtual void Pump(double seconds) { (void)seconds; }
};

// Headless output: each frame it mixes exactly the frames the clock advanced, counted from the
// absolute position so nothing drifts, and hands them to the sink.
class NullAudioOutput final : public AudioOutput {
 public:
  explicit NullAudioOutput(AudioSystem& system) : system_(system) {}
  void Pump(double seconds) override;
  int64_t framesPulled() const { return pulled_; }

  std::function<void(std::span<const float>)> sink;
  bool keep = false;        // keep everything mixed (tests)
  std::vector<float> kept;  // interleaved

 private:
  AudioSystem& system_;
  int64_t pulled_ = 0;
  std::vector<float> buffer_;
};

// Frames at `rate` covered by `seconds`; a hair of slack absorbs the sum of many frame steps.
int64_t FramesAt(double seconds, int rate);

// Streams interleaved float frames into a WAV file of IEEE floats, so the file holds exactly
// what was mixed. The sizes in the header are written on Close (and by the destructor).
class WavFileWriter {
 public:
  WavFileWriter() = default;
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Throws std::runtime_error naming the path when it cannot be created.
  void Open(const std::string& path, int rate, int channels);
  void Write(std::span<const float> samples);
  void Close();
  bool isOpen() const { return file_ != nullptr; }
  int64_t framesWritten() const { return channels_ ? samples_ / channels_ : 0; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int channels_ = 0;
  int64_t samples_ = 0;
};

// The per-frame audio step, in the input phase: positions from the scene, microphones, then the
// output. Returns the hook id; the output must outlive it.
int InstallAudioFrameStep(Engine& engine, AudioOutput* output);

}  // namespace engine
