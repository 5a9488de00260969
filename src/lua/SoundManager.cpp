/*
 * Plays script sounds through three AudioSources that Start adds to the manager's scene object, so
 * Start must run before a channel is used; until then Channel throws. Play and PlayVoice obey the
 * sound-effect setting, PlayClip and PlayVoiceClip ignore it, and PlayBacksound leaves the
 * decision to the caller's canPlay. Play3D and Stop3D bypass the channels and use a source on the
 * target object.
 */
#include "lua/SoundManager.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "engine/platform/preferences.h"

namespace LuaFramework {

void SoundManager::Start() {
  engine::SceneObject* obj = sceneObject();
  auto add = [&](float volume) {
    auto* s = obj->AddComponent<engine::AudioSource>();
    s->SetVolume(volume);
    return engine::Ref<engine::AudioSource>(s);
  };
  _audio_bgm = add(kBgmVolume);
  _audio_ui = add(kUiVolume);
  _audio_voice = add(kVoiceVolume);
}

engine::AudioSource& SoundManager::Channel(const engine::Ref<engine::AudioSource>& c, const char* what) const {
  engine::AudioSource* s = c.get();
  if (!s) throw std::runtime_error(std::string("SoundManager: the ") + what + " channel does not exist (the manager has not started)");
  return *s;
}

// The entry under the lower-cased path goes first, even when oclip is null. The clip is then
// stored under the path as spelled, unless that key is still taken.
void SoundManager::ProLoadingSoundAssetBound(const std::string& path, std::shared_ptr<engine::AudioClip> oclip) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  sounds.erase(lower);
  if (!oclip || sounds.count(path)) return;
  sounds.emplace(path, std::move(oclip));
}

// An unset preference reads as 1, so sound stays on until the setting is changed.
bool SoundManager::CanPlayBackSound() { return engine::Preferences::GetInt(kBackSoundKey, 1) == 1; }
bool SoundManager::CanPlaySoundEffect() { return engine::Preferences::GetInt(kSoundEffectKey, 1) == 1; }

void SoundManager::PlayBacksound(const std::string& name, bool canPlay, std::shared_ptr<engine::AudioClip> clip) {
  engine::AudioSource& bgm = Channel(_audio_bgm, "background");
  std::shared_ptr<engine::AudioClip> current = bgm.clip();
  // The current clip's name is searched for inside the requested name: "sound/bgm_main" matches a
  // clip called "bgm_main".
  if (current && name.find(current->Name()) != std::string::npos) {
    if (canPlay) return;  // the same music goes on without restarting
    bgm.Stop();
    bgm.SetClip(nullptr);
    return;
  }
  if (!canPlay) {
    bgm.Stop();
    bgm.SetClip(nullptr);
    return;
  }
  bgm.SetLoop(true);
  bgm.SetClip(std::move(clip));
  bgm.Play();
}

void SoundManager::StopBackGround() {
  engine::AudioSource& bgm = Channel(_audio_bgm, "background");
  bgm.Stop();
  bgm.SetClip(nullptr);
}

// The channel is looked up before the setting is read, so a call before Start throws even with
// effects switched off.
void SoundManager::Play(std::shared_ptr<engine::AudioClip> clip) {
  engine::AudioSource& ui = Channel(_audio_ui, "interface");
  if (CanPlaySoundEffect()) ui.PlayOneShot(std::move(clip));
}

void SoundManager::PlayVoice(std::shared_ptr<engine::AudioClip> clip) {
  engine::AudioSource& voice = Channel(_audio_voice, "voice");
  if (CanPlaySoundEffect()) voice.PlayOneShot(std::move(clip));
}

void SoundManager::PlayClip(std::shared_ptr<engine::AudioClip> clip) { Channel(_audio_ui, "interface").PlayOneShot(std::move(clip)); }

void SoundManager::PlayVoiceClip(std::shared_ptr<engine::AudioClip> clip) {
  Channel(_audio_voice, "voice").PlayOneShot(std::move(clip));
}

void SoundManager::StopEffect() { Channel(_audio_ui, "interface").Stop(); }
void SoundManager::StopVoice() { Channel(_audio_voice, "voice").Stop(); }

void SoundManager::Play3D(std::shared_ptr<engine::AudioClip> clip, engine::SceneObject* target, bool loop, float delay) {
  if (!target) throw std::invalid_argument("SoundManager.Play3D: target is nil");
  auto* s = target->GetComponent<engine::AudioSource>();
  // A source already on the target is reused, so its earlier clip and 3D settings are overwritten.
  if (!s) s = target->AddComponent<engine::AudioSource>();
  s->SetSpatialBlend(1);
  s->SetRolloffMode(engine::RolloffMode::Logarithmic);
  s->SetMinDistance(0.5f);
  s->SetMaxDistance(15);
  s->SetLoop(loop);
  s->SetClip(std::move(clip));
  s->PlayDelayed(delay);
}

void SoundManager::Stop3D(engine::SceneObject* target) {
  // A null target is ignored here, whereas Play3D throws for one.
  if (!target) return;
  if (auto* s = target->GetComponent<engine::AudioSource>()) s->Stop();
}

}  // namespace LuaFramework
