// Voice notes and the voice-activated recorder, with WAV-file microphones made here and driven
// by the virtual clock; the speech hook through the simulated phone bridge.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/audio/audio_fixture.h"
#include "engine/platform/phone_bridge.h"
#include "engine/platform/platform.h"
#include "media/AudioRecorder.h"
#include "media/MediaComponents.h"
#include "media/MicroPhoneInput.h"
#include "media/WavCodec.h"
#include "media/XunFeiTestManeger.h"
#include "support/temp_dir.h"
#include "update/log_capture.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

// Voice: `quiet` seconds of silence, `loud` seconds of a 1 kHz tone, then silence.
std::vector<float> Voice(int rate, double quiet, double loud, double total) {
  std::vector<float> v(static_cast<size_t>(total * rate), 0.0f);
  for (size_t i = static_cast<size_t>(quiet * rate); i < static_cast<size_t>((quiet + loud) * rate) && i < v.size(); ++i)
    v[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * i / rate));
  return v;
}

class RecordingTest : public audiotest::AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    RegisterMediaComponents();
    saved = Platform::Current();
    auto p = saved;
    p.persistentDataPath = dir.str();
    Platform::Set(p);
    MicroPhoneInput::m_instance.reset();
  }
  void TearDown() override {
    Platform::Set(saved);
    MicroPhoneInput::m_instance.reset();
    AudioFixture::TearDown();
  }
  void InstallMic(std::vector<float> mono, int rate = 44100) {
    Microphone::Install(std::make_unique<WavFileMicrophone>("mic", std::move(mono), rate));
  }

  testing_support::TempDir dir;
  PlatformProfile saved;
};

TEST_F(RecordingTest, AThreeSecondNoteIsKeptInMemoryAndOnDisk) {
  InstallMic(Voice(44100, 0, 20, 20));
  MicroPhoneInput* mic = MicroPhoneInput::getInstance();
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->sceneObject()->Name(), "MicObj");
  EXPECT_EQ(MicroPhoneInput::micArray, std::vector<std::string>{"mic"});
  EXPECT_EQ(mic->GetAudioFromFileLenth(), -1.0f);  // nothing recorded yet
  AnyLog log;
  mic->StartRecord();
  EXPECT_TRUE(mic->isRecording);
  Run(3.0);
  mic->StopRecord();
  EXPECT_FALSE(mic->isRecording);
  ASSERT_TRUE(mic->audioClip);
  EXPECT_EQ(mic->audioClip->samples(), 3 * 44100);
  EXPECT_EQ(mic->audioClip->frequency(), 44100);
  const std::string path = mic->GetSaveFilePath();
  EXPECT_EQ(path, dir.str() + "/corvel_microPhoneInput.wav");
  EXPECT_EQ(fs::file_size(path), 2u * 3 * 44100 + 44);
  EXPECT_FLOAT_EQ(mic->GetAudioFromFileLenth(), 3.0f);
  EXPECT_TRUE(log.Has("StartRecord"));
  EXPECT_TRUE(log.Has("excute StopRecord"));
  EXPECT_FALSE(Microphone::IsRecording(""));

  // Played from memory on the assigned source.
  AudioSource* player = NewSource("player");
  mic->_audio = Ref<AudioSource>(player);
  player->SetMute(true);
  mic->PlayRecord();
  EXPECT_TRUE(player->isPlaying());
  EXPECT_FALSE(player->mute());
  EXPECT_EQ(player->clip(), mic->audioClip);
}

TEST_F(RecordingTest, ARecordingStopsByItselfAtTenSeconds) {
  InstallMic(Voice(44100, 0, 20, 20));
  MicroPhoneInput* mic = MicroPhoneInput::getInstance();
  mic->StartRecord();
  Run(12.0, 0.05);
  mic->StopRecord();
  ASSERT_TRUE(mic->audioClip);
  EXPECT_EQ(mic->audioClip->samples(), 10 * 44100);
  EXPECT_EQ(fs::file_size(mic->GetSaveFilePath()), 2u * 10 * 44100 + 44);
}

TEST_F(RecordingTest, AfterARestartTheStoredFileIsPlayed) {
  InstallMic(Voice(44100, 0, 2, 5));
  MicroPhoneInput::getInstance()->StartRecord();
  Run(1.0);
  MicroPhoneInput::getInstance()->StopRecord();
  // A fresh instance in a scene (as after a restart) holds no clip in memory.
  auto obj = SceneObject::Create("scene mic");
  AudioSource* player = obj->AddComponent<AudioSource>();
  auto* fresh = obj->AddComponent<MicroPhoneInput>();
  EXPECT_EQ(MicroPhoneInput::getInstance(), fresh);
  EXPECT_EQ(fresh->audio(), player);  // found on its own object
  fresh->PlayRecord();
  ASSERT_TRUE(player->clip());
  EXPECT_EQ(player->clip()->samples(), 44100);
  EXPECT_TRUE(player->isPlaying());
  // Without a player there is a warning and no crash.
  fresh->_audio.reset();
  DestroyImmediate(player);
  AnyLog log;
  fresh->PlayRecord();
  EXPECT_TRUE(log.Has("MicroPhoneInput.PlayAudioFromFile() audio is null"));
}

TEST_F(RecordingTest, WithoutAMicrophoneNothingIsCaptured) {
  AnyLog log;
  EXPECT_FALSE(MicroPhoneInput::GetMicLength());
  EXPECT_TRUE(log.Has("Microphone.devices is null"));
  MicroPhoneInput* mic = MicroPhoneInput::getInstance();
  mic->StopRecord();  // without a start: only the log line
  EXPECT_TRUE(log.Has("read StopRecord"));
  mic->StartRecord();
  EXPECT_TRUE(mic->isRecording);
  Run(0.5);
  mic->StopRecord();
  EXPECT_FALSE(mic->isRecording);
  EXPECT_FALSE(mic->audioClip);
  EXPECT_FALSE(fs::exists(mic->GetSaveFilePath()));
}

