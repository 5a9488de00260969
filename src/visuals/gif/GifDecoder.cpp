/*
 * Turns the bytes of a GIF into a series of fully composed RGBA canvases, stored bottom-up.
 * DecodeInto walks giflib's records in file order, draws each image onto one canvas that persists
 * between frames, and hands that canvas to a FrameSink after each complete image. The sinks copy
 * it into byte vectors or textures, sized from the width and height that Begin stored, so Begin
 * has to come before the first Frame. DecodeCanvas and Decode choose the sink and translate the
 * returned Outcome, dropping the frames of a file that went over a limit.
 */
#include "visuals/gif/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/console.h"

namespace {

// A read cursor over bytes it does not own; they must outlive the giflib handle. ReadBytes keeps
// pos at or below size, so size - pos cannot wrap around.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// giflib's input callback. It returns fewer bytes than asked at the end of the data, which giflib
// treats as a failed read: with 10 bytes left and n = 255, it copies 10 and returns 10.
int ReadBytes(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  size_t count = std::min(static_cast<size_t>(n < 0 ? 0 : n), r->size - r->pos);
  std::memcpy(out, r->data + r->pos, count);
  r->pos += count;
  return static_cast<int>(count);
}

// Lets unique_ptr close the handle on each return path of DecodeInto. The close error is dropped
// because the frames have been handed out by then.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// GifErrorString gives null for codes it does not know; the number is shown then.
std::string GifError(int code) {
  const char* s = GifErrorString(code);
  return s ? s : "error " + std::to_string(code);
}

// Packs RGBA bytes the way they lie in memory, whatever the byte order of the machine.
uint32_t Pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t bytes[4] = {r, g, b, a};
  uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

// Row of the canvas-relative image for the k-th line the LZW stream delivers.
class RowOrder {
 public:
  RowOrder(int height, bool interlaced) : height_(height), interlaced_(interlaced) {}
  // Interlaced rows arrive in four passes. For height 10 the order is 0, 8, then 4, then 2, 6,
  // then 1, 3, 5, 7, 9. The result is -1 once all rows are used up.
  int Next() {
    if (!interlaced_) return line_++;
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    // A loop, since a pass can be empty in a low image: with height 3 the second pass would start
    // at row 4, so it is skipped and the order is 0, 2, 1.
    while (pass_ < 4) {
      int row = kStart[pass_] + kStep[pass_] * line_;
      if (row < height_) {
        ++line_;
        return row;
      }
      ++pass_;
      line_ = 0;
    }
    return -1;
  }

