/*
 * Connects playback and capture to SDL2. The output device's callback pulls blocks from Mix, while
 * the capture callback appends samples to pending_ under a mutex until Read drains them. Each open
 * device holds one start of SDL's audio subsystem, given back when it closes or fails to open.
 */
#include "engine/audio/sdl_audio.h"

#include <SDL2/SDL.h>

#include <stdexcept>

#include "engine/core/console.h"

namespace engine {

SdlAudioOutput::SdlAudioOutput(AudioSystem& system) : system_(system) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw std::runtime_error(std::string("cannot start SDL audio: ") + SDL_GetError());
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = system.rate();
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(system.channels());
  want.samples = 1024;
  want.callback = &SdlAudioOutput::Callback;
  want.userdata = this;
  // The final 0 allows no format changes, so SDL converts and the callback gets the format asked
  // for.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    // Copied before the quit, since later SDL calls may replace the message.
    std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw std::runtime_error("cannot open the sound card: " + why);
  }
  SDL_PauseAudioDevice(device_, 0);
}

SdlAudioOutput::~SdlAudioOutput() {
  SDL_CloseAudioDevice(device_);  // waits for a callback in progress
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioOutput::Callback(void* self, unsigned char* stream, int len) {
  auto* out = static_cast<SdlAudioOutput*>(self);
  // len counts bytes: 1024 stereo frames are 8192 bytes, or 2048 floats.
  out->system_.Mix(std::span<float>(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float)));
}

std::vector<std::unique_ptr<CaptureDevice>> SdlCaptureDevice::List() {
  std::vector<std::unique_ptr<CaptureDevice>> out;
  // SDL counts its subsystem starts: each start here is matched by a quit.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return out;
  int n = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < n; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) out.push_back(std::make_unique<SdlCaptureDevice>(name));
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return out;
}

bool SdlCaptureDevice::Begin(int frequency, double) {
  // Closes an earlier capture first, so a restart does not leave its device and subsystem start
  // behind.
  End();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = frequency;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = &SdlCaptureDevice::Callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(name_.c_str(), 1, &want, &have, 0);
  if (device_ == 0) {
    Console::Warning("cannot open the microphone " + name_ + ": " + SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The new device is still paused here, so only samples from an earlier capture are dropped.
    pending_.clear();
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlCaptureDevice::End() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  // Zero marks the device closed, so a repeated End returns early and the subsystem count stays
  // balanced.
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlCaptureDevice::Callback(void* self, unsigned char* stream, int len) {
  auto* d = static_cast<SdlCaptureDevice*>(self);
  const float* s = reinterpret_cast<const float*>(stream);
  std::lock_guard<std::mutex> g(d->mutex_);
  d->pending_.insert(d->pending_.end(), s, s + static_cast<size_t>(len) / sizeof(float));
}

void SdlCaptureDevice::Read(double, std::vector<float>& out) {
  std::lock_guard<std::mutex> g(mutex_);
  out.insert(out.end(), pending_.begin(), pending_.end());
  // Cleared under the same lock as the copy, so no sample is lost or handed over twice.
  pending_.clear();
}

}  // namespace engine
