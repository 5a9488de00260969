// GIF decoding: giflib reads the records and LZW data, we composite the frames (disposal,
// transparency, interlace) onto the canvas and hand each composed canvas out as a texture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/texture.h"

// One shown picture of a GIF: the whole canvas as it looks while the frame is up.
struct GifFrame {
  std::shared_ptr<engine::Texture2D> m_texture2d;
  float m_delaySec = 0;
};

// What a file may cost once decoded. A few bytes of GIF can declare a 65535 x 65535 canvas or
// thousands of frames; such files are refused before the memory is taken.
struct GifDecodeLimits {
  int64_t maxCanvasPixels = int64_t{4096} * 4096;
  int maxFrames = 1000;
  // RGBA bytes of all composed frames together; the LZW pixels decoded count against it too.
  int64_t maxDecodedBytes = int64_t{256} << 20;
};

// Composed frames as plain pixels, before they become textures.
struct GifCanvasFrames {
  int width = 0;
  int height = 0;
  int loopCount = 1;  // 0: endless; a file without a loop extension plays once
  struct Frame {
    std::vector<uint8_t> rgba;  // width x height x 4, rows bottom-up like textures
    float delaySec = 0;
  };
  std::vector<Frame> frames;
  // Why decoding stopped early or failed; "" when the file was read to its end.
  std::string error;
  // The file ended (or broke) after some complete frames: those are kept.
  bool truncated = false;
};

struct GifDecodeResult {
  std::vector<GifFrame> frames;  // empty on failure
  int loopCount = 0;
  int width = 0;
  int height = 0;
  std::string error;
};

class GifDecoder {
 public:
  // Reads every frame of a GIF87a/GIF89a file. Never throws for bad input: the reason is in
  // `error`. Frames completed before a break in the data are kept (flagged `truncated`); a file
  // over a limit keeps none.
  static GifCanvasFrames DecodeCanvas(std::span<const uint8_t> bytes, const GifDecodeLimits& limits = {});

  // The decoder contract of the GIF player: frames as textures with the given sampling, delays
  // in seconds, loop count and size. With `debugLog`, each step is written to the engine log.
  static GifDecodeResult Decode(std::span<const uint8_t> bytes, engine::FilterMode filter, engine::TextureWrapMode wrap,
                                bool debugLog, const GifDecodeLimits& limits = {});
};
