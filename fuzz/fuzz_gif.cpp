// GIF bytes from the network, the streaming assets or a text asset: any bytes must decode to
// whole canvases within the limits, or to an error, never crash or take unbounded memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "visuals/gif/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small limits keep each run quick; the checks are the same ones the defaults go through.
  GifDecodeLimits limits;
  limits.maxCanvasPixels = 512 * 512;
  limits.maxFrames = 64;
  limits.maxDecodedBytes = 8 << 20;
  GifCanvasFrames g = GifDecoder::DecodeCanvas(std::span<const uint8_t>(data, size), limits);
  if (static_cast<int>(g.frames.size()) > limits.maxFrames) __builtin_trap();
  if (g.loopCount < 0) __builtin_trap();
  if (g.frames.empty() && g.truncated) __builtin_trap();
  if (!g.frames.empty() && int64_t{g.width} * g.height > limits.maxCanvasPixels) __builtin_trap();
  for (const auto& f : g.frames)
    if (f.rgba.size() != static_cast<size_t>(g.width) * g.height * 4 || f.delaySec < 0) __builtin_trap();
  return 0;
}
