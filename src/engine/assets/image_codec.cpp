#include "engine/assets/image_codec.h"

#include <png.h>
#include <turbojpeg.h>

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

DecodedImage DecodePng(std::span<const uint8_t> bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    throw ImageError(std::string("PNG: ") + image.message);
  // png_image_free is safe after both success and failure of the reads below.
  std::unique_ptr<png_image, void (*)(png_image*)> guard(&image, [](png_image* p) { png_image_free(p); });
  CheckSize(image.width, image.height, "PNG");
  image.format = PNG_FORMAT_RGBA;
  DecodedImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A negative stride stores the rows bottom-up, the texture's order.
  png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), stride, nullptr))
    throw ImageError(std::string("PNG: ") + image.message);
  return out;
}

DecodedImage DecodeJpeg(std::span<const uint8_t> bytes) {
  TjHandle tj(tjInitDecompress());
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &subsamp,
                          &colorspace) != 0)
    throw ImageError(std::string("JPEG: ") + tjGetErrorStr2(tj.h));
  CheckSize(w, h, "JPEG");
  DecodedImage out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<size_t>(w) * h * 4);
  if (tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), out.rgba.data(), w, 0, h,
                    TJPF_RGBA, TJFLAG_BOTTOMUP) != 0 &&
      tjGetErrorCode(tj.h) == TJERR_FATAL)
    throw ImageError(std::string("JPEG: ") + tjGetErrorStr2(tj.h));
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