 private:
  int height_;
  bool interlaced_;
  int pass_ = 0;
  int line_ = 0;
};

// Receives the frames of DecodeInto. The canvas pointer refers to a buffer that is drawn over for
// the next frame, so an implementation has to copy the pixels before it returns.
struct FrameSink {
  virtual ~FrameSink() = default;
  virtual void Begin(int width, int height, int loopCount) = 0;
  // The composed canvas, width x height pixels, rows bottom-up.
  virtual void Frame(const uint32_t* canvas, float delaySec) = 0;
};

// How a run ended. An error with truncated set means the earlier frames are usable; with refused
// set they must be thrown away by the caller. loopCount stays 1 unless a loop extension is read.
struct Outcome {
  int loopCount = 1;
  int frames = 0;
  std::string error;
  bool truncated = false;
  bool refused = false;  // over a limit: no frame of the file is kept
};

Outcome DecodeInto(std::span<const uint8_t> bytes, const GifDecodeLimits& limits, FrameSink& sink) {
  Outcome out;
  MemoryReader reader{bytes.data(), bytes.size(), 0};
  int openError = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, &ReadBytes, &openError));
  if (!gif) {
    out.error = "not a readable GIF file (" + GifError(openError) + ")";
    return out;
  }
  const int width = gif->SWidth;
  const int height = gif->SHeight;
  if (width <= 0 || height <= 0) {
    out.error = "GIF canvas has no size";
    return out;
  }
  // Widened before multiplying: 65535 x 65535 is 4,294,836,225, too much for a 32-bit int. The
  // check must come before the canvas is allocated.
  const int64_t canvasPixels = int64_t{width} * height;
  if (canvasPixels > limits.maxCanvasPixels) {
    out.error = "GIF canvas of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is over the limit of " +
                std::to_string(limits.maxCanvasPixels) + " pixels";
    return out;
  }

  // Zero is transparent black, so areas no frame has covered stay see-through.
  std::vector<uint32_t> canvas(static_cast<size_t>(canvasPixels), 0);
  std::vector<uint32_t> saved;
  std::vector<GifByteType> line;
  // Holds the delay, transparency and disposal for the next image only.
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  int64_t decodedPixels = 0;
  bool begun = false;
  // For broken data: frames completed so far remain valid. The refuse helper below is for limits
  // and invalidates them all.
  auto fail = [&](std::string why) {
    out.error = std::move(why);
    out.truncated = out.frames > 0;
  };
  auto refuse = [&](std::string why) {
    out.error = std::move(why);
    out.refused = true;
  };

  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      fail("GIF data breaks off after " + std::to_string(out.frames) + " frames (" + GifError(gif->Error) + ")");
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) break;

    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) {
        fail("GIF extension is broken (" + GifError(gif->Error) + ")");
        break;
      }
      // ext[0] is the length of the sub-block and its payload starts at ext[1].
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] == 4) {
        DGifExtensionToGCB(ext[0], ext + 1, &gcb);
      } else if (code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 &&
                 (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0)) {
        // The loop count is in the sub-block after the application name.
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
          fail("GIF loop extension is broken (" + GifError(gif->Error) + ")");
          break;
        }
        // The count is little-endian: payload bytes 1, 5, 0 give 5 loops, and 1, 0, 0 give 0,
        // which means endless.
        if (ext && ext[0] >= 3 && (ext[1] & 7) == 1) out.loopCount = ext[2] | (ext[3] << 8);
      }
      bool broken = false;
      // The remaining sub-blocks have to be read up to the null end marker, or the next record
      // type would be taken from the middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
          broken = true;
          break;
        }
      }
      if (broken) {
        fail("GIF extension is broken (" + GifError(gif->Error) + ")");
        break;
      }
      continue;
    }

    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (out.frames >= limits.maxFrames) {
      refuse("GIF has more than " + std::to_string(limits.maxFrames) + " frames");
      break;
    }
    // Counts the frame about to be decoded. With the default limit of 268,435,456 bytes, a 1000 x
    // 1000 canvas costs 4,000,000 bytes a frame, so 67 frames fit and the 68th refuses the file.
    if ((out.frames + 1) * canvasPixels * 4 > limits.maxDecodedBytes) {
      refuse("GIF frames need more than " + std::to_string(limits.maxDecodedBytes >> 20) + " MB once decoded (" +
           std::to_string(out.frames + 1) + " frames of " + std::to_string(width) + "x" + std::to_string(height) + ")");
      break;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
      fail("GIF frame " + std::to_string(out.frames) + " has a broken header (" + GifError(gif->Error) + ")");
      break;
    }
    const GifImageDesc& desc = gif->Image;
    const int fw = desc.Width, fh = desc.Height, left = desc.Left, top = desc.Top;
    const int64_t area = int64_t{fw} * fh;
    if (fw < 0 || fh < 0 || area > limits.maxCanvasPixels) {
      refuse("GIF frame " + std::to_string(out.frames) + " of " + std::to_string(fw) + "x" + std::to_string(fh) +
           " pixels is over the limit");
      break;
    }
    // Sums the images' own areas, which bounds the LZW work even when the images are much larger
    // than the canvas.
    decodedPixels += area;
    if (decodedPixels > limits.maxDecodedBytes) {
      refuse("GIF frames hold more than " + std::to_string(limits.maxDecodedBytes >> 20) + " MB of pixels");
      break;
    }

    // Colour indices past the table's end read as opaque black.
    uint32_t palette[256];
    std::fill(std::begin(palette), std::end(palette), Pack(0, 0, 0, 255));
    // A frame's own colour table takes the place of the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (map && map->Colors) {
      int n = std::min(map->ColorCount, 256);
      for (int i = 0; i < n; ++i) palette[i] = Pack(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 255);
    }
    const int transparent = gcb.TransparentColor;
    const int disposal = gcb.DisposalMode;
    // The copy has to be taken before this frame is drawn, since it is what the next frame starts
    // from.
    if (disposal == DISPOSE_PREVIOUS) saved = canvas;

    // The part of the frame that lies on the canvas; the rest is decoded and dropped.
    const int x0 = std::clamp(left, 0, width), x1 = std::clamp(left + fw, 0, width);
    bool complete = true;
    // An image without pixels still carries code blocks; they are skipped so that the next record
    // can be found.
    if (area == 0) {
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR) complete = false;
      while (complete && block)
        if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) complete = false;
    } else {
      line.resize(static_cast<size_t>(fw));
      RowOrder rows(fh, desc.Interlace);
      for (int k = 0; k < fh; ++k) {
        int row = rows.Next();
        if (DGifGetLine(gif.get(), line.data(), fw) == GIF_ERROR) {
          complete = false;
          break;
        }
        const int y = top + row;
        // The check follows DGifGetLine because LZW data is sequential: lines off the canvas must
        // be decoded too.
        if (y < 0 || y >= height || x0 >= x1) continue;
        // Flips the image: on a canvas 100 high, GIF row 0 goes to buffer row 99.
        uint32_t* dst = canvas.data() + static_cast<size_t>(height - 1 - y) * width + x0;
        const GifByteType* src = line.data() + (x0 - left);
        const int n = x1 - x0;
        // NO_TRANSPARENT_COLOR is negative. With a real index, matching pixels are left alone and
        // show the earlier frames.
        if (transparent < 0) {
          for (int i = 0; i < n; ++i) dst[i] = palette[src[i]];
        } else {
          for (int i = 0; i < n; ++i)
            if (src[i] != transparent) dst[i] = palette[src[i]];
        }
      }
    }
    // A half-drawn frame is never passed to the sink.
    if (!complete) {
      fail("GIF data breaks off inside frame " + std::to_string(out.frames) + " (" + GifError(gif->Error) + ")");
      break;
    }

    // Delayed until an image is complete, so a file that fails earlier leaves the sink's size at
    // 0.
    if (!begun) {
      sink.Begin(width, height, out.loopCount);
      begun = true;
    }
    // GIF delays are in hundredths of a second: 10 becomes 0.1.
    sink.Frame(canvas.data(), static_cast<float>(gcb.DelayTime) / 100.0f);
    ++out.frames;

    // Disposal runs after the sink has copied the frame and prepares the canvas for the next one.
    if (disposal == DISPOSE_BACKGROUND) {
      // Cleared to transparent, as players do, rather than to the background colour.
      const int y0 = std::clamp(top, 0, height), y1 = std::clamp(top + fh, 0, height);
      for (int y = y0; y < y1; ++y) {
        uint32_t* dst = canvas.data() + static_cast<size_t>(height - 1 - y) * width;
        std::fill(dst + x0, dst + std::max(x0, x1), 0u);
      }
    } else if (disposal == DISPOSE_PREVIOUS) {
      canvas.swap(saved);
    }
    // Without this reset, an image that has no control block would inherit the delay, transparency
    // and disposal of the one before.
    gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  }
  return out;
}

