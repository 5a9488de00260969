// GIF fixtures written by giflib's own encoder, so the decoder is checked against files it did
// not produce itself.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace giftest {

struct Rgb {
  uint8_t r, g, b;
};

struct FrameSpec {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;  // width x height, rows top-down as the picture shows
  int delayCs = 10;
  int disposal = DISPOSAL_UNSPECIFIED;
  int transparent = NO_TRANSPARENT_COLOR;
  bool interlace = false;
  bool gce = true;  // write a graphics control extension
};

struct GifSpec {
  int width = 4, height = 4;
  // Global colour table; padded to a power of two.
  std::vector<Rgb> palette{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  int loop = -1;  // -1: no loop extension
  std::vector<FrameSpec> frames;
};

// A frame covering a rectangle with one colour index.
inline FrameSpec Fill(int left, int top, int w, int h, uint8_t index, int disposal = DISPOSAL_UNSPECIFIED) {
  FrameSpec f;
  f.left = left;
  f.top = top;
  f.width = w;
  f.height = h;
  f.indices.assign(static_cast<size_t>(w) * h, index);
  f.disposal = disposal;
  return f;
}

inline int WriteToString(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}

inline std::string WriteGif(const GifSpec& spec) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, &WriteToString, &err);
  if (!gif) throw std::runtime_error("EGifOpen failed");
  auto check = [&](int rc, const char* what) {
    if (rc == GIF_ERROR) {
      int e = 0;
      EGifCloseFile(gif, &e);
      throw std::runtime_error(std::string("giflib encoder: ") + what);
    }
  };
  int size = 2;
  while (size < static_cast<int>(spec.palette.size())) size *= 2;
  std::vector<GifColorType> colors(static_cast<size_t>(size), GifColorType{0, 0, 0});
  for (size_t i = 0; i < spec.palette.size(); ++i) colors[i] = {spec.palette[i].r, spec.palette[i].g, spec.palette[i].b};
  ColorMapObject* map = GifMakeMapObject(size, colors.data());
  EGifSetGifVersion(gif, true);
  int rc = EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, map);
  GifFreeMapObject(map);
  check(rc, "screen");
  if (spec.loop >= 0) {
    const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, static_cast<GifByteType>(spec.loop & 0xff), static_cast<GifByteType>(spec.loop >> 8)};
    check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "loop");
    check(EGifPutExtensionBlock(gif, 11, app), "loop");
    check(EGifPutExtensionBlock(gif, 3, loop), "loop");
    check(EGifPutExtensionTrailer(gif), "loop");
  }
  for (const FrameSpec& f : spec.frames) {
    if (f.gce) {
      GraphicsControlBlock gcb{f.disposal, false, f.delayCs, f.transparent};
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), "control");
    }
    check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr), "image");
    // The encoder writes lines in the order given: interlaced frames are fed pass by pass.
    std::vector<int> rows;
    if (f.interlace) {
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < f.height; y += step[p]) rows.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) rows.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<size_t>(f.width));
    for (int y : rows) {
      for (int x = 0; x < f.width; ++x) line[static_cast<size_t>(x)] = f.indices[static_cast<size_t>(y) * f.width + x];
      check(EGifPutLine(gif, line.data(), f.width), "line");
    }
  }
  if (EGifCloseFile(gif, &err) == GIF_ERROR) throw std::runtime_error("EGifCloseFile failed");
  return out;
}

}  // namespace giftest
