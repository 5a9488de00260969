// Audio: clip data, sources, the listener, the output clock and microphones.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/audio/microphone.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"

namespace engine::lua::bind {

namespace {

// Scripts pass sizes; arrays come back as Lua tables, oldest sample first.
std::vector<float> Sized(int n) {
  // The shift binds tighter than the comparison, so the upper limit is 1048576 values, or 4 MiB of
  // floats; one more throws. Testing for less than 1 first also keeps a negative count from
  // turning into a huge size_t below.
  if (n < 1 || n > 1 << 20) throw std::invalid_argument("sample count out of range");
  // The elements start at zero, so whatever a reader leaves unfilled comes back as silence.
  return std::vector<float>(static_cast<size_t>(n));
}

// Gives the Microphone bindings one rule for a missing device name: nil and the empty string reach
// the engine as the same value.
std::string DeviceName(const std::optional<std::string>& d) { return d.value_or(""); }

// The output clock as scripts read it (seconds of audio mixed).
struct AudioSettings {};

}  // namespace

// The calls that read samples share one pattern: the script gives a count, Sized checks it and
// makes the buffer, the engine fills that buffer in place, and it is returned by value. The count
// therefore fixes the length of the returned table, and the engine learns it from the buffer's
// size.
void BindAudio(Registry& r) {
  RegisterAudioComponents();

  // Clip data: whole frames, interleaved, from a frame offset.
  r.Class<AudioClip>("AudioClip")
      .Method("GetData", [](const AudioClip& c, int count, std::optional<int> offset) {
        // The count is in single values, not frames: for a stereo clip, 8 values hold four frames.
        auto out = Sized(count);
        // A refused range is raised as an error, so the script does not mistake the zero-filled
        // buffer for real samples.
        if (!c.GetData(out, offset.value_or(0))) throw std::invalid_argument("range is outside the clip");
        return out;
      }, {"count", "offsetSamples"})
      .Method("SetData", [](AudioClip& c, const std::vector<float>& data, std::optional<int> offset) {
        // Unlike GetData, the outcome is handed back as the return value instead of being raised,
        // so a script has to look at it.
        return c.SetData(data, offset.value_or(0));
      }, {"data", "offsetSamples"});

  // Scripts know this type as AudioRolloffMode, which differs from the C++ name.
  r.Enum<RolloffMode>("AudioRolloffMode").Value("Logarithmic", RolloffMode::Logarithmic).Value("Linear", RolloffMode::Linear);
  // These values are the optional last argument of GetSpectrumData on both the source and the
  // listener.
  r.Enum<SpectrumWindow>("SpectrumWindow")
      .Value("Rectangular", SpectrumWindow::Rectangular)
      .Value("Triangle", SpectrumWindow::Triangle)
      .Value("Hamming", SpectrumWindow::Hamming)
      .Value("Hann", SpectrumWindow::Hann)
      .Value("Blackman", SpectrumWindow::Blackman)
      .Value("BlackmanHarris", SpectrumWindow::BlackmanHarris);

  // Settings are bound as getter and setter pairs, not raw fields, so a script's assignment runs
  // through the source's own setter. isPlaying has no setter; scripts change it through Play,
  // Pause, Stop and the like.
  r.Class<AudioSource>("AudioSource")
      .Base<Behaviour>()
      .Property("clip", &AudioSource::clip, &AudioSource::SetClip)
      .Property("isPlaying", &AudioSource::isPlaying)
      .Property("loop", &AudioSource::loop, &AudioSource::SetLoop)
      .Property("mute", &AudioSource::mute, &AudioSource::SetMute)
      .Property("volume", &AudioSource::volume, &AudioSource::SetVolume)
      .Property("pitch", &AudioSource::pitch, &AudioSource::SetPitch)
      .Property("time", &AudioSource::time, &AudioSource::SetTime)
      .Property("timeSamples", &AudioSource::timeSamples, &AudioSource::SetTimeSamples)
      .Property("spatialBlend", &AudioSource::spatialBlend, &AudioSource::SetSpatialBlend)
      .Property("rolloffMode", &AudioSource::rolloffMode, &AudioSource::SetRolloffMode)
      .Property("minDistance", &AudioSource::minDistance, &AudioSource::SetMinDistance)
      .Property("maxDistance", &AudioSource::maxDistance, &AudioSource::SetMaxDistance)
      .Method("Play", [](AudioSource& s) { s.Play(); })
      .Method("PlayDelayed", &AudioSource::PlayDelayed, {"seconds"})
      .Method("PlayScheduled", &AudioSource::PlayScheduled, {"dspTime"})
      .Method("PlayOneShot", [](AudioSource& s, std::shared_ptr<AudioClip> c, std::optional<float> scale) {
        // The scale defaults to 1, and the clip pointer is moved on because the lambda has no
        // further use for it.
        s.PlayOneShot(std::move(c), scale.value_or(1.0f));
      }, {"clip", "volumeScale"})
      .Method("Pause", &AudioSource::Pause)
      .Method("UnPause", &AudioSource::UnPause)
      .Method("Stop", &AudioSource::Stop)
      .Method("GetOutputData", [](const AudioSource& s, int count, std::optional<int> channel) {
        auto out = Sized(count);
        // No result is checked here, so a script gets a table of the requested length, read from
        // channel 0 unless it names another.
        s.GetOutputData(out, channel.value_or(0));
        return out;
      }, {"count", "channel"})
      .Method("GetSpectrumData", [](const AudioSource& s, int count, std::optional<int> channel,
                                    std::optional<SpectrumWindow> w) {
        auto out = Sized(count);
        // Leaving out the window selects Rectangular, and leaving out the channel selects 0.
        s.GetSpectrumData(out, channel.value_or(0), w.value_or(SpectrumWindow::Rectangular));
        return out;
      }, {"count", "channel", "window"});

  // Volume, pause and the sample readers are static, so scripts use them on the class itself
  // without finding a listener component first.
  r.Class<AudioListener>("AudioListener")
      .Base<Behaviour>()
      .StaticProperty("volume", &AudioListener::volume, &AudioListener::SetVolume)
      .StaticProperty("pause", &AudioListener::pause, &AudioListener::SetPause)
      .Static("GetOutputData", [](int count, std::optional<int> channel) {
        auto out = Sized(count);
        AudioListener::GetOutputData(out, channel.value_or(0));
        return out;
      }, {"count", "channel"})
      .Static("GetSpectrumData", [](int count, std::optional<int> channel, std::optional<SpectrumWindow> w) {
        auto out = Sized(count);
        // Uses the same defaults as the AudioSource version, so the two can be swapped in a script
        // without changing the arguments.
        AudioListener::GetSpectrumData(out, channel.value_or(0), w.value_or(SpectrumWindow::Rectangular));
        return out;
      }, {"count", "channel", "window"});

  // The empty struct gives the registry a type to attach these to. Each read asks the audio system
  // again, so dspTime moves on between reads, and neither property can be assigned.
  r.Class<AudioSettings>("AudioSettings")
      .StaticProperty("dspTime", [] { return AudioSystem::Instance().dspTime(); })
      .StaticProperty("outputSampleRate", [] { return AudioSystem::Instance().rate(); });

  r.Class<Microphone>("Microphone")
      .StaticProperty("devices", [] { return Microphone::devices(); })
      .Static("Start", [](std::optional<std::string> device, bool loop, int lengthSec, int frequency) {
        // Only the device may be missing; since it comes first, a script passes nil in its place
        // to reach the other three.
        return Microphone::Start(DeviceName(device), loop, lengthSec, frequency);
      }, {"deviceName", "loop", "lengthSec", "frequency"})
      .Static("End", [](std::optional<std::string> d) { Microphone::End(DeviceName(d)); }, {"deviceName"})
      .Static("IsRecording", [](std::optional<std::string> d) { return Microphone::IsRecording(DeviceName(d)); },
              {"deviceName"})
      .Static("GetPosition", [](std::optional<std::string> d) { return Microphone::GetPosition(DeviceName(d)); },
              {"deviceName"})
      // Two results: the lowest and highest rate (0, 0 for any rate).
      .Static("GetDeviceCaps", [](std::optional<std::string> d) {
        // The engine reports through reference parameters, which Lua lacks, so the two numbers are
        // collected here and returned as a tuple. Starting them at 0 means values the call leaves
        // alone read as 0.
        int lo = 0, hi = 0;
        Microphone::GetDeviceCaps(DeviceName(d), lo, hi);
        return std::tuple<int, int>(lo, hi);
      }, {"deviceName"});
}

}  // namespace engine::lua::bind
