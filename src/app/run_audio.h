// Audio for pethost run: the output device (null, or SDL2 with --audio or --window), the
// --audio-out WAV file and the --mic WAV microphone.
#pragma once

#include <memory>
#include <string>

namespace CLI {
class App;
}
namespace engine {
class Engine;
}

namespace app {

struct AudioRunOptions {
  bool device = false;   // --audio: play on the sound card
  std::string out;       // --audio-out FILE.wav
  std::string mic;       // --mic FILE.wav
};

void AddAudioOptions(CLI::App* cmd, AudioRunOptions& options);

// Installs the output and the microphones for one run; undoes it when destroyed. Throws
// std::runtime_error with a message for the user (a missing microphone file, an unwritable
// output, no sound card).
class RunAudio {
 public:
  RunAudio(engine::Engine& engine, const AudioRunOptions& options, bool window);
  ~RunAudio();
  RunAudio(const RunAudio&) = delete;
  RunAudio& operator=(const RunAudio&) = delete;
  // One line for the run's summary ("" when there is nothing to say).
  std::string Summary() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
