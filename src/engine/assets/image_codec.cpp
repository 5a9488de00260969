#include "engine/assets/image_codec.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace engine {

namespace {
void CheckSize(int64_t w, int64_t h, const char* what) {
  if (w <= 0 || h <= 0) throw ImageError(std::string(what) + ": image has no pixels");
  if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels)
    throw ImageError(std::string(what) + ": image of " + std::to_string(w) + "x" + std::to_string(h) +
                     " pixels is larger than the engine accepts");
}

void CheckBuffer(std::span<const uint8_t> rgba, int width, int height) {
  CheckSize(width, height, "encode");
  if (rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    throw ImageError("encode: pixel buffer does not match " + std::to_string(width) + "x" +
                     std::to_string(height));
}

struct TjHandle {
  tjhandle h;
  explicit TjHandle(tjhandle handle) : h(handle) {
    if (!h) throw ImageError("JPEG: cannot create a codec");
  }
  ~TjHandle() { tjDestroy(h); }
};
}  // namespace

ImageFileKind SniffImage(std::span<const uint8_t> b) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 8 && std::memcmp(b.data(), png, 8) == 0) return ImageFileKind::Png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFileKind::Jpeg;
  return ImageFileKind::Unknown;
}

namespace {

// libpng reports errors by longjmp: the two stages below hold no C++ objects of their own, and
// everything they fill lives in the caller.
struct PngSource {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  char message[256] = {};
};

void PngReadBytes(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->bytes.size() - src->pos) png_error(png, "the data ends early");
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
}

[[noreturn]] void PngFail(png_structp png, png_const_charp message) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", message);
  png_longjmp(png, 1);
}

void PngIgnoreWarning(png_structp, png_const_charp) {}

// Reads the header and asks for RGBA8 rows. Gamma is converted only when the file states one;
// a file without gAMA is taken as sRGB whatever its depth, and 16-bit samples are scaled.
bool PngReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  int depth = 0, color = 0;
  png_get_IHDR(png, info, width, height, &depth, &color, nullptr, nullptr, nullptr);
  if (*width > static_cast<png_uint_32>(kMaxImageSide) || *height > static_cast<png_uint_32>(kMaxImageSide) ||
      int64_t{*width} * *height > kMaxImagePixels)
    return true;  // the caller refuses it before any pixel memory is taken
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(color & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_fixed_point fileGamma = 0;
  if (png_get_valid(png, info, PNG_INFO_gAMA) && png_get_gAMA_fixed(png, info, &fileGamma) && fileGamma > 0)
    png_set_gamma_fixed(png, PNG_DEFAULT_sRGB, fileGamma);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{*width} * 4) png_error(png, "unexpected row layout after conversion");
  return true;
}

bool PngReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  // The pixels are complete here; what follows the image data is not needed.
  png_read_image(png, rows);
  return true;
}

struct PngReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

DecodedImage DecodePng(std::span<const uint8_t> bytes) {
  if (SniffImage(bytes) != ImageFileKind::Png) throw ImageError("PNG: not a PNG file");
  PngSource src{bytes};
  PngReadGuard g;
  g.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, PngFail, PngIgnoreWarning);
  if (!g.png) throw ImageError("PNG: cannot create a decoder");
  g.info = png_create_info_struct(g.png);
  if (!g.info) throw ImageError("PNG: cannot create a decoder");
  png_set_read_fn(g.png, &src, PngReadBytes);
  png_uint_32 w = 0, h = 0;
  if (!PngReadHeader(g.png, g.info, &w, &h)) throw ImageError(std::string("PNG: ") + src.message);
  CheckSize(w, h, "PNG");
  DecodedImage out;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.rgba.resize(size_t{w} * h * 4);
  // The last row of the file first: rows from the bottom up, the texture's order.
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.rgba.data() + size_t{h - 1 - y} * w * 4;
  if (!PngReadRows(g.png, rows.data())) throw ImageError(std::string("PNG: ") + src.message);
  return out;
}

namespace {

// Photoshop and most tools mark their CMYK JPEGs with an Adobe segment and store the channels
// inverted (255 is no ink); without that segment the channels are plain ink amounts.
bool HasAdobeSegment(std::span<const uint8_t> b) {
  size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    uint8_t marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // image data or end: no more headers
    size_t len = size_t{b[i + 2]} << 8 | b[i + 3];
    if (len < 2 || i + 2 + len > b.size()) break;
    if (marker == 0xEE && len >= 7 && std::memcmp(&b[i + 4], "Adobe", 5) == 0) return true;
    i += 2 + len;
  }
  return false;
}

}  // namespace

DecodedImage DecodeJpeg(std::span<const uint8_t> bytes) {
  TjHandle tj(tjInitDecompress());
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &subsamp,
                          &colorspace) != 0)
    throw ImageError(std::string("JPEG: ") + tjGetErrorStr2(tj.h));
  CheckSize(w, h, "JPEG");
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  DecodedImage out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<size_t>(w) * h * 4);
  // CMYK comes out as four channels in the same buffer and is turned into RGBA in place.
  if (tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), out.rgba.data(), w, 0, h,
                    cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_BOTTOMUP) != 0 &&
      tjGetErrorCode(tj.h) == TJERR_FATAL)
    throw ImageError(std::string("JPEG: ") + tjGetErrorStr2(tj.h));
  if (cmyk) {
    const bool inverted = HasAdobeSegment(bytes);
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
      uint8_t* p = &out.rgba[i];
      // In the inverted form (255 - ink), the form Adobe files store: R = (1 - C)(1 - K), ...
      unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      p[0] = static_cast<uint8_t>((c * k + 127) / 255);
      p[1] = static_cast<uint8_t>((m * k + 127) / 255);
      p[2] = static_cast<uint8_t>((y * k + 127) / 255);
      p[3] = 255;
    }
  }
  return out;
}

DecodedImage DecodeImage(std::span<const uint8_t> bytes) {
  switch (SniffImage(bytes)) {
    case ImageFileKind::Png: return DecodePng(bytes);
    case ImageFileKind::Jpeg: return DecodeJpeg(bytes);
    default: throw ImageError("image data is neither PNG nor JPEG");
  }
}

std::vector<uint8_t> EncodePng(std::span<const uint8_t> rgba, int width, int height, bool withAlpha) {
  CheckBuffer(rgba, width, height);
  std::vector<uint8_t> rgb;
  const uint8_t* src = rgba.data();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  if (!withAlpha) {
    rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i)
      std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    src = rgb.data();
  }
  png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
  // One pass into a buffer of the worst-case size: asking for the size first encodes twice.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, src, stride, nullptr))
    throw ImageError(std::string("PNG: ") + image.message);
  out.resize(size);
  return out;
}

std::vector<uint8_t> EncodeJpeg(std::span<const uint8_t> rgba, int width, int height, int quality) {
  CheckBuffer(rgba, width, height);
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  TjHandle tj(tjInitCompress());
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj.h, rgba.data(), width, 0, height, TJPF_RGBA, &buf, &size, TJSAMP_420, quality,
                  TJFLAG_BOTTOMUP) != 0) {
    if (buf) tjFree(buf);
    throw ImageError(std::string("JPEG: ") + tjGetErrorStr2(tj.h));
  }
  std::vector<uint8_t> out(buf, buf + size);
  tjFree(buf);
  return out;
}

}  // namespace engine
