// The mixer through the null output: gains and their ramp, resampling, pitch, loops, one-shots,
// scheduled starts, roll-off and panning, the master clamp, and repeatability.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>

#include "engine/audio/audio_output.h"
#include "engine/audio/audio_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace engine;
using audiotest::AudioFixture;
using audiotest::Constant;
using audiotest::Tone;
// Frames over which a starting source rises to its full gain; checks of steady levels begin after
// them.
constexpr int kRamp = AudioSystem::kRampFrames;

using MixerTest = AudioFixture;

TEST_F(MixerTest, NullOutputPullsExactlyTheFramesTheClockAdvanced) {
  Run(7.0 / 60);
  EXPECT_EQ(out.framesPulled(), 5600);
  // The total is 5604.8 frames after this step and 5609.6 after the next. The fraction must be
  // carried over: dropping it at each step would end at 5608.
  eng.Step(0.0001);  // 4.8 frames: four now, the rest later
  EXPECT_EQ(out.framesPulled(), 5604);
  eng.Step(0.0001);
  EXPECT_EQ(out.framesPulled(), 5609);
  EXPECT_EQ(AudioSystem::Instance().framesMixed(), 5609);
}

TEST_F(MixerTest, EqualRatesCopySamplesAfterTheStartRampAndStopAtTheEnd) {
  std::vector<float> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  auto clip = std::make_shared<AudioClip>("ramp", 1, 48000, ramp);
  AudioSource* s = NewSource();
  s->SetClip(clip);
  s->SetVolume(0.5f);
  s->Play();
  // 2400 frames, more than the clip's 1000, so its end and the silence after it are both in view.
  Run(0.05);
  // The gain is already 1 / kRamp at frame 0 and reaches 1 at frame kRamp - 1.
  for (size_t i = 1; i < static_cast<size_t>(kRamp); ++i) EXPECT_NEAR(L(i), ramp[i] * 0.5f * (i + 1) / kRamp, 1e-6) << i;
  for (size_t i = kRamp; i < 1000; ++i) {
    ASSERT_FLOAT_EQ(L(i), ramp[i] * 0.5f) << i;
    ASSERT_FLOAT_EQ(R(i), L(i));
  }
  for (size_t i = 1000; i < framesKept(); ++i) ASSERT_EQ(L(i), 0.0f) << i;
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->timeSamples(), 0);  // rewound at the end
}

TEST_F(MixerTest, ResamplesAClipToTheOutputRate) {
  // 440 Hz at 22.05 kHz played at 48 kHz: the pitch stays and the length grows by 48/22.05.
  AudioSource* s = NewSource();
  s->SetClip(Tone(440, 0.8f, 22050, 22050));
  s->Play();
  Run(0.5);
  double worst = 0;
  // Each output frame is compared with the ideal sine at 48 kHz, so an error in pitch would grow
  // into a large difference within the half second.
  for (size_t i = kRamp; i < 24000; ++i) worst = std::max(worst, std::abs(L(i) - 0.8 * std::sin(2 * M_PI * 440 * i / 48000.0)));
  // Linear interpolation of a 440 Hz tone at 22.05 kHz stays within 1% of full scale.
  EXPECT_LT(worst, 0.01);
  EXPECT_NEAR(s->time(), 0.5, 1e-4);
}

TEST_F(MixerTest, PitchChangesSpeedAndLength) {
  AudioSource* s = NewSource();
  s->SetClip(Constant(0.5f, 48000, 4800));
  s->SetPitch(2);
  s->Play();
  Run(0.2);
  // At pitch 2 the 4800 frames last 2400, which makes 2399 the last one heard.
  EXPECT_NE(L(2399), 0.0f);
  EXPECT_EQ(L(2400), 0.0f);
  EXPECT_FALSE(s->isPlaying());
}

TEST_F(MixerTest, LoopsWrapAroundTheClip) {
  std::vector<float> d(100);
  // The pattern of 7 does not divide 100, so it breaks at the seam: the last value, 0.1, is
  // followed by 0, where an unbroken pattern would give 0.2. A wrap that is off by one shows.
  for (int i = 0; i < 100; ++i) d[i] = (i % 7) * 0.1f;
  AudioSource* s = NewSource();
  s->SetClip(std::make_shared<AudioClip>("loop", 1, 48000, d));
  s->SetLoop(true);
  s->Play();
  Run(0.1);
  for (size_t i = kRamp; i < framesKept(); ++i) ASSERT_FLOAT_EQ(L(i), d[i % 100]) << i;
  EXPECT_TRUE(s->isPlaying());
}

