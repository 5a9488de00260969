// Decoding the PNG and JPEG variants that real files use, from small files written here with
// libpng and libjpeg directly.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "engine/assets/image_codec.h"

namespace engine {
namespace {

// ---- PNG writing

struct PngSpec {
  // The cases name these fields in designated initializers, which must follow the order of
  // declaration; moving a field here breaks them.
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  // Values are in the range of the file's depth, 0 to 3 for 2 bits, and are palette indices in a
  // palette image.
  std::vector<uint16_t> samples = {};  // one row of pixels, channels as colorType has them
  int width = 1;
  double gamma = 0;               // 0: no gAMA chunk
  bool srgb = false;
  bool interlace = false;
  std::vector<png_color> palette = {};
  std::vector<uint8_t> paletteAlpha = {};  // tRNS of a palette image
  int rowStep = 0;                    // 8-bit only: row y holds samples + y * rowStep
};

// libpng calls this with one piece of the file after another. The io pointer is the output vector
// given to png_set_write_fn, so the pieces are appended in order.
void AppendBytes(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Writes `rows` rows of spec.samples.
std::vector<uint8_t> WritePng(const PngSpec& spec, int rows = 2) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Gray and palette images both have one channel.
  const int channels = spec.colorType == PNG_COLOR_TYPE_RGB         ? 3
                       : spec.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : spec.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                     : 1;
  // Packed to the file's depth, big-endian for 16 bits.
  std::vector<uint8_t> row((static_cast<size_t>(spec.width) * channels * spec.depth + 7) / 8);
  // Bit position of the next sample in the row. Two 2-bit samples 2 and 3 fill one byte from the
  // top: 2 << 6 is 0x80, 3 << 4 is 0x30, together 0xB0.
  size_t bit = 0;
  for (uint16_t v : spec.samples) {
    if (spec.depth == 16) {
      // High byte first, as PNG wants it, whatever the machine's own order.
      row[bit / 8] = static_cast<uint8_t>(v >> 8);
      row[bit / 8 + 1] = static_cast<uint8_t>(v);
    } else {
      row[bit / 8] |= static_cast<uint8_t>(v << (8 - spec.depth - bit % 8));
    }
    bit += static_cast<size_t>(spec.depth);
  }
  // libpng reports an error by jumping back to this point, where setjmp then returns nonzero. It
  // has to stand before the calls that can fail; the empty result makes the decoder refuse the
  // fixture as well.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the fixture";
    return {};
  }
  png_set_write_fn(png, &out, AppendBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(rows), spec.depth,
               spec.colorType, spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.paletteAlpha.empty())
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
  if (spec.gamma > 0) png_set_gAMA(png, info, spec.gamma);
  if (spec.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  // Writes the chunks known to the info struct at this moment, so palette, transparency, gamma and
  // sRGB must be set above.
  png_write_info(png, info);
  std::vector<std::vector<uint8_t>> data(static_cast<size_t>(rows), row);
  std::vector<png_bytep> pointers;
  for (size_t y = 0; y < data.size(); ++y) {
    if (spec.rowStep)
      for (auto& b : data[y]) b = static_cast<uint8_t>(b + y * static_cast<size_t>(spec.rowStep));
    pointers.push_back(data[y].data());
  }
  // Takes all rows at once and makes the Adam7 passes itself, so interlaced files need no loop
  // here.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Rgba {
  // Plain ints, so that differences between channels can be negative without wrapping.
  int r, g, b, a;
};

// Decoded rows run bottom-up, so this is the left pixel of the file's last row. With rowStep 0 all
// rows are equal and the distinction does not matter.
Rgba FirstPixel(const DecodedImage& img) { return {img.rgba[0], img.rgba[1], img.rgba[2], img.rgba[3]}; }

TEST(ImageDecode, PngVariantsDecodeToRgba8AsTheFileMeansThem) {
  // 65535 / 255 = 257, so multiplying by 257 gives the exact 16-bit form of an 8-bit value: 60
  // becomes 15420, and scaling back gives 60 without rounding.
  const uint16_t k60 = 60 * 257, k200 = 200 * 257, k128 = 128 * 257;
  struct Case {
    const char* name;
    PngSpec spec;
    Rgba expected;
    // Allowed error of red, green and blue; alpha must match exactly. The linear gamma cases need
    // 1 for rounding: 255 * (60 / 255)^(1 / 2.2) is about 132.1. Scaling by depth is exact, as in
    // the 2-bit gray case, where 2 * 255 / 3 = 170.
    int slack = 0;
  } cases[] = {
      // Without gAMA a 16-bit file is sRGB like an 8-bit one: scaled, not brightened.
      {"16-bit RGB without gAMA", {.colorType = PNG_COLOR_TYPE_RGB, .depth = 16, .samples = {k60, k200, 0}},
       {60, 200, 0, 255}},
      {"16-bit RGBA without gAMA", {.colorType = PNG_COLOR_TYPE_RGB_ALPHA, .depth = 16, .samples = {k60, 65535, 257, k128}},
       {60, 255, 1, 128}},
      {"16-bit gray+alpha without gAMA", {.colorType = PNG_COLOR_TYPE_GRAY_ALPHA, .depth = 16, .samples = {k60, k200}},
       {60, 60, 60, 200}},
      {"16-bit gray with sRGB", {.colorType = PNG_COLOR_TYPE_GRAY, .depth = 16, .samples = {k60}, .srgb = true},
       {60, 60, 60, 255}},
      // A stated gamma is honoured, 8 or 16 bits: linear 60/255 shows as about 132 in sRGB.
      {"16-bit RGB, linear gAMA", {.colorType = PNG_COLOR_TYPE_RGB, .depth = 16, .samples = {k60, k60, k60}, .gamma = 1.0},
       {132, 132, 132, 255}, 1},
      {"8-bit RGB, linear gAMA", {.colorType = PNG_COLOR_TYPE_RGB, .depth = 8, .samples = {60, 60, 60}, .gamma = 1.0},
       {132, 132, 132, 255}, 1},
      {"8-bit RGB with sRGB gAMA", {.colorType = PNG_COLOR_TYPE_RGB, .depth = 8, .samples = {60, 61, 62}, .gamma = 1 / 2.2},
       {60, 61, 62, 255}},
      {"2-bit gray", {.colorType = PNG_COLOR_TYPE_GRAY, .depth = 2, .samples = {2, 3}, .width = 2}, {170, 170, 170, 255}},
      {"palette with alpha",
       {.colorType = PNG_COLOR_TYPE_PALETTE, .depth = 8, .samples = {1}, .palette = {{0, 0, 0}, {10, 20, 30}},
        .paletteAlpha = {255, 77}},
       {10, 20, 30, 77}},
      {"interlaced 8-bit RGB", {.colorType = PNG_COLOR_TYPE_RGB, .depth = 8, .samples = {1, 2, 3, 4, 5, 6}, .width = 2,
                                 .interlace = true},
       {1, 2, 3, 255}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file = WritePng(c.spec);
    DecodedImage img;
    try {
      img = DecodePng(file);
    } catch (const ImageError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
      // Goes on to the next case, so one refused file does not hide the results of the others.
      continue;
    }
    ASSERT_EQ(img.width, c.spec.width) << c.name;
    // Two is the default row count of WritePng.
    ASSERT_EQ(img.height, 2) << c.name;
    Rgba p = FirstPixel(img);
    EXPECT_NEAR(p.r, c.expected.r, c.slack) << c.name;
    EXPECT_NEAR(p.g, c.expected.g, c.slack) << c.name;
    EXPECT_NEAR(p.b, c.expected.b, c.slack) << c.name;
    EXPECT_EQ(p.a, c.expected.a) << c.name;
  }
}

TEST(ImageDecode, PngRowsComeBottomUpAndBrokenFilesAreRefused) {
  // Rows 9, 19, 29 in the file: the file's last row is the first one decoded.
  PngSpec spec{.colorType = PNG_COLOR_TYPE_GRAY, .depth = 8, .samples = {9}, .rowStep = 10};
  std::vector<uint8_t> file = WritePng(spec, 3);
  DecodedImage img = DecodePng(file);
  ASSERT_EQ(img.height, 3);
  EXPECT_EQ(img.rgba[0], 29);
  // One pixel of four bytes per row puts the third decoded row, the first in the file, at byte 8.
  EXPECT_EQ(img.rgba[8], 9);
  // Thirty bytes reach past the 12-byte IEND chunk into the one before it, so image data is
  // damaged and not just the end marker.
  std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(file.size()) - 30);
  std::vector<uint8_t> badCrc = file;
  // The signature takes 8 bytes, chunk length and type 8 more, and the header fields 13, so byte
  // 30 falls in the checksum that follows them.
  badCrc[30] ^= 0xFF;  // inside IHDR
  // The third file is the PNG signature alone, with no chunk behind it.
  for (const auto& bad : {cut, badCrc, std::vector<uint8_t>(file.begin(), file.begin() + 8)}) {
    try {
      DecodePng(bad);
      ADD_FAILURE() << "decoded a broken file of " << bad.size() << " bytes";
    } catch (const ImageError& e) {
      // rfind from position 0 finds only a match at the very start, so this is a prefix test. The
      // next check asks for some text beyond the five characters of the prefix.
      EXPECT_EQ(std::string(e.what()).rfind("PNG: ", 0), 0u) << e.what();
      EXPECT_GT(std::string(e.what()).size(), 5u);
    }
  }
}

// ---- JPEG writing

// A uniform 16×16 CMYK picture. `stored` holds the channel values as written to the file;
// `ycck` stores it as YCCK; `adobe` writes the Adobe segment that says the values are inverted.
std::vector<uint8_t> WriteCmykJpeg(const uint8_t stored[4], bool ycck, bool adobe) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one and enlarges it as needed. Pointer and size are
  // final only after jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // Chooses its defaults from in_color_space, so that has to be set first.
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, ycck ? JCS_YCCK : JCS_CMYK);
  // jpeg_set_colorspace turns this marker on for both CMYK and YCCK, so the flag must be set after
  // it or the plain form could not be written.
  cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(16 * 4);
  for (size_t i = 0; i < row.size(); ++i) row[i] = stored[i % 4];
  // The library advances next_scanline with each row written; the same row is passed 16 times.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buf, buf + size);
  // The buffer came from malloc inside libjpeg and belongs to the caller, who frees it once the
  // bytes are copied.
  free(buf);
  return out;
}

