/*
 * Sets up sound for one run and takes it down again. The constructor configures the shared
 * AudioSystem, installs microphones, opens the WAV file, picks an output and hooks it into the
 * engine's frame; the destructor undoes this. Because the audio system and the microphone list are
 * shared by the process, two RunAudio objects must not overlap.
 */
#include "app/run_audio.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "engine/audio/audio_output.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/microphone.h"
#include "engine/audio/sdl_audio.h"
#include "engine/core/engine.h"
#include "engine/platform/platform.h"

namespace app {

void AddAudioOptions(CLI::App* cmd, AudioRunOptions& o) {
  cmd->add_flag("--audio", o.device, "Play the sound on the sound card (SDL2) instead of the null device");
  cmd->add_option("--audio-out", o.out, "Write everything the mixer produced to a WAV file (32-bit float; mixed by the null device, so nothing plays)");
  cmd->add_option("--mic", o.mic, "Use a WAV file as the microphone, advancing with the engine clock")
      ->check(CLI::ExistingFile);
}

struct RunAudio::Impl {
  // Not owned: the engine must outlive this object, whose destructor removes the hook from it.
  engine::Engine* engine = nullptr;
  int hook = 0;
  std::unique_ptr<engine::AudioOutput> output;
  engine::WavFileWriter writer;
  std::string outPath;
  bool sdl = false;
};

RunAudio::RunAudio(engine::Engine& engine, const AudioRunOptions& o, bool window) : impl_(std::make_unique<Impl>()) {
  impl_->engine = &engine;
  engine::AudioSystem& sys = engine::AudioSystem::Instance();
  sys.Configure(48000, 2);
  sys.Reset();
  engine::Microphone::RemoveAll();
  // A microphone file takes precedence, so real capture devices are not installed beside it, even
  // with --audio.
  if (!o.mic.empty()) {
    engine::Microphone::Install(std::make_unique<engine::WavFileMicrophone>(o.mic));
  } else if (o.device || window) {
    for (auto& d : engine::SdlCaptureDevice::List()) engine::Microphone::Install(std::move(d));
  }
  // Microphones the platform profile names, without a file behind them, are silent.
  for (const auto& name : engine::Platform::Current().microphones)
    engine::Microphone::Install(std::make_unique<engine::WavFileMicrophone>(name, std::vector<float>{}, 44100));

  // The file takes its format from the audio system, so it is opened after Configure.
  if (!o.out.empty()) impl_->writer.Open(o.out, sys.rate(), sys.channels());
  impl_->outPath = o.out;
  // A WAV file rules out the card: --audio together with --audio-out ends up on the null output
  // below.
  if ((o.device || window) && o.out.empty()) {
    try {
      impl_->output = std::make_unique<engine::SdlAudioOutput>(sys);
      impl_->sdl = true;
    } catch (const std::exception& e) {
      // --audio asked for the card and fails without it; a window run plays silently instead.
      if (o.device) throw;
      std::fprintf(stderr, "pethost: no sound in this window run: %s\n", e.what());
    }
  }
  if (!impl_->output) {
    // Headless, or a WAV file asked for: the frame thread pulls exactly what the clock advanced.
    auto null = std::make_unique<engine::NullAudioOutput>(sys);
    // The sink keeps a bare pointer to the writer, which stays valid because Impl does not move.
    if (impl_->writer.isOpen()) null->sink = [w = &impl_->writer](std::span<const float> s) { w->Write(s); };
    impl_->output = std::move(null);
  }
  impl_->hook = engine::InstallAudioFrameStep(engine, impl_->output.get());
}

RunAudio::~RunAudio() {
  // The order matters: the hook uses the output and the output's sink uses the writer, so each
  // user goes before what it uses.
  impl_->engine->RemoveHook(impl_->hook);
  impl_->output.reset();
  // Closing may throw, and an exception leaving a destructor would end the program.
  try {
    impl_->writer.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pethost: %s\n", e.what());
  }
  engine::Microphone::RemoveAll();
  engine::AudioSystem::Instance().Reset();
}

std::string RunAudio::Summary() const {
  if (impl_->outPath.empty()) return impl_->sdl ? "sound card (SDL2)" : "";
  return fmt::format("{} ({} frames)", impl_->outPath, impl_->writer.framesWritten());
}

}  // namespace app