TEST_F(MixerTest, OneShotsOverlapAndStopEndsThemAll) {
  AudioSource* s = NewSource();
  s->PlayOneShot(Constant(0.25f, 48000, 48000));
  Run(0.1);
  s->PlayOneShot(Constant(0.25f, 48000, 48000), 0.5f);
  Run(0.1);
  EXPECT_FLOAT_EQ(L(4000), 0.25f);
  // The second shot starts at frame 4800 and adds 0.25 × 0.5 to the first, which is still playing.
  EXPECT_FLOAT_EQ(L(4800 + 1000), 0.25f + 0.125f);
  s->Stop();
  Run(0.1);
  // Only the last frame is checked, so a short fade after Stop would be accepted.
  EXPECT_EQ(L(framesKept() - 1), 0.0f);
}

TEST_F(MixerTest, TheMasterClampsALoudMix) {
  for (int i = 0; i < 3; ++i) {
    AudioSource* s = NewSource();
    s->SetClip(Constant(i == 2 ? -0.9f : 0.9f, 48000, 48000));
    s->Play();
  }
  AudioSource* loud = NewSource();
  loud->SetClip(Constant(0.9f, 48000, 48000));
  loud->Play();
  Run(0.05);
  EXPECT_EQ(L(1000), 1.0f);  // 0.9 × 3 - 0.9 = 1.8, held at full scale
  AudioListener::SetVolume(0.25f);
  Run(0.05);
  // The mix of 1.8 is scaled before it is clamped: 1.8 × 0.25 = 0.45. Clamping first would give
  // 0.25.
  EXPECT_FLOAT_EQ(L(framesKept() - 1), 0.45f);
  // The listener volume is static and would carry over to later tests.
  AudioListener::SetVolume(1);
}

TEST_F(MixerTest, DelayedAndScheduledStartsBeginOnTheirFrame) {
  AudioSource* a = NewSource("a");
  a->SetClip(Constant(0.5f, 48000, 48000));
  // 0.25 s is frame 12000, and the scheduled 0.5 s is frame 24000.
  a->PlayDelayed(0.25f);
  AudioSource* b = NewSource("b");
  b->SetClip(Constant(0.25f, 48000, 48000));
  b->PlayScheduled(0.5);
  // A source waiting for its start already counts as playing.
  EXPECT_TRUE(a->isPlaying());
  Run(0.75);
  EXPECT_EQ(L(11999), 0.0f);
  // The ramp gives its first frame some gain, so the exact starting frame can be seen.
  EXPECT_GT(L(12000), 0.0f);
  EXPECT_FLOAT_EQ(L(12000 + kRamp), 0.5f);
  EXPECT_FLOAT_EQ(L(23999), 0.5f);
  // Both sources are now at full gain: 0.5 + 0.25.
  EXPECT_FLOAT_EQ(L(24000 + kRamp), 0.75f);
}

TEST_F(MixerTest, PauseHoldsThePlaceAndPlayRestarts) {
  AudioSource* s = NewSource();
  s->SetClip(Constant(0.5f, 48000, 96000));
  s->Play();
  Run(0.5);
  s->Pause();
  EXPECT_FALSE(s->isPlaying());
  Run(0.5);
  // The half second spent paused does not move the position.
  EXPECT_NEAR(s->time(), 0.5f, 1e-4);
  EXPECT_EQ(L(framesKept() - 1), 0.0f);
  s->UnPause();
  Run(0.25);
  EXPECT_NEAR(s->time(), 0.75f, 1e-4);
  s->Play();
  Run(0.25);
  // Play starts again from the beginning; going on from 0.75 would have given 1.0.
  EXPECT_NEAR(s->time(), 0.25f, 1e-4);
  s->SetTime(1.5f);
  EXPECT_EQ(s->timeSamples(), 72000);
}

// The expected left and right levels for a source at the given position. The clip is a constant 1,
// so the output is the gain itself.
struct SpatialCase {
  RolloffMode mode;
  Vector3 at;
  float left, right;
};

