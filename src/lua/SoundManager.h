// Sound for scripts: three channels (background music, interface effects, voice), two player
// settings, positional sounds on scene objects and clips registered by path.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "engine/audio/audio_source.h"
#include "shell/Base.h"

namespace LuaFramework {

class SoundManager final : public Manager {
 public:
  static constexpr const char* kBackSoundKey = "LuaFramework_BackSound";
  static constexpr const char* kSoundEffectKey = "LuaFramework_SoundEffect";
  static constexpr float kBgmVolume = 0.2f;
  static constexpr float kUiVolume = 0.042f;
  static constexpr float kVoiceVolume = 0.042f;

  std::string_view TypeName() const override { return "SoundManager"; }

  engine::Ref<engine::AudioSource> _audio_bgm, _audio_ui, _audio_voice;
  std::unordered_map<std::string, std::shared_ptr<engine::AudioClip>> sounds;

  void ProLoadingSoundAssetBound(const std::string& path, std::shared_ptr<engine::AudioClip> oclip);
  static bool CanPlayBackSound();
  static bool CanPlaySoundEffect();
  void PlayBacksound(const std::string& name, bool canPlay, std::shared_ptr<engine::AudioClip> clip);
  void StopBackGround();
  void Play(std::shared_ptr<engine::AudioClip> clip);
  void PlayVoice(std::shared_ptr<engine::AudioClip> clip);
  void PlayClip(std::shared_ptr<engine::AudioClip> clip);
  void PlayVoiceClip(std::shared_ptr<engine::AudioClip> clip);
  void StopEffect();
  void StopVoice();
  void Play3D(std::shared_ptr<engine::AudioClip> clip, engine::SceneObject* target, bool loop, float delay);
  void Stop3D(engine::SceneObject* target);

  void Start() override;

 private:
  // The channel, or a std::runtime_error when the manager has not started yet.
  engine::AudioSource& Channel(const engine::Ref<engine::AudioSource>& c, const char* what) const;
};

}  // namespace LuaFramework