TEST_F(RecordingTest, TheRecorderKeepsTheVoiceAndCutsTheLastSecond) {
  // One second of silence, two of voice, then silence: capture starts on the voice and ends two
  // seconds after it, keeping the voice and one second of what followed.
  InstallMic(Voice(44100, 1, 2, 30));
  auto obj = SceneObject::Create("recorder");
  AudioSource* src = obj->AddComponent<AudioSource>();
  std::vector<std::shared_ptr<AudioClip>> ended;
  int started = 0;
  auto* rec = obj->AddComponent<AudioRecorder>();  // wakes and starts capturing
  rec->OnRecordingEnd.AddListener([&](std::shared_ptr<AudioClip> c) { ended.push_back(c); });
  rec->OnRecordingStart.AddListener([&] { ++started; });
  EXPECT_EQ(rec->State(), RecordingState::Sleep);
  EXPECT_EQ(rec->usedFrequency(), 44100);  // the device takes any rate: the asked one, not 100
  EXPECT_TRUE(src->isPlaying());
  Run(0.9);
  EXPECT_EQ(rec->State(), RecordingState::Sleep);
  EXPECT_LT(rec->currentFrameAverage, rec->noiseMin);
  Run(0.3);
  EXPECT_EQ(rec->State(), RecordingState::Record);
  EXPECT_GT(rec->currentFrameAverage, rec->noiseMin);
  Run(5.0);
  EXPECT_EQ(rec->State(), RecordingState::Stop);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]->Name(), "audio");
  // Voice from about 1 s to 3 s; the stop comes a little over 2 s after it.
  EXPECT_NEAR(rec->startSample() / 44100.0, 1.0, 0.05);
  EXPECT_NEAR(ended[0]->length(), 3.0, 0.1);
  EXPECT_FALSE(Microphone::IsRecording(""));
  EXPECT_FALSE(src->isPlaying());
  EXPECT_EQ(started, 0);  // raised inside the wake-up, before anyone listened
}

TEST_F(RecordingTest, AVoiceStoppedWithinASecondGivesNoClip) {
  InstallMic(Voice(44100, 0.5, 5, 30));
  auto obj = SceneObject::Create("recorder");
  obj->AddComponent<AudioSource>();
  auto* rec = obj->AddComponent<AudioRecorder>();
  int ended = 0;
  rec->OnRecordingEnd.AddListener([&](std::shared_ptr<AudioClip>) { ++ended; });
  Run(1.0);
  ASSERT_EQ(rec->State(), RecordingState::Record);
  Run(0.4);
  rec->StopRecording();
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(rec->State(), RecordingState::Stop);
}

// A device that takes a range of rates and never delivers anything.
class DeadDevice final : public CaptureDevice {
 public:
  std::string name() const override { return "dead"; }
  void Caps(int& lo, int& hi) const override { lo = 8000, hi = 16000; }
  bool Begin(int, double) override { return true; }
  void End() override {}
  void Read(double, std::vector<float>&) override {}
};

TEST_F(RecordingTest, TheWaitForTheFirstSampleIsBounded) {
  Microphone::Install(std::make_unique<DeadDevice>());
  auto obj = SceneObject::Create("recorder");
  obj->AddComponent<AudioSource>();
  const double before = clock->Now();
  AnyLog log;
  auto* rec = obj->AddComponent<AudioRecorder>();
  EXPECT_EQ(rec->State(), RecordingState::Sleep);
  EXPECT_EQ(rec->usedFrequency(), 16000);  // 44100 clamped to the device's range
  EXPECT_NEAR(clock->Now() - before, AudioRecorder::kFirstSampleWait, 1e-9);
  EXPECT_TRUE(log.Has("no sample within a second"));
}

TEST_F(RecordingTest, TheRecorderWithoutAMicrophoneReportsFalse) {
  AnyLog log;
  auto obj = SceneObject::Create("recorder");
  auto* rec = obj->AddComponent<AudioRecorder>();
  EXPECT_FALSE(rec->StartRecording());
  EXPECT_TRUE(log.Has("Microphone was not find"));
  EXPECT_EQ(rec->State(), RecordingState::Stop);
  Run(0.1);
  EXPECT_EQ(rec->currentFrameAverage, 0.0f);
}

TEST(XunFeiHook, StartsTheActivitysSpeechListenerAfterInit) {
  auto bridge = std::make_unique<SimulatedPhoneBridge>();
  SimulatedPhoneBridge* sim = bridge.get();
  PhoneBridge::Set(std::move(bridge));
  Engine eng{std::make_shared<VirtualClock>()};
  auto obj = SceneObject::Create("xf");
  auto* xf = obj->AddComponent<XunFeiTestManeger>();
  xf->StartListener();
  EXPECT_TRUE(sim->calls.empty());  // no activity before Init
  xf->Init();
  xf->StartListener();
  ASSERT_EQ(sim->calls.size(), 1u);
  EXPECT_EQ(sim->calls[0].className, XunFeiTestManeger::kPlayerClass);
  EXPECT_EQ(sim->calls[0].staticMethod, "currentActivity");
  EXPECT_EQ(sim->calls[0].thenMethod, "startSpeechListener");
  EXPECT_TRUE(sim->calls[0].args.empty());
  xf->Result("hello");
  PhoneBridge::Set(nullptr);
}

}  // namespace
