// The sound card through SDL2: an output whose callback pulls the mixer on SDL's audio thread,
// and capture devices for the microphone.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/audio_output.h"
#include "engine/audio/microphone.h"

namespace engine {

class SdlAudioOutput final : public AudioOutput {
 public:
  // Opens the default playback device at the system's format (SDL converts when the card
  // differs). Throws std::runtime_error with SDL's reason.
  explicit SdlAudioOutput(AudioSystem& system);
  ~SdlAudioOutput() override;

 private:
  static void Callback(void* self, unsigned char* stream, int len);
  AudioSystem& system_;
  unsigned device_ = 0;
};

class SdlCaptureDevice final : public CaptureDevice {
 public:
  // The capture devices SDL sees (none when SDL's audio cannot start).
  static std::vector<std::unique_ptr<CaptureDevice>> List();

  explicit SdlCaptureDevice(std::string name) : name_(std::move(name)) {}
  ~SdlCaptureDevice() override { End(); }
  std::string name() const override { return name_; }
  // SDL converts to any rate.
  void Caps(int& minFrequency, int& maxFrequency) const override { minFrequency = maxFrequency = 0; }
  bool Begin(int frequency, double now) override;
  void End() override;
  void Read(double now, std::vector<float>& out) override;

 private:
  static void Callback(void* self, unsigned char* stream, int len);
  std::string name_;
  unsigned device_ = 0;
  std::mutex mutex_;
  std::vector<float> pending_;
};

}  // namespace engine