TEST(ImageDecode, CmykAndYcckJpegsDecodeToRgb) {
  struct Ink {
    const char* name;
    uint8_t c, m, y, k;  // ink amounts, 255 = full
    // Each channel is (255 - ink) * (255 - k) / 255. For "muddy", red is 191 * 191 / 255 = 143,
    // green 127 * 191 / 255 = 95 and blue 255 * 191 / 255 = 191.
    Rgba expected;
  } inks[] = {
      {"red", 0, 255, 255, 0, {255, 0, 0, 255}},
      {"cyan", 255, 0, 0, 0, {0, 255, 255, 255}},
      {"half black", 0, 0, 0, 128, {127, 127, 127, 255}},
      {"white", 0, 0, 0, 0, {255, 255, 255, 255}},
      {"muddy", 64, 128, 0, 64, {143, 95, 191, 255}},
  };
  struct Form {
    const char* name;
    bool ycck, adobe;
  } forms[] = {{"Adobe CMYK", false, true}, {"Adobe YCCK", true, true}, {"plain CMYK", false, false}};
  // Every ink goes through every form and must give the same colour, whichever way it was stored.
  for (const auto& f : forms) {
    for (const auto& ink : inks) {
      // Files with the Adobe segment store 255 - amount.
      const uint8_t amount[4] = {ink.c, ink.m, ink.y, ink.k};
      uint8_t stored[4];
      // Red has the amounts 0, 255, 255, 0. It is stored as 255, 0, 0, 255 with the Adobe segment
      // and unchanged without it.
      for (int i = 0; i < 4; ++i) stored[i] = f.adobe ? static_cast<uint8_t>(255 - amount[i]) : amount[i];
      std::vector<uint8_t> file = WriteCmykJpeg(stored, f.ycck, f.adobe);
      DecodedImage img;
      try {
        img = DecodeJpeg(file);
      } catch (const ImageError& e) {
        ADD_FAILURE() << f.name << " " << ink.name << ": " << e.what();
        continue;
      }
      ASSERT_EQ(img.width, 16);
      Rgba p = FirstPixel(img);
      // Quality 100 of a flat picture still rounds in the colour transforms.
      const int slack = 3;
      EXPECT_NEAR(p.r, ink.expected.r, slack) << f.name << " " << ink.name;
      EXPECT_NEAR(p.g, ink.expected.g, slack) << f.name << " " << ink.name;
      EXPECT_NEAR(p.b, ink.expected.b, slack) << f.name << " " << ink.name;
      EXPECT_EQ(p.a, 255);
    }
  }
}

}  // namespace
}  // namespace engine