TEST_F(MixerTest, SpatialSourcesFollowRolloffAndSide) {
  // Minimum distance 1, maximum 10; the listener at the origin looks down -z with +x to its right.
  const SpatialCase cases[] = {
      {RolloffMode::Logarithmic, {0, 0, -0.5f}, 1.0f, 1.0f},   // inside the minimum distance
      {RolloffMode::Logarithmic, {0, 0, -4}, 0.25f, 0.25f},    // min / distance
      {RolloffMode::Logarithmic, {0, 0, -40}, 0.1f, 0.1f},     // held at min / max past the maximum
      {RolloffMode::Linear, {0, 0, -5.5f}, 0.5f, 0.5f},        // halfway between min and max
      {RolloffMode::Linear, {0, 0, -12}, 0.0f, 0.0f},
      {RolloffMode::Logarithmic, {1, 0, 0}, 0.0f, 1.0f},       // hard right: the left ear hears nothing
      {RolloffMode::Logarithmic, {-0.5f, 0, 0}, 1.0f, 0.0f},
  };
  for (const auto& c : cases) {
    // The source of the previous case would add to this mix, so it is destroyed first, while
    // objects still holds the pointer to it.
    for (auto& o : objects) DestroyImmediate(o.get());
    objects.clear();
    out.kept.clear();
    AudioSource* s = NewSource();
    s->transform()->localPosition = c.at;
    s->SetClip(Constant(1.0f, 48000, 48000));
    s->SetSpatialBlend(1);
    s->SetRolloffMode(c.mode);
    s->SetMinDistance(1);
    s->SetMaxDistance(10);
    s->Play();
    Run(0.05);
    // The last frame lies past the start ramp. Linear roll-off at 5.5 gives (10 - 5.5) / (10 - 1)
    // = 0.5.
    EXPECT_NEAR(L(framesKept() - 1), c.left, 1e-5) << c.at.x << "," << c.at.z;
    EXPECT_NEAR(R(framesKept() - 1), c.right, 1e-5) << c.at.x << "," << c.at.z;
  }
}

TEST_F(MixerTest, TheListenerPlacesTheEars) {
  auto ears = SceneObject::Create("ears");
  ears->AddComponent<AudioListener>();
  // With the ears at the origin the distance would be 5 instead of 2, and the level would differ.
  ears->transform()->localPosition = {0, 0, -3};
  AudioSource* s = NewSource();
  s->transform()->localPosition = {0, 0, -5};  // 2 units from the listener
  s->SetClip(Constant(1.0f, 48000, 48000));
  s->SetSpatialBlend(0.5f);
  s->Play();
  Run(0.05);
  EXPECT_NEAR(L(framesKept() - 1), 0.5f + 0.5f * 0.5f, 1e-5);  // half plain, half at 1/2
}

// The same sound mixed under two different frame patterns is the same, sample for sample.
TEST(MixerRepeat, OutputDoesNotDependOnFrameLengths) {
  // Each run resets the shared system and builds its own engine, so the step lengths are the only
  // difference.
  auto runWith = [](std::vector<double> steps) {
    engine::AudioSystem::Instance().Configure(48000, 2);
    engine::AudioSystem::Instance().Reset();
    auto clock = std::make_shared<VirtualClock>();
    Engine eng{clock};
    NullAudioOutput out{AudioSystem::Instance()};
    out.keep = true;
    InstallAudioFrameStep(eng, &out);
    auto obj = SceneObject::Create("s");
    auto* s = obj->AddComponent<AudioSource>();
    s->SetClip(Tone(330, 0.7f, 44100, 44100, 2));
    // With the 44.1 kHz clip this makes the reading step fractional, so the position inside the
    // clip must carry over exactly from one mix call to the next.
    s->SetPitch(1.3f);
    s->SetVolume(0.8f);
    s->Play();
    for (double dt : steps) eng.Step(dt);
    return out.kept;
  };
  std::vector<double> even(30, 1.0 / 60), odd;
  // Steps of 57.6 and 1108.8 audio frames, so the calls differ in size and leave fractions behind.
  for (int i = 0; i < 20; ++i) odd.push_back(i % 3 == 0 ? 0.0012 : 0.0231);
  double sum = 0;
  for (double d : odd) sum += d;
  // The 20 steps add up to 0.3087 s; a last one of 0.1913 s brings both runs to 0.5 s, or 24000
  // frames.
  odd.push_back(0.5 - sum);
  auto a = runWith(even), b = runWith(odd);
  ASSERT_EQ(a.size(), 24000u * 2);
  ASSERT_EQ(b.size(), a.size());
  EXPECT_EQ(a, b);
}

TEST_F(MixerTest, TheWavSinkHoldsExactlyWhatWasMixed) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "mix.wav").string();
  WavFileWriter writer;
  writer.Open(path, 48000, 2);
  // The sink refers to the local writer, so the engine must not be stepped once the writer is
  // closed or gone.
  out.sink = [&](std::span<const float> s) { writer.Write(s); };
  AudioSource* s = NewSource();
  s->SetClip(Tone(1000, 0.9f, 44100, 44100));
  s->Play();
  Run(0.3);
  // Closed before the file is read back, so that it is complete.
  writer.Close();

  // libsndfile wants the format field zeroed before opening a file to read.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 2);
  // 0.3 × 48000. A fatal check, since the buffer below is sized from this count.
  ASSERT_EQ(info.frames, 14400);
  std::vector<float> back(static_cast<size_t>(info.frames) * 2);
  // Counts frames, not values, which is why the buffer holds twice as many floats.
  EXPECT_EQ(sf_readf_float(f, back.data(), info.frames), info.frames);
  sf_close(f);
  // Exact equality, so the file has to store the floats without rounding.
  EXPECT_EQ(back, out.kept);
}

}  // namespace
