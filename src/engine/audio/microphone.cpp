/*
 * Records from capture devices into audio clips. Start finds a device, begins capture and creates
 * the clip; each Pump then moves what the device's Read delivers into it, wrapping or stopping at
 * the clip's end. The device list is a static vector used without a lock, so calls that touch it
 * must not overlap; only the clip writes take the mixer's lock. WavFileMicrophone is a device fed
 * from decoded samples and paced by the times passed to it.
 */
#include "engine/audio/microphone.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/audio/audio_output.h"
#include "engine/audio/audio_system.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"

namespace engine {

WavFileMicrophone::WavFileMicrophone(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the microphone file " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavInfo w;
  try {
    w = DecodeWav(bytes);
  } catch (const WavError& e) {
    throw WavError(path + ": " + e.what());
  }
  name_ = "WAV microphone (" + std::filesystem::path(path).filename().string() + ")";
  fileRate_ = w.frequency;
  size_t frames = w.samples.size() / w.channels;
  mono_.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < w.channels; ++c) sum += w.samples[i * w.channels + c];
    // Averaging keeps the mix in the range of its channels: 0.2 and 0.6 give 0.4.
    mono_[i] = sum / w.channels;
  }
}

WavFileMicrophone::WavFileMicrophone(std::string name, std::vector<float> mono, int frequency)
    : name_(std::move(name)), mono_(std::move(mono)), fileRate_(frequency) {
  if (frequency < 1) throw std::invalid_argument("microphone data needs a rate");
}

// Clearing the count makes every new capture start again from the first sample.
bool WavFileMicrophone::Begin(int frequency, double now) {
  rate_ = frequency;
  start_ = now;
  delivered_ = 0;
  running_ = true;
  return true;
}

// Works out the total due since Begin and appends only the shortfall, so uneven calls lose
// nothing: with 8000 due and 6000 delivered, 2000 follow.
void WavFileMicrophone::Read(double now, std::vector<float>& out) {
  if (!running_) return;
  const int64_t target = FramesAt(now - start_, rate_);
  const double step = static_cast<double>(fileRate_) / rate_;
  const size_t n = mono_.size();
  for (; delivered_ < target; ++delivered_) {
    // Computed from the count, not summed step by step, so rounding does not build up. A 48000 Hz
    // file read at 16000 Hz has step 3, and output sample 10 comes from position 30.
    const double x = static_cast<double>(delivered_) * step;
    const size_t i = static_cast<size_t>(x);
    float v = 0;  // after the file: a silent microphone
    if (i < n) {
      const float a = mono_[i];
      const float b = i + 1 < n ? mono_[i + 1] : a;
      v = a + (b - a) * static_cast<float>(x - static_cast<double>(i));
    }
    out.push_back(v);
  }
}

namespace {

struct Capture {
  std::unique_ptr<CaptureDevice> device;
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  bool recording = false;
  int position = 0;
};

std::vector<Capture>& Devices() {
  static std::vector<Capture> d;
  return d;
}

// An empty name picks the first device, and among equal names the earliest wins. The pointer goes
// into the vector, so Install or RemoveAll can invalidate it.
Capture* Find(const std::string& name) {
  auto& d = Devices();
  if (d.empty()) return nullptr;
  if (name.empty()) return &d.front();
  for (auto& c : d)
    if (c.device->name() == name) return &c;
  return nullptr;
}

// Begin receives this time and Read later subtracts it, so Pump must be given times from the same
// clock.
double EngineNow() {
  Engine* e = Engine::Current();
  return e ? e->clock().Now() : 0.0;
}

}  // namespace

std::vector<std::string> Microphone::devices() {
  std::vector<std::string> names;
  for (auto& c : Devices()) names.push_back(c.device->name());
  return names;
}

void Microphone::Install(std::unique_ptr<CaptureDevice> device) {
  if (!device) return;
  Capture c;
  c.device = std::move(device);
  Devices().push_back(std::move(c));
}

void Microphone::RemoveAll() {
  for (auto& c : Devices())
    if (c.recording) c.device->End();
  Devices().clear();
}

std::shared_ptr<AudioClip> Microphone::Start(const std::string& device, bool loop, int lengthSec, int frequency) {
  if (lengthSec < 1 || lengthSec > 3600) throw std::invalid_argument("microphone length must be 1 to 3600 seconds");
  if (frequency < 1 || frequency > 384000) throw std::invalid_argument("microphone frequency out of range");
  Capture* c = Find(device);
  if (!c) {
    Console::Warning("Microphone.Start: no microphone named '" + device + "'");
    return nullptr;
  }
  if (c->recording) c->device->End();
  // Cleared before Begin, so a device that refuses is not left marked as recording.
  c->recording = false;
  if (!c->device->Begin(frequency, EngineNow())) {
    Console::Warning("Microphone.Start: '" + c->device->name() + "' did not start");
    return nullptr;
  }
  // The limits above keep the product within int: 3600 × 384000 is 1,382,400,000.
  c->clip = AudioClip::Create(c->device->name(), lengthSec * frequency, 1, frequency);
  c->loop = loop;
  c->position = 0;
  c->recording = true;
  return c->clip;
}

void Microphone::End(const std::string& device) {
  Capture* c = Find(device);
  if (!c) return;
  if (c->recording) c->device->End();
  c->recording = false;
  c->position = 0;
  // Drops only this reference; a caller still holding the clip keeps it.
  c->clip.reset();
}

bool Microphone::IsRecording(const std::string& device) {
  Capture* c = Find(device);
  return c && c->recording;
}

int Microphone::GetPosition(const std::string& device) {
  Capture* c = Find(device);
  return c ? c->position : 0;
}

void Microphone::GetDeviceCaps(const std::string& device, int& minFrequency, int& maxFrequency) {
  minFrequency = maxFrequency = 0;
  if (Capture* c = Find(device)) c->device->Caps(minFrequency, maxFrequency);
}

void Microphone::Pump(double now) {
  thread_local std::vector<float> arrived;
  for (auto& c : Devices()) {
    if (!c.recording || !c.clip) continue;
    arrived.clear();
    c.device->Read(now, arrived);
    if (arrived.empty()) continue;
    const int length = c.clip->samples();
    // The clip may be playing on the audio thread: write under the mixer's lock.
    auto l = AudioSystem::Instance().lock();
    size_t i = 0;
    while (i < arrived.size()) {
      if (c.position >= length) {
        if (!c.loop) {
          c.recording = false;  // a one-pass capture ends by itself when the clip is full
          c.device->End();
          break;
        }
        c.position = 0;
      }
      size_t n = std::min(arrived.size() - i, static_cast<size_t>(length - c.position));
      // In a looping clip of 100 samples at position 90, 25 arrivals write 10 at the end and 15
      // from 0, leaving position 15.
      c.clip->SetData(std::span<const float>(arrived.data() + i, n), c.position);
      c.position += static_cast<int>(n);
      i += n;
    }
    // Catches a clip filled exactly by this batch. The recording test avoids a second End when the
    // loop above already stopped the device.
    if (!c.loop && c.position >= length && c.recording) {
      c.recording = false;
      c.device->End();
    }
  }
}

}  // namespace engine
