// An engine on the virtual clock with the null output keeping what it mixed.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/audio_output.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/microphone.h"
#include "engine/core/engine.h"

namespace audiotest {

// Samples are interleaved and all channels carry the same value. The sine starts at phase zero, so
// tests can work out any frame as amp × sin(2π × freq × i / rate).
inline std::shared_ptr<engine::AudioClip> Tone(float freq, float amp, int rate, int frames, int channels = 1) {
  std::vector<float> d(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) d[static_cast<size_t>(i) * channels + c] = amp * std::sin(2 * M_PI * freq * i / rate);
  return std::make_shared<engine::AudioClip>("tone", channels, rate, std::move(d));
}

inline std::shared_ptr<engine::AudioClip> Constant(float v, int rate, int frames, const char* name = "constant") {
  return std::make_shared<engine::AudioClip>(name, 1, rate, std::vector<float>(static_cast<size_t>(frames), v));
}

// AudioSystem and Microphone are shared by the whole process, so each test starts by resetting
// them. L and R count frames and rely on the two interleaved channels configured in SetUp: frame
// 10 is at indices 20 and 21.
class AudioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::RegisterAudioComponents();
    engine::AudioSystem::Instance().Configure(48000, 2);
    engine::AudioSystem::Instance().Reset();
    engine::Microphone::RemoveAll();
    out.keep = true;
    hook = engine::InstallAudioFrameStep(eng, &out);
  }
  void TearDown() override {
    // The hook was given a pointer to out, and out is destroyed before eng, so it is removed while
    // both still exist.
    eng.RemoveHook(hook);
    engine::Microphone::RemoveAll();
  }
  // Runs frames of dt until `seconds` have passed.
  void Run(double seconds, double dt = 1.0 / 60) {
    // Rounded, because a quotient such as 2.9999 would otherwise lose a frame. 0.05 s is 3 steps,
    // or 2400 audio frames.
    const int64_t frames = std::llround(seconds / dt);
    for (int64_t i = 0; i < frames; ++i) eng.Step(dt);
  }
  float L(size_t frame) const { return out.kept.at(frame * 2); }
  float R(size_t frame) const { return out.kept.at(frame * 2 + 1); }
  size_t framesKept() const { return out.kept.size() / 2; }
  // The object stays in objects, where a test can find and destroy it; the returned pointer must
  // not be used after that.
  engine::AudioSource* NewSource(const char* name = "src") {
    objects.push_back(engine::SceneObject::Create(name));
    return objects.back()->AddComponent<engine::AudioSource>();
  }

  std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
  // Built from clock, so clock has to be declared first.
  engine::Engine eng{clock};
  engine::NullAudioOutput out{engine::AudioSystem::Instance()};
  std::vector<engine::SceneObjectPtr> objects;
  int hook = 0;
};

}  // namespace audiotest
