// Sources play clips on scene objects; the listener is where spatial sources are heard from.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/audio/audio_system.h"
#include "engine/core/scene_object.h"

namespace engine {

class AudioSource final : public Behaviour {
 public:
  AudioSource();
  ~AudioSource() override;
  std::string_view TypeName() const override { return "AudioSource"; }

  std::shared_ptr<AudioClip> clip() const;
  // A new clip stops the source and rewinds it.
  void SetClip(std::shared_ptr<AudioClip> clip);

  // Plays the clip from its current time (the start unless `time` was set); resumes when paused.
  void Play();
  void PlayDelayed(float seconds);
  // At an absolute time of the output clock (dspTime).
  void PlayScheduled(double dspTime);
  // Plays a clip once over whatever else this source plays.
  void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1);
  void Pause();
  void UnPause();
  // Stops the clip and every one-shot, and rewinds.
  void Stop();
  bool isPlaying() const;

  bool loop() const;
  void SetLoop(bool on);
  bool mute() const;
  void SetMute(bool on);
  float volume() const;
  void SetVolume(float v);  // clamped to 0..1
  float pitch() const;
  void SetPitch(float p);   // clamped to 0..3
  float time() const;       // seconds into the clip
  void SetTime(float seconds);
  int timeSamples() const;  // frames into the clip
  void SetTimeSamples(int frames);

  float spatialBlend() const;
  void SetSpatialBlend(float b);  // 0 plain, 1 fully positional
  RolloffMode rolloffMode() const;
  void SetRolloffMode(RolloffMode m);
  float minDistance() const;
  void SetMinDistance(float d);
  float maxDistance() const;
  void SetMaxDistance(float d);

  // The newest out.size() frames this source produced on one output channel.
  void GetOutputData(std::span<float> out, int channel) const;
  // Magnitudes of out.size() frequency bins (a power of two, 64..8192) of one channel.
  void GetSpectrumData(std::span<float> out, int channel, SpectrumWindow window) const;

  const std::shared_ptr<SourceState>& state() const { return state_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<SourceState> state_;
};

// The first active listener places the ears; without one they sit at the origin.
class AudioListener final : public Behaviour {
 public:
  AudioListener();
  ~AudioListener() override;
  std::string_view TypeName() const override { return "AudioListener"; }
  static float volume();
  static void SetVolume(float v);
  static bool pause();
  static void SetPause(bool on);
  static void GetOutputData(std::span<float> out, int channel);
  static void GetSpectrumData(std::span<float> out, int channel, SpectrumWindow window);
};

// Registers AudioSource and AudioListener with the component registry (idempotent).
void RegisterAudioComponents();

}  // namespace engine
