// The SDL2 devices on SDL's file-backed "disk" driver: the output callback pulls the mixer and
// the capture device delivers what the input file holds. These devices run in real time on
// SDL's threads, so the test waits (boundedly) for them rather than stepping a clock.
#include "engine/audio/sdl_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/audio/audio_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace engine;

template <class F>
bool WaitFor(F&& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class SdlAudioTest : public audiotest::AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir.path() / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir.path() / "in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    AudioFixture::TearDown();
  }
  testing_support::TempDir dir;
};

TEST_F(SdlAudioTest, TheOutputCallbackPullsTheMixer) {
  AudioSource* s = NewSource();
  s->SetClip(audiotest::Constant(0.5f, 48000, 480000));
  s->Play();
  {
    SdlAudioOutput device(AudioSystem::Instance());
    ASSERT_TRUE(WaitFor([] { return AudioSystem::Instance().framesMixed() >= 4096; }));
  }
  // What the card got: interleaved floats, the source's level once its start ramp is over.
  std::ifstream in(dir.path() / "out.raw", std::ios::binary);
  std::vector<float> got(4096 * 2);
  in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size() * sizeof(float)));
  ASSERT_TRUE(in);
  EXPECT_EQ(got[0], 0.5f / AudioSystem::kRampFrames);
  for (size_t i = AudioSystem::kRampFrames * 2; i < got.size(); ++i) ASSERT_EQ(got[i], 0.5f) << i;
}

TEST_F(SdlAudioTest, TheCaptureDeviceDeliversItsInput) {
  std::vector<float> voice(16000);
  for (size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<float>(i % 100) / 100.0f;
  {
    std::ofstream out(dir.path() / "in.raw", std::ios::binary);
    out.write(reinterpret_cast<const char*>(voice.data()), static_cast<std::streamsize>(voice.size() * sizeof(float)));
  }
  auto devices = SdlCaptureDevice::List();
  ASSERT_FALSE(devices.empty());
  CaptureDevice& mic = *devices.front();
  ASSERT_TRUE(mic.Begin(16000, 0));
  std::vector<float> got;
  ASSERT_TRUE(WaitFor([&] {
    mic.Read(0, got);
    return got.size() >= 2048;
  }));
  mic.End();
  for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(got[i], voice[i]) << i;
}

}  // namespace
