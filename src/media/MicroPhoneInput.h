// Voice notes: record from the default microphone, keep the recording as a WAV file in the
// persistent data folder, play it back and tell its length.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/core/scene_object.h"

class MicroPhoneInput final : public engine::Behaviour {
 public:
  static constexpr int kRecordSeconds = 10;
  static constexpr int kRecordFrequency = 44100;

  std::string_view TypeName() const override { return "MicroPhoneInput"; }

  static engine::Ref<MicroPhoneInput> m_instance;
  static std::vector<std::string> micArray;

  engine::Ref<engine::AudioSource> _audio;
  std::shared_ptr<engine::AudioClip> audioClip;
  bool isRecording = false;
  std::string _saveFilePath = "corvel_microPhoneInput.wav";

  // The player: _audio, or the source on this object the first time _audio is empty.
  engine::AudioSource* audio();

  static MicroPhoneInput* getInstance();
  static bool GetMicLength();
  void StartRecord();
  void StopRecord();
  void PlayRecord();
  float GetAudioFromFileLenth();
  std::string GetSaveFilePath() const;

  void Awake() override;

 private:
  void SaveRecording();
  void PlayAudioFromFile();
};
