/*
 * Records a voice note, trims it to what arrived, saves it as a WAV file and plays it back.
 * StartRecord puts the live clip in audioClip; StopRecord replaces it with a trimmed copy, ends
 * the capture and saves. PlayRecord prefers the clip in memory and falls back to the file, while
 * GetAudioFromFileLenth reads the file each time. Standard exceptions from saving and loading are
 * caught and logged here, so callers learn of a failure from the log or from a length of -1.
 */
#include "media/MicroPhoneInput.h"

#include <filesystem>

#include "engine/audio/microphone.h"
#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "media/WavCodec.h"
#include "util/log/LogSystem.h"

namespace {
using com::Log::plugin::log::LogSystem;
void Info(const std::string& m) { LogSystem::InfoT("", "{0}", m); }
void Warn(const std::string& m) { LogSystem::WarnT("", "{0}", m); }
}  // namespace

engine::Ref<MicroPhoneInput> MicroPhoneInput::m_instance;
std::vector<std::string> MicroPhoneInput::micArray;

void MicroPhoneInput::Awake() { m_instance = engine::Ref<MicroPhoneInput>(this); }

// Gives null when this object has no source, so callers test the result; an empty reference is
// looked up again on the next call.
engine::AudioSource* MicroPhoneInput::audio() {
  if (!_audio) _audio = engine::Ref<engine::AudioSource>(GetComponent<engine::AudioSource>());
  return _audio.get();
}

MicroPhoneInput* MicroPhoneInput::getInstance() {
  if (!m_instance) {
    GetMicLength();
    auto obj = engine::SceneObject::Create("MicObj");
    // Assigned here as well as in Awake, so the return below does not depend on when the engine
    // runs Awake.
    m_instance = engine::Ref<MicroPhoneInput>(obj->AddComponent<MicroPhoneInput>());
  }
  return m_instance.get();
}

bool MicroPhoneInput::GetMicLength() {
  micArray = engine::Microphone::devices();
  if (!micArray.empty()) return true;
  Info("Microphone.devices is null");
  return false;
}

void MicroPhoneInput::StartRecord() {
  isRecording = true;
  if (engine::Microphone::devices().empty()) return;
  audioClip = engine::Microphone::Start("", false, kRecordSeconds, kRecordFrequency);
  Info("StartRecord");
}

void MicroPhoneInput::StopRecord() {
  Info("read StopRecord");
  if (!isRecording) return;
  isRecording = false;
  if (engine::Microphone::devices().empty()) return;
  // What arrived up to this moment counts, not only what the last frame step moved.
  if (auto* e = engine::Engine::Current()) engine::Microphone::Pump(e->clock().Now());
  const int p = engine::Microphone::GetPosition("");
  if (audioClip) {
    const int channels = audioClip->channels();
    // The position counts frames, so it is multiplied by the channels: 2.5 seconds of mono at
    // 44100 Hz needs 110250 floats. The copy is taken before End stops the device.
    std::vector<float> head(static_cast<size_t>(p) * channels);
    audioClip->GetData(head, 0);
    audioClip = std::make_shared<engine::AudioClip>(audioClip->Name(), channels, audioClip->frequency(), std::move(head));
  }
  engine::Microphone::End("");
  SaveRecording();
  Info("excute StopRecord");
}

void MicroPhoneInput::SaveRecording() {
  try {
    if (!audioClip) throw WavCodecError("no recording in memory");
    // Written beside the old file and renamed over it, so a failed save keeps the last note.
    const std::string path = GetSaveFilePath();
    const std::string tmp = path + ".tmp";
    try {
      WavCodec::Save(*audioClip, tmp);
    } catch (...) {
      std::error_code ec;
      // The error_code overload does not throw on a failed removal, so the exception that reaches
      // the outer handler is still the one that explains the failed save.
      std::filesystem::remove(tmp, ec);
      throw;
    }
    std::filesystem::rename(tmp, path);
  } catch (const std::exception& e) {
    LogSystem::ErrorT("", "{0}", std::string(e.what()));
  }
}

std::string MicroPhoneInput::GetSaveFilePath() const {
  return engine::Platform::Current().persistentDataPath + "/" + _saveFilePath;
}

void MicroPhoneInput::PlayRecord() {
  if (!audioClip) {
    PlayAudioFromFile();
    return;
  }
  Info("MicroPhoneInput.PlayRecord");
  engine::AudioSource* src = audio();
  if (!src) {
    Warn("MicroPhoneInput.PlayRecord audio is null");
    return;
  }
  src->SetClip(audioClip);
  src->SetMute(false);
  src->SetLoop(false);
  src->Play();
}

void MicroPhoneInput::PlayAudioFromFile() {
  try {
    auto clip = WavCodec::Load(GetSaveFilePath());
    engine::AudioSource* src = audio();
    if (!src) {
      Warn("MicroPhoneInput.PlayAudioFromFile() audio is null");
      return;
    }
    if (!clip) return;
    src->SetClip(clip);
    src->Play();
  } catch (const std::exception& e) {
    LogSystem::ErrorT("", "{0}", std::string(e.what()));
  }
}

float MicroPhoneInput::GetAudioFromFileLenth() {
  try {
    auto clip = WavCodec::Load(GetSaveFilePath());
    // Load gives null for a path it refuses; turning that into an exception sends it through the
    // same -1 result as a missing or damaged file.
    if (!clip) throw WavCodecError("the recording is outside the data folders");
    // The length is the file's, with or without a player to put it on.
    if (engine::AudioSource* src = audio()) src->SetClip(clip);
    return clip->length();
  } catch (const std::exception& e) {
    Warn(std::string("GetAudioFromFileLenth:") + e.what());
    return -1;
  }
}
