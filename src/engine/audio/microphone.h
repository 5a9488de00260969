// Microphones: capture devices filling a looping or one-pass clip, pumped by the frame step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/audio_clip.h"

namespace engine {

// Where microphone samples come from (SDL2 capture, a WAV file paced by the engine clock).
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual std::string name() const = 0;
  // The rates the device takes; 0 and 0 mean any rate.
  virtual void Caps(int& minFrequency, int& maxFrequency) const = 0;
  // Capture begins at `frequency` at engine-clock time `now`; false when the device refuses.
  virtual bool Begin(int frequency, double now) = 0;
  virtual void End() = 0;
  // Appends the mono samples that arrived up to `now`.
  virtual void Read(double now, std::vector<float>& out) = 0;
};

// A WAV file as the microphone: its samples (mixed to mono, resampled to the asked rate) arrive
// as the engine clock advances, then silence.
class WavFileMicrophone final : public CaptureDevice {
 public:
  // Throws WavError or std::runtime_error naming the file.
  explicit WavFileMicrophone(const std::string& path);
  WavFileMicrophone(std::string name, std::vector<float> mono, int frequency);
  std::string name() const override { return name_; }
  void Caps(int& minFrequency, int& maxFrequency) const override { minFrequency = maxFrequency = 0; }
  bool Begin(int frequency, double now) override;
  void End() override { running_ = false; }
  void Read(double now, std::vector<float>& out) override;

 private:
  std::string name_;
  std::vector<float> mono_;
  int fileRate_ = 0;
  int rate_ = 0;
  double start_ = 0;
  int64_t delivered_ = 0;
  bool running_ = false;
};

class Microphone {
 public:
  // Names of the installed devices; the first is the default.
  static std::vector<std::string> devices();
  static void Install(std::unique_ptr<CaptureDevice> device);
  static void RemoveAll();

  // Starts capture into a new mono clip of lengthSec × frequency samples; "" is the default
  // device. Null (and a console warning) for an unknown device or one that refuses; bad lengths
  // or rates throw std::invalid_argument.
  static std::shared_ptr<AudioClip> Start(const std::string& device, bool loop, int lengthSec, int frequency);
  static void End(const std::string& device);
  static bool IsRecording(const std::string& device);
  // Samples written into the clip (where the next one goes; a one-pass clip stays at its end).
  static int GetPosition(const std::string& device);
  static void GetDeviceCaps(const std::string& device, int& minFrequency, int& maxFrequency);

  // Moves what the devices delivered up to `now` (engine clock) into their clips.
  static void Pump(double now);
};

}  // namespace engine
