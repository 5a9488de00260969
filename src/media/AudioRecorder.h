// Voice-activated recording: capture starts when the microphone gets loud, ends after a stretch
// of silence, and the trimmed clip goes to the listeners.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/core/event.h"
#include "engine/core/scene_object.h"

enum class RecordingState { Stop = 0, Prepare = 1, Sleep = 2, Record = 3 };

using AudioRecorderEvent = engine::Event<>;
using AudioRecorderClipEvent = engine::Event<std::shared_ptr<engine::AudioClip>>;

class AudioRecorder final : public engine::Behaviour {
 public:
  // How long StartRecording waits for the device's first sample, in engine-clock seconds.
  static constexpr double kFirstSampleWait = 1.0;

  std::string_view TypeName() const override { return "AudioRecorder"; }

  float noiseMin = 0.1f;
  int frequency = 44100;
  int timeForRecording = 600;
  float timeForSilence = 2.0f;
  AudioRecorderEvent OnRecordingStart;
  AudioRecorderClipEvent OnRecordingEnd;
  float currentFrameAverage = 0;

  RecordingState State() const { return _state; }
  bool StartRecording();
  void StopRecording();
  float GetCurrentFrameAverage();

  void Awake() override;
  void Update() override;

  // Exposed for tests and the debugger.
  int usedFrequency() const { return _frequency; }
  int startSample() const { return _startSample; }

 private:
  engine::Ref<engine::AudioSource> _sourceRecording;
  RecordingState _state = RecordingState::Stop;
  std::array<float, 1024> _clipSampleData{};
  float _time = 0;
  int _frequency = 16000;
  int _startSample = 0;
  std::string _micName;
  std::shared_ptr<engine::AudioClip> live_;
};
