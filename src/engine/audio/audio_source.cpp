/*
 * Lets scene objects play clips by editing a state record shared with the audio system. Accessors
 * and playback calls take the system's lock, because the mixer works on the same records. Playback
 * position is a 64-bit fixed-point number, with whole clip frames in the upper 32 bits and the
 * fraction in the lower. Live sources and listeners also sit in two plain lists, which
 * UpdateFromScene walks once a frame to copy their transforms into the system.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/audio/fft_magnitudes.h"
#include "engine/core/component_fields.h"

namespace engine {

namespace {

// Frame-thread registry of live sources and listeners, for their positions.
std::vector<AudioSource*>& Sources() {
  // UpdateFromScene walks this list without the lock, so sources must be created and destroyed on
  // the frame thread.
  static std::vector<AudioSource*> v;
  return v;
}
std::vector<AudioListener*>& Listeners() {
  // Kept in order of construction, which decides the listener that wins when several are active.
  static std::vector<AudioListener*> v;
  return v;
}

AudioSystem& Sys() { return AudioSystem::Instance(); }

// Puts a voice back to zero gain with no ramp under way. The phase is left alone, so callers that
// want a rewind set it themselves.
void Restart(AudioVoice& v) {
  v.gain[0] = v.gain[1] = 0;
  v.rampTarget[0] = v.rampTarget[1] = 0;
  v.rampLeft = 0;
  v.done = false;
}

void CheckSpectrum(size_t n) {
  if (!ValidSpectrumSize(n)) throw std::invalid_argument("spectrum size must be a power of two from 64 to 8192");
}

}  // namespace

AudioSource::AudioSource() : state_(Sys().AddSource()) {
  auto l = Sys().lock();
  state_->enabled = false;  // until OnEnable
  Sources().push_back(this);
}

// Repeats OnDestroy for sources that never got that call; erasing a pointer that has already gone
// does nothing. The shared pointer keeps the state usable between the two.
AudioSource::~AudioSource() {
  std::erase(Sources(), this);
  Sys().RemoveSource(state_);
}

void AudioSource::OnEnable() {
  auto l = Sys().lock();
  state_->enabled = true;
}

// Only the flag changes: the playing state and position stay as they were.
void AudioSource::OnDisable() {
  auto l = Sys().lock();
  state_->enabled = false;
}

void AudioSource::OnDestroy() {
  std::erase(Sources(), this);
  Sys().RemoveSource(state_);
}

std::shared_ptr<AudioClip> AudioSource::clip() const {
  auto l = Sys().lock();
  return state_->main.clip;
}

// One-shots already started are not touched, as they hold clips of their own.
void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  auto l = Sys().lock();
  state_->playing = false;
  state_->paused = false;
  state_->main.clip = std::move(clip);
  state_->main.phase = 0;
  Restart(state_->main);
}

void AudioSource::Play() {
  AudioSystem& sys = Sys();
  auto l = sys.lock();
  SourceState& s = *state_;
  // Resuming returns before Restart, so position, gain and any scheduled start survive. A source
  // paused while not playing falls through to a normal start.
  if (s.paused && s.playing) {
    s.paused = false;
    return;
  }
  // After SetClip and SetTime(2), the first Play starts two seconds in; a second Play while that
  // runs goes back to 0.
  if (s.playing) s.main.phase = 0;  // playing again restarts
  s.paused = false;
  s.playing = static_cast<bool>(s.main.clip);
  // Zero drops a start time left by PlayDelayed or PlayScheduled. Without a clip the source simply
  // does not play.
  s.main.startAt = 0;
  Restart(s.main);
}

void AudioSource::PlayDelayed(float seconds) {
  AudioSystem& sys = Sys();
  // The start is an absolute output frame: 0.5 s at 48000 Hz is 24000 frames past those already
  // mixed. With 0 as the first argument, std::max turns NaN as well as negative delays into 0.
  const int64_t at = sys.framesMixed() + static_cast<int64_t>(std::llround(std::max(0.0f, seconds) * sys.rate()));
  auto l = sys.lock();
  SourceState& s = *state_;
  // Always rewinds, unlike Play, so a time set beforehand is lost. The playing flag goes up at
  // once, before the start frame is reached.
  s.main.phase = 0;
  s.paused = false;
  s.playing = static_cast<bool>(s.main.clip);
  s.main.startAt = at;
  Restart(s.main);
}

void AudioSource::PlayScheduled(double dspTime) {
  AudioSystem& sys = Sys();
  auto l = sys.lock();
  SourceState& s = *state_;
  s.main.phase = 0;
  s.paused = false;
  s.playing = static_cast<bool>(s.main.clip);
  // Here the time is already absolute, so the mixed count is not added: 2.5 at 48000 Hz is frame
  // 120000.
  s.main.startAt = static_cast<int64_t>(std::llround(std::max(0.0, dspTime) * sys.rate()));
  Restart(s.main);
}

// Each call adds a voice of its own, so shots can overlap and the main clip goes on. The scale has
// no upper limit; negative values and NaN become 0.
void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
  if (!clip) return;
  auto l = Sys().lock();
  AudioVoice v;
  v.clip = std::move(clip);
  v.scale = std::max(0.0f, volumeScale);
  state_->shots.push_back(std::move(v));
}

void AudioSource::Pause() {
  auto l = Sys().lock();
  state_->paused = true;
}

void AudioSource::UnPause() {
  auto l = Sys().lock();
  state_->paused = false;
}

void AudioSource::Stop() {
  auto l = Sys().lock();
  state_->playing = false;
  state_->paused = false;
  state_->main.phase = 0;
  state_->shots.clear();
}

// Tells only of the main clip: one-shots do not count.
bool AudioSource::isPlaying() const {
  auto l = Sys().lock();
  return state_->playing && !state_->paused;
}

bool AudioSource::loop() const {
  auto l = Sys().lock();
  return state_->loop;
}
void AudioSource::SetLoop(bool on) {
  auto l = Sys().lock();
  state_->loop = on;
}
bool AudioSource::mute() const {
  auto l = Sys().lock();
  return state_->mute;
}
void AudioSource::SetMute(bool on) {
  auto l = Sys().lock();
  state_->mute = on;
}
float AudioSource::volume() const {
  auto l = Sys().lock();
  return state_->volume;
}
void AudioSource::SetVolume(float v) {
  auto l = Sys().lock();
  // NaN is tested first because std::clamp would hand it back unchanged.
  state_->volume = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}
float AudioSource::pitch() const {
  auto l = Sys().lock();
  return state_->pitch;
}
void AudioSource::SetPitch(float p) {
  auto l = Sys().lock();
  state_->pitch = std::isnan(p) ? 1.0f : std::clamp(p, 0.0f, 3.0f);
}

float AudioSource::time() const {
  auto l = Sys().lock();
  const AudioClip* c = state_->main.clip.get();
  if (!c) return 0;
  // 4294967296 is 2^32, which turns the fixed-point phase into frames. It is divided by the clip's
  // own rate, not the output's: frame 22050 of a 44100 Hz clip is 0.5 s.
  return static_cast<float>(static_cast<double>(state_->main.phase) / 4294967296.0 / c->frequency());
}

void AudioSource::SetTime(float seconds) {
  auto l = Sys().lock();
  const AudioClip* c = state_->main.clip.get();
  if (!c || std::isnan(seconds)) return;
  // Times outside the clip go to its nearest end. At 44100 Hz, 0.25 s becomes frame 11025, then is
  // scaled by 2^32.
  double frames = std::clamp(static_cast<double>(seconds) * c->frequency(), 0.0, static_cast<double>(c->samples()));
  state_->main.phase = static_cast<uint64_t>(frames * 4294967296.0);
}

int AudioSource::timeSamples() const {
  auto l = Sys().lock();
  // The shift drops the fraction of a frame, so the result rounds down.
  return static_cast<int>(state_->main.phase >> 32);
}

void AudioSource::SetTimeSamples(int frames) {
  auto l = Sys().lock();
  const AudioClip* c = state_->main.clip.get();
  if (!c) return;
  // Widened to 64 bits before the shift, which would otherwise push the frame number out of an
  // int.
  state_->main.phase = static_cast<uint64_t>(std::clamp(frames, 0, c->samples())) << 32;
}

float AudioSource::spatialBlend() const {
  auto l = Sys().lock();
  return state_->spatialBlend;
}
void AudioSource::SetSpatialBlend(float b) {
  auto l = Sys().lock();
  state_->spatialBlend = std::isnan(b) ? 0.0f : std::clamp(b, 0.0f, 1.0f);
}
RolloffMode AudioSource::rolloffMode() const {
  auto l = Sys().lock();
  return state_->rolloff;
}
void AudioSource::SetRolloffMode(RolloffMode m) {
  auto l = Sys().lock();
  state_->rolloff = m;
}
float AudioSource::minDistance() const {
  auto l = Sys().lock();
  return state_->minDistance;
}
void AudioSource::SetMinDistance(float d) {
  auto l = Sys().lock();
  // The argument order makes NaN become 0, as it does for the maximum distance.
  state_->minDistance = std::max(0.0f, d);
}
float AudioSource::maxDistance() const {
  auto l = Sys().lock();
  return state_->maxDistance;
}
void AudioSource::SetMaxDistance(float d) {
  auto l = Sys().lock();
  state_->maxDistance = std::max(0.0f, d);
}

void AudioSource::GetOutputData(std::span<float> out, int channel) const {
  AudioSystem& sys = Sys();
  auto l = sys.lock();
  AudioSystem::SourceOutput(*state_, sys.channels(), out, channel);
}

void AudioSource::GetSpectrumData(std::span<float> out, int channel, SpectrumWindow window) const {
  CheckSpectrum(out.size());
  // The transform takes two samples for each bin, so 1024 bins read the newest 2048 frames.
  // GetOutputData releases the lock on return, so the transform does not hold up the mixer.
  std::vector<float> samples(out.size() * 2);
  GetOutputData(samples, channel);
  ComputeSpectrum(samples, window, out);
}

AudioListener::AudioListener() { Listeners().push_back(this); }
AudioListener::~AudioListener() { std::erase(Listeners(), this); }

// Volume and pause belong to the whole system, so these static calls work with no listener in the
// scene.
float AudioListener::volume() {
  auto l = Sys().lock();
  return Sys().masterVolume;
}
void AudioListener::SetVolume(float v) {
  auto l = Sys().lock();
  Sys().masterVolume = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}
bool AudioListener::pause() {
  auto l = Sys().lock();
  return Sys().paused;
}
void AudioListener::SetPause(bool on) {
  auto l = Sys().lock();
  Sys().paused = on;
}
void AudioListener::GetOutputData(std::span<float> out, int channel) { Sys().MasterOutput(out, channel); }
void AudioListener::GetSpectrumData(std::span<float> out, int channel, SpectrumWindow window) {
  CheckSpectrum(out.size());
  std::vector<float> samples(out.size() * 2);
  Sys().MasterOutput(samples, channel);
  ComputeSpectrum(samples, window, out);
}

// Sources without a live scene object are passed over and keep their last position.
void AudioSystem::UpdateFromScene() {
  // Read transforms without the lock, then hand the positions over in one short lock.
  thread_local std::vector<std::pair<SourceState*, Vector3>> positions;
  // Emptied but not freed, so later frames reuse the capacity.
  positions.clear();
  for (AudioSource* s : Sources())
    if (!s->IsDestroyed() && s->sceneObject()) positions.emplace_back(s->state().get(), s->transform()->position());
  AudioListener* listener = nullptr;
  for (AudioListener* a : Listeners())
    if (!a->IsDestroyed() && a->isActiveAndEnabled()) {
      listener = a;
      break;
    }
  // These defaults stand when no listener is active.
  Vector3 lp{0, 0, 0};
  Quaternion lr(1, 0, 0, 0);
  if (listener) {
    lp = listener->transform()->position();
    lr = listener->transform()->rotation();
  }
  auto l = lock();
  for (auto& [state, pos] : positions) state->position = pos;
  listenerPos_ = lp;
  listenerRot_ = lr;
}

void RegisterAudioComponents() {
  // The flag makes repeated calls harmless, so each type is registered once.
  static bool done = false;
  if (done) return;
  done = true;
  // Properties are bound to the accessors, not to the raw state, so values set this way get the
  // same clamping and locking as direct calls.
  RegisterComponent<AudioSource>("AudioSource", "Behaviour")
      .Property("loop", &AudioSource::loop, &AudioSource::SetLoop)
      .Property("mute", &AudioSource::mute, &AudioSource::SetMute)
      .Property("volume", &AudioSource::volume, &AudioSource::SetVolume)
      .Property("pitch", &AudioSource::pitch, &AudioSource::SetPitch)
      .Property("spatialBlend", &AudioSource::spatialBlend, &AudioSource::SetSpatialBlend)
      .Property("minDistance", &AudioSource::minDistance, &AudioSource::SetMinDistance)
      .Property("maxDistance", &AudioSource::maxDistance, &AudioSource::SetMaxDistance);
  RegisterComponent<AudioListener>("AudioListener", "Behaviour");
}

}  // namespace engine
