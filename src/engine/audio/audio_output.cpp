/*
 * Drives the mixer from the frame clock and can store its output as a WAV file. A hook in the
 * input phase works out the time since it was installed and passes it to the output, which turns
 * that into an absolute frame count and mixes whatever is still owed. The WAV writer is separate:
 * it goes from Open through Write to Close, which returns to the header to fill in the sizes.
 */
#include "engine/audio/audio_output.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/audio/microphone.h"
#include "engine/core/engine.h"

namespace engine {

int64_t FramesAt(double seconds, int rate) {
  if (seconds <= 0) return 0;
  // Without the slack, a product of 479.9999999 would floor to 479 frames instead of 480.
  return static_cast<int64_t>(std::floor(seconds * rate + 1e-6));
}

void NullAudioOutput::Pump(double seconds) {
  const int channels = system_.channels();
  const int64_t target = FramesAt(seconds, system_.rate());
  constexpr int64_t kChunk = 4096;
  // Works in chunks to bound the buffer: 10000 frames owed are mixed as 4096, 4096 and 1808. A
  // time that repeats or goes back mixes nothing. The buffer is reused, so a sink must copy what
  // it wants to keep.
  while (pulled_ < target) {
    const int64_t n = std::min(kChunk, target - pulled_);
    buffer_.resize(static_cast<size_t>(n * channels));
    system_.Mix(buffer_);
    if (keep) kept.insert(kept.end(), buffer_.begin(), buffer_.end());
    if (sink) sink(buffer_);
    pulled_ += n;
  }
}

namespace {

void Put16(std::FILE* f, uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

}  // namespace

// An exception leaving a destructor would end the program, so failures are dropped here; call
// Close directly to learn of them.
WavFileWriter::~WavFileWriter() {
  try {
    Close();
  } catch (...) {
  }
}

void WavFileWriter::Open(const std::string& path, int rate, int channels) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) throw std::runtime_error("cannot create the audio file " + path + ": " + std::strerror(errno));
  path_ = path;
  channels_ = channels;
  samples_ = 0;
  std::fwrite("RIFF", 1, 4, file_);
  // The two zero sizes, here and after "data", hold the place until Close. The header is 44 bytes
  // long, with these fields at offsets 4 and 40.
  Put32(file_, 0);
  std::fwrite("WAVEfmt ", 1, 8, file_);
  Put32(file_, 16);
  Put16(file_, 3);  // IEEE float
  Put16(file_, static_cast<uint16_t>(channels));
  Put32(file_, static_cast<uint32_t>(rate));
  Put32(file_, static_cast<uint32_t>(rate * channels * 4));
  Put16(file_, static_cast<uint16_t>(channels * 4));
  Put16(file_, 32);
  std::fwrite("data", 1, 4, file_);
  Put32(file_, 0);
}

void WavFileWriter::Write(std::span<const float> samples) {
  if (!file_) return;
  static_assert(sizeof(float) == 4);
  // The file is little-endian, as is every machine we build for.
  if (std::fwrite(samples.data(), sizeof(float), samples.size(), file_) != samples.size())
    throw std::runtime_error("cannot write the audio file " + path_);
  samples_ += static_cast<int64_t>(samples.size());
}

void WavFileWriter::Close() {
  if (!file_) return;
  std::FILE* f = file_;
  // Cleared first, so that if this call throws, the destructor's Close does not close the same
  // handle again.
  file_ = nullptr;
  const uint64_t data = static_cast<uint64_t>(samples_) * 4;
  // Past 4 GiB the sizes cannot be told; readers then take the data to the end of the file.
  const uint32_t dataField = data > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu : static_cast<uint32_t>(data);
  std::fseek(f, 4, SEEK_SET);
  // The outer size adds the 36 header bytes that follow it, apart from its own data: 960 samples
  // give 3840 and 3876. The limit above leaves room for this sum.
  Put32(f, dataField == 0xFFFFFFFFu ? dataField : dataField + 36);
  std::fseek(f, 40, SEEK_SET);
  Put32(f, dataField);
  bool ok = std::fflush(f) == 0;
  // fclose stands on the left so that it runs even when the flush failed.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot finish the audio file " + path_);
}

int InstallAudioFrameStep(Engine& engine, AudioOutput* output) {
  const double start = engine.realtimeSinceStartup();
  Engine* e = &engine;
  // Positions are handed over before the output pulls the mix. With a null output the first two
  // steps still run. The hook keeps plain pointers to the engine and output.
  return engine.AddHook(Phase::Input, [e, output, start] {
    const double t = e->realtimeSinceStartup() - start;
    AudioSystem::Instance().UpdateFromScene();
    Microphone::Pump(e->clock().Now());
    if (output) output->Pump(t);
  });
}

}  // namespace engine
