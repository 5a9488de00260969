/*
 * Records from the first listed microphone into a live clip and cuts out the part between the
 * first loud frame and the closing silence. StartRecording, called from Awake, leaves the state at
 * Sleep; Update then measures loudness, moves to Record on a loud frame and calls StopRecording
 * after a quiet stretch. The source plays the live clip, so its timeSamples position marks both
 * ends of the cut. After StopRecording has set Stop, Update does nothing until StartRecording is
 * called again.
 */
#include "media/AudioRecorder.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/microphone.h"
#include "engine/core/engine.h"
#include "util/log/LogSystem.h"

namespace {
using com::Log::plugin::log::LogSystem;
}

void AudioRecorder::Awake() {
  _sourceRecording = engine::Ref<engine::AudioSource>(GetComponent<engine::AudioSource>());
  StartRecording();
}

bool AudioRecorder::StartRecording() {
  auto devices = engine::Microphone::devices();
  if (devices.empty()) {
    LogSystem::WarnT("", "{0}", "Microphone was not find");
    return false;
  }
  _micName = devices.front();
  _state = RecordingState::Prepare;
  int lo = 0, hi = 0;
  engine::Microphone::GetDeviceCaps(_micName, lo, hi);
  if (lo == 0 && hi == 0) {
    // A device that takes any rate: the requested one (raising 0/0 to 100 would record at 100 Hz).
    _frequency = std::max(frequency, 100);
  } else {
    // Both bounds are lifted to 100 and then put in order, because std::clamp is undefined when
    // the low bound exceeds the high one. With a device range of 16000 to 48000, a requested 8000
    // becomes 16000.
    lo = std::max(lo, 100);
    hi = std::max(hi, 100);
    _frequency = std::clamp(frequency, std::min(lo, hi), std::max(lo, hi));
  }
  live_ = engine::Microphone::Start(_micName, false, timeForRecording, _frequency);
  if (!live_) {
    _state = RecordingState::Stop;
    return false;
  }
  if (auto* src = _sourceRecording.get()) src->SetClip(live_);
  // The first sample is waited for, but boundedly: under the virtual clock the wait itself moves
  // time on in small steps, and a device that never delivers cannot hang the run.
  if (engine::Engine* e = engine::Engine::Current()) {
    engine::Clock& clock = e->clock();
    const double deadline = clock.Now() + kFirstSampleWait;
    for (;;) {
      engine::Microphone::Pump(clock.Now());
      if (engine::Microphone::GetPosition(_micName) > 0) break;
      if (clock.Now() >= deadline) {
        LogSystem::WarnT("", "{0}", "AudioRecorder: the microphone gave no sample within a second; going on");
        break;
      }
      clock.WaitUntil(std::min(deadline, clock.Now() + 0.001));
    }
  }
  _state = RecordingState::Sleep;
  if (auto* src = _sourceRecording.get()) src->Play();
  OnRecordingStart.Invoke();
  return true;
}

float AudioRecorder::GetCurrentFrameAverage() {
  if (auto* src = _sourceRecording.get())
    src->GetSpectrumData(_clipSampleData, 0, engine::SpectrumWindow::Rectangular);
  float sum = 0;
  for (float v : _clipSampleData) sum += std::abs(v);
  // The mean magnitude of the 1024 bins, times 1000: a mean of 0.0002 gives 0.2, which is above
  // the default noiseMin of 0.1.
  return sum / 1024.0f * 1000.0f;
}

void AudioRecorder::Update() {
  currentFrameAverage = 0;
  if (_state == RecordingState::Stop) return;
  currentFrameAverage = GetCurrentFrameAverage();
  engine::AudioSource* src = _sourceRecording.get();
  const int position = src ? src->timeSamples() : 0;
  if (_state == RecordingState::Sleep) {
    if (currentFrameAverage > noiseMin) {
      _state = RecordingState::Record;
      _startSample = std::max(0, position);
    }
  } else if (_state == RecordingState::Record) {
    if (currentFrameAverage > noiseMin) {
      // One loud frame restarts the count, so pauses of up to two seconds stay inside the
      // recording.
      _time = 0;
    } else {
      engine::Engine* e = engine::Engine::Current();
      _time += e ? static_cast<float>(e->time().deltaTime) : 0.0f;
      // The position counts from the start of the live clip, so at 44100 Hz with timeForSilence at
      // 2 it must also be past sample 88200.
      if (_time > 2.0f && position > timeForSilence * _frequency) StopRecording();
    }
  }
}

void AudioRecorder::StopRecording() {
  if (engine::Microphone::devices().empty()) return;
  _state = RecordingState::Stop;
  _time = 0;
  engine::AudioSource* src = _sourceRecording.get();
  const int position = src ? src->timeSamples() : 0;
  // The last second is cut off: it is the silence that ended the recording.
  const int length = position - _frequency - _startSample;
  // At 44100 Hz, a position of 220500 and a start of 44100 leave 132300 frames, three seconds.
  // When nothing is left, no clip is sent but the teardown below still runs.
  if (length >= 1 && live_) {
    std::vector<float> samples(static_cast<size_t>(length) * live_->channels());
    if (live_->GetData(samples, _startSample)) {
      auto clip = std::make_shared<engine::AudioClip>("audio", live_->channels(), _frequency, std::move(samples));
      OnRecordingEnd.Invoke(clip);
    }
  }
  // The teardown comes after the copy because GetData reads from live_, and the source lets go of
  // the clip before it is destroyed.
  engine::Microphone::End(_micName);
  if (src) {
    src->Stop();
    src->SetClip(nullptr);
  }
  if (live_) live_->DestroyNow();
  live_.reset();
}
