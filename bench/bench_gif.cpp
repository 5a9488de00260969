// GIF decoding and compositing: a 100-frame 480x270 animation decoded into textures by our
// decoder, beside giflib's DGifSlurp followed by a plain compositing loop into RGBA frames.
#include <gif_lib.h>

#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "visuals/gif/GifDecoder.h"

namespace {

// Encodes one animation in memory with giflib, then times two ways of turning it into full frames.
// File keeps the encoded bytes for the whole process, and both sides read from it: BM_Ours as a
// span, BM_Peer through the Read callback with its own position. The peer's loop assumes a canvas
// of kW by kH and patches that lie inside it, which MakeGif guarantees, so sizes and offsets have
// to change together.
constexpr int kW = 480, kH = 270, kFrames = 100;

// giflib takes any return value other than n as a failed write.
int Append(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}

// A full first frame, then moving half-size patches with transparent holes and every disposal.
std::string MakeGif() {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, &Append, &err);
  if (!gif) throw std::runtime_error("EGifOpen");
  std::vector<GifColorType> colors(256);
  // Every index gets its own colour: 40 becomes red 40, green 215 and blue 24, since 280 & 255 is
  // 24.
  for (int i = 0; i < 256; ++i)
    colors[static_cast<size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                      static_cast<GifByteType>((i * 7) & 255)};
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, kW, kH, 8, 0, map);
  // The screen descriptor call made its own copy of the map, so this one can go.
  GifFreeMapObject(map);
  const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // Sub-block 1 with a 16-bit loop count of 0, which means repeat forever.
  const GifByteType loop[] = {1, 0, 0};
  EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(gif, 11, app);
  EGifPutExtensionBlock(gif, 3, loop);
  EGifPutExtensionTrailer(gif);
  std::vector<GifPixelType> line(kW);
  for (int f = 0; f < kFrames; ++f) {
    const bool full = f == 0;
    const int w = full ? kW : kW / 2, h = full ? kH : kH / 2;
    // The remainder keeps a patch inside the screen: frame 20 lands at left 260 % 240 = 20 and top
    // 140 % 135 = 5, and left never exceeds 239.
    const int left = full ? 0 : (f * 13) % (kW - w), top = full ? 0 : (f * 7) % (kH - h);
    // Disposal cycles with the frame number: frame 1 gives 2 (clear to background), frame 2 gives
    // 3 (restore previous), frame 3 gives 1 (leave in place). The delay of 4 is in hundredths of a
    // second.
    GraphicsControlBlock gcb{full ? DISPOSE_DO_NOT : f % 3 + 1, false, 4, full ? NO_TRANSPARENT_COLOR : 0};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, left, top, w, h, false, nullptr);
    for (int y = 0; y < h; ++y) {
      // Blocks of 6 by 5 pixels share an index, and f shifts the pattern: x 12, y 10 in frame 5
      // gives (2 + 2 + 5) * 11 = 99.
      for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = static_cast<GifPixelType>(((x / 6 + y / 5 + f) * 11) & 255);
      EGifPutLine(gif, line.data(), w);
    }
  }
  EGifCloseFile(gif, &err);
  return out;
}

const std::string& File() {
  static const std::string file = MakeGif();
  return file;
}

std::span<const uint8_t> Bytes() { return {reinterpret_cast<const uint8_t*>(File().data()), File().size()}; }

void BM_Ours(benchmark::State& state) {
  for (auto _ : state) {
    GifDecodeResult r = GifDecoder::Decode(Bytes(), engine::FilterMode::Bilinear, engine::TextureWrapMode::Clamp, false);
    if (r.frames.size() != kFrames) state.SkipWithError("wrong frame count");
    benchmark::DoNotOptimize(r.frames.data());
  }
}
BENCHMARK(BM_Ours)->Name("gif_100x480x270/ours")->Unit(benchmark::kMillisecond);

int Read(GifFileType* gif, GifByteType* out, int n) {
  auto* pos = static_cast<size_t*>(gif->UserData);
  // Clamped to what is left, so a read at the end returns 0 rather than running past the string.
  size_t count = std::min(static_cast<size_t>(n), File().size() - *pos);
  std::memcpy(out, File().data() + *pos, count);
  *pos += count;
  return static_cast<int>(count);
}

// giflib's whole-file read, then the compositing any player needs, as a plain loop.
void BM_Peer(benchmark::State& state) {
  for (auto _ : state) {
    size_t pos = 0;
    int err = 0;
    GifFileType* gif = DGifOpen(&pos, &Read, &err);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("DGifSlurp");
      break;
    }
    std::vector<uint32_t> canvas(static_cast<size_t>(kW) * kH, 0), saved;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& im = gif->SavedImages[i];
      // These values make an image without a control extension opaque and leave it in place; -1
      // matches no pixel index.
      GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
      DGifSavedExtensionToGCB(gif, i, &gcb);
      const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
      uint32_t pal[256] = {};
      for (int c = 0; c < map->ColorCount; ++c) {
        const GifColorType& k = map->Colors[c];
        uint8_t b[4] = {k.Red, k.Green, k.Blue, 255};
        // Copying bytes keeps the R, G, B, A order in memory whatever the machine's endianness.
        std::memcpy(&pal[c], b, 4);
      }
      // Has to happen before drawing, as this is the picture to bring back afterwards.
      if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
      const GifImageDesc& d = im.ImageDesc;
      for (int y = 0; y < d.Height; ++y) {
        const GifByteType* src = im.RasterBits + static_cast<size_t>(y) * d.Width;
        uint32_t* dst = canvas.data() + static_cast<size_t>(d.Top + y) * kW + d.Left;
        for (int x = 0; x < d.Width; ++x)
          if (src[x] != gcb.TransparentColor) dst[x] = pal[src[x]];
      }
      // The frame is copied out after drawing but before disposal, because disposal only affects
      // what the next frame is drawn over.
      std::vector<uint8_t> rgba(canvas.size() * 4);
      std::memcpy(rgba.data(), canvas.data(), rgba.size());
      frames.push_back(std::move(rgba));
      if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
        for (int y = 0; y < d.Height; ++y)
          std::fill_n(canvas.data() + static_cast<size_t>(d.Top + y) * kW + d.Left, d.Width, 0u);
      } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        // Swapping avoids a second copy; the drawn picture left in saved is overwritten before its
        // next use.
        canvas.swap(saved);
      }
    }
    DGifCloseFile(gif, &err);
    benchmark::DoNotOptimize(frames.data());
  }
}
BENCHMARK(BM_Peer)->Name("gif_100x480x270/peer")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
