// Microphones paced by the engine clock: positions, one-pass and looping clips, resampling of
// the file, silence after it, and the errors.
#include "engine/audio/microphone.h"

#include <gtest/gtest.h>

#include "engine/audio/audio_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace engine;
using MicrophoneTest = audiotest::AudioFixture;

// Rises from 0 to just below 1, so a value tells which sample it came from.
std::vector<float> Ramp(int n) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(n);
  return v;
}

TEST_F(MicrophoneTest, SamplesArriveAsTheClockAdvancesResampledToTheAskedRate) {
  // 11025 samples at 11025 Hz last exactly one second.
  Microphone::Install(std::make_unique<WavFileMicrophone>("file", Ramp(11025), 11025));
  EXPECT_EQ(Microphone::devices(), std::vector<std::string>{"file"});
  // The empty name selects the one installed device. Two seconds at 44100 Hz make the 88200
  // samples expected below.
  auto clip = Microphone::Start("", false, 2, 44100);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->samples(), 88200);
  EXPECT_EQ(clip->channels(), 1);
  EXPECT_EQ(Microphone::GetPosition(""), 0);
  Run(0.5);
  EXPECT_EQ(Microphone::GetPosition("file"), 22050);
  EXPECT_TRUE(Microphone::IsRecording(""));
  // Four clip samples per file sample, interpolated between them.
  auto d = clip->Data();
  // 44100 / 11025 = 4, so clip sample 400 is file sample 100, and 402 lies halfway to the next, at
  // 100.5.
  EXPECT_FLOAT_EQ(d[400], 100.0f / 11025);
  EXPECT_FLOAT_EQ(d[402], 100.5f / 11025);
  // The file lasts one second; after it the microphone is silent.
  Run(1.0);
  EXPECT_EQ(d[44100 + 10], 0.0f);
  // 1.5 × 44100: the position keeps following the clock after the file has run out.
  EXPECT_EQ(Microphone::GetPosition(""), 66150);
}

TEST_F(MicrophoneTest, AOnePassCaptureEndsWhenItsClipIsFullAndALoopWraps) {
  // 100000 samples last 6.25 s at this rate, so a capture that stops within 1.5 s does so because
  // of its clip, not the file.
  Microphone::Install(std::make_unique<WavFileMicrophone>("a", std::vector<float>(100000, 0.5f), 16000));
  Microphone::Install(std::make_unique<WavFileMicrophone>("b", std::vector<float>(100000, 0.5f), 16000));
  auto once = Microphone::Start("a", false, 1, 16000);
  auto loop = Microphone::Start("b", true, 1, 16000);
  ASSERT_TRUE(once && loop);
  Run(1.5);
  EXPECT_FALSE(Microphone::IsRecording("a"));
  // A finished capture reports the full clip length, while one stopped by End reports 0, as
  // checked last.
  EXPECT_EQ(Microphone::GetPosition("a"), 16000);
  EXPECT_TRUE(Microphone::IsRecording("b"));
  // 1.5 s is 24000 samples, and 24000 - 16000 = 8000 after the wrap.
  EXPECT_EQ(Microphone::GetPosition("b"), 8000);
  Microphone::End("b");
  EXPECT_FALSE(Microphone::IsRecording("b"));
  EXPECT_EQ(Microphone::GetPosition("b"), 0);
}

TEST_F(MicrophoneTest, AWavFileIsAMicrophone) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "voice.wav").string();
  {
    // The inner scope destroys the writer before the file is opened for reading.
    WavFileWriter w;
    w.Open(path, 8000, 2);
    std::vector<float> frames = {0.2f, 0.4f, -0.5f, -0.1f};
    w.Write(frames);
  }
  WavFileMicrophone mic(path);
  EXPECT_EQ(mic.name(), "WAV microphone (voice.wav)");
  // Capture starts at clock time 10, so a read 3 / 8000 s later owes three samples. The file has
  // two frames, and the third sample is silence.
  mic.Begin(8000, 10.0);
  std::vector<float> got;
  mic.Read(10.0 + 3.0 / 8000, got);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FLOAT_EQ(got[0], 0.3f);   // channels mixed to mono
  EXPECT_FLOAT_EQ(got[1], -0.3f);
  EXPECT_EQ(got[2], 0.0f);
  EXPECT_THROW(WavFileMicrophone((dir.path() / "missing.wav").string()), std::runtime_error);
}

TEST_F(MicrophoneTest, BadRequestsAreRefused) {
  EXPECT_EQ(Microphone::Start("", false, 1, 44100), nullptr);  // no microphone at all
  Microphone::Install(std::make_unique<WavFileMicrophone>("m", std::vector<float>{}, 44100));
  // A device that cannot be found gives null, while a zero length or rate throws even though a
  // device exists.
  EXPECT_EQ(Microphone::Start("other", false, 1, 44100), nullptr);
  EXPECT_THROW(Microphone::Start("", false, 0, 44100), std::invalid_argument);
  EXPECT_THROW(Microphone::Start("", false, 1, 0), std::invalid_argument);
  // Starting from -1 shows that the call itself writes the zeros.
  int lo = -1, hi = -1;
  Microphone::GetDeviceCaps("m", lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
}

}  // namespace