struct CanvasCollector final : FrameSink {
  GifCanvasFrames& out;
  explicit CanvasCollector(GifCanvasFrames& o) : out(o) {}
  void Begin(int w, int h, int) override {
    out.width = w;
    out.height = h;
  }
  void Frame(const uint32_t* canvas, float delaySec) override {
    GifCanvasFrames::Frame f;
    const size_t bytes = static_cast<size_t>(out.width) * out.height * 4;
    f.rgba.resize(bytes);
    std::memcpy(f.rgba.data(), canvas, bytes);
    f.delaySec = delaySec;
    out.frames.push_back(std::move(f));
  }
};

// Makes one texture per frame. The canvas needs no conversion, as Pack already laid out its bytes
// in RGBA order.
struct TextureCollector final : FrameSink {
  GifDecodeResult& out;
  engine::FilterMode filter;
  engine::TextureWrapMode wrap;
  TextureCollector(GifDecodeResult& o, engine::FilterMode f, engine::TextureWrapMode w) : out(o), filter(f), wrap(w) {}
  void Begin(int w, int h, int) override {
    out.width = w;
    out.height = h;
  }
  void Frame(const uint32_t* canvas, float delaySec) override {
    auto tex = std::make_shared<engine::Texture2D>(out.width, out.height, engine::TextureFormat::RGBA32,
                                                   "gif frame " + std::to_string(out.frames.size()));
    tex->filterMode = filter;
    tex->wrapMode = wrap;
    tex->LoadRawData({reinterpret_cast<const uint8_t*>(canvas), static_cast<size_t>(out.width) * out.height * 4});
    tex->Apply();
    out.frames.push_back({std::move(tex), delaySec});
  }
};

}  // namespace

GifCanvasFrames GifDecoder::DecodeCanvas(std::span<const uint8_t> bytes, const GifDecodeLimits& limits) {
  GifCanvasFrames out;
  CanvasCollector sink(out);
  Outcome o = DecodeInto(bytes, limits, sink);
  out.loopCount = o.loopCount;
  out.error = std::move(o.error);
  out.truncated = o.truncated && !o.refused;
  if (o.refused) out.frames.clear();
  return out;
}

GifDecodeResult GifDecoder::Decode(std::span<const uint8_t> bytes, engine::FilterMode filter, engine::TextureWrapMode wrap,
                                   bool debugLog, const GifDecodeLimits& limits) {
  GifDecodeResult out;
  TextureCollector sink(out, filter, wrap);
  Outcome o = DecodeInto(bytes, limits, sink);
  out.loopCount = o.loopCount;
  // A file that ends properly but has no image carries no error text, so one is supplied here.
  if (o.frames == 0 || o.refused) {
    out.frames.clear();
    out.error = o.error.empty() ? "GIF holds no frames" : o.error;
    engine::Console::Error("GIF decoding failed: " + out.error);
    return out;
  }
  // Some frames survived a break in the data: error is set although frames is filled, so callers
  // should judge success by frames.
  if (!o.error.empty()) {
    out.error = o.error;
    engine::Console::Warning("GIF decoding kept " + std::to_string(o.frames) + " frames: " + o.error);
  }
  if (debugLog)
    engine::Console::Log("GIF decoded: " + std::to_string(out.width) + "x" + std::to_string(out.height) + ", " +
                         std::to_string(o.frames) + " frames, loop count " + std::to_string(out.loopCount));
  return out;
}
