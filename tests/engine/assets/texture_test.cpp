/*
 * Exercises Texture2D in memory and through the PNG and JPEG codecs. Pixels are written and read
 * by coordinate with row 0 at the bottom, and Apply clears the pending flag and moves the revision
 * on. The codec tests encode a small known texture, load the bytes into a 1 × 1 texture and
 * compare, which also shows that loading takes over the image's size. Refused input must leave the
 * texture as it was.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/assets/image_codec.h"
#include "engine/assets/texture.h"

namespace engine {
namespace {

// A 3×2 texture whose every pixel is distinct, so flips and transpositions show.
std::shared_ptr<Texture2D> Pattern(TextureFormat f = TextureFormat::RGBA32) {
  // Red tells the column and green the row: pixel (2, 1) is 20, 101, 7, 203. Alpha varies too, so
  // a lost alpha channel shows.
  auto p = std::make_shared<Texture2D>(3, 2, f, "pattern");
  Texture2D& t = *p;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      t.SetPixel(x, y, Color32{static_cast<uint8_t>(10 * x), static_cast<uint8_t>(100 + y), 7, static_cast<uint8_t>(200 + x + y)});
  return p;
}

TEST(Texture, PixelReadsClampAndSingleWritesOutsideAreIgnored) {
  auto pattern = Pattern();
  Texture2D& t = *pattern;
  EXPECT_EQ(t.GetPixel32(-5, 0), t.GetPixel32(0, 0));
  // Each coordinate is clamped by itself, so (99, 99) reads the last column of the last row, (2,
  // 1).
  EXPECT_EQ(t.GetPixel32(99, 99), t.GetPixel32(2, 1));
  auto before = t.GetPixels32();
  // Column 3 is the first one outside a width of 3. Writes are dropped here, not clamped as reads
  // are, or an edge pixel would change.
  t.SetPixel(3, 0, Color32{1, 1, 1, 1});
  t.SetPixel(0, -1, Color32{1, 1, 1, 1});
  EXPECT_EQ(t.GetPixels32(), before);
}

TEST(Texture, BlocksMustLieInsideAndMatchTheirSize) {
  auto pattern = Pattern();
  Texture2D& t = *pattern;
  std::vector<Color> two(2, Color{1, 0, 0, 1});
  // The arguments are x, y, width and height: this covers (1, 1) and (2, 1) and must leave (0, 1)
  // alone.
  t.SetPixels(1, 1, 2, 1, two);
  EXPECT_EQ(t.GetPixel32(1, 1), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(t.GetPixel32(2, 1), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(t.GetPixel32(0, 1), (Color32{0, 101, 7, 201}));
  // Columns 2 and 3 are asked for, and 3 is outside.
  EXPECT_THROW(t.SetPixels(2, 1, 2, 1, two), std::out_of_range);
  // This block fits the texture but needs three colours and gets two, hence the other exception
  // type.
  EXPECT_THROW(t.SetPixels(0, 0, 3, 1, two), std::invalid_argument);
  EXPECT_THROW(t.GetPixels(0, 0, 4, 1), std::out_of_range);
  auto block = t.GetPixels(1, 0, 2, 2);
  ASSERT_EQ(block.size(), 4u);
  EXPECT_EQ(ToColor32(block[3]), t.GetPixel32(2, 1));  // rows from the bottom, left to right
}

TEST(Texture, Rgb24KeepsAlphaOpaque) {
  Texture2D t(2, 2, TextureFormat::RGB24);
  EXPECT_EQ(t.GetPixel32(0, 0).a, 255);
  t.SetPixel(1, 1, Color32{1, 2, 3, 4});
  EXPECT_EQ(t.GetPixel32(1, 1), (Color32{1, 2, 3, 255}));
}

TEST(Texture, SwapRawDataTakesTheBufferAndHandsBackTheOldPixels) {
  for (TextureFormat f : {TextureFormat::RGBA32, TextureFormat::RGB24}) {
    auto pattern = Pattern(f);
    Texture2D& t = *pattern;
    // Clears the pending flag, so that finding it set further down can only come from the swap.
    t.Apply();
    // A copy, because the swap replaces the bytes that RawData shows.
    const std::vector<uint8_t> old(t.RawData().begin(), t.RawData().end());
    std::vector<uint8_t> next(old.size());
    for (size_t i = 0; i < next.size(); ++i) next[i] = static_cast<uint8_t>(i * 3);
    std::vector<uint8_t> buffer = next;
    t.SwapRawData(buffer);
    EXPECT_EQ(buffer, old);
    EXPECT_TRUE(t.HasPendingChanges());
    EXPECT_EQ(t.GetPixel32(0, 0), (Color32{0, 3, 6, f == TextureFormat::RGB24 ? uint8_t{255} : uint8_t{9}}));
    // Both formats use four bytes per pixel in the raw buffer. Pixel (2, 1) is the sixth, at byte
    // 20, so red is 20 × 3 = 60. Byte 23 holds 69, which RGBA32 returns as alpha while RGB24 still
    // reads 255.
    EXPECT_EQ(t.GetPixel32(2, 1), (Color32{60, 63, 66, f == TextureFormat::RGB24 ? uint8_t{255} : uint8_t{69}}));

    // One pixel short. The refused buffer must stay with the caller at its own size, and the
    // texture must keep its pixels.
    std::vector<uint8_t> wrong(old.size() - 4, 1);
    EXPECT_THROW(t.SwapRawData(wrong), std::invalid_argument);
    EXPECT_EQ(wrong.size(), old.size() - 4);
    EXPECT_EQ(t.GetPixel32(0, 0).r, 0);
  }
}

TEST(Texture, ApplyMovesTheRevisionAndResizeClearsToTransparentBlack) {
  auto pattern = Pattern();
  Texture2D& t = *pattern;
  uint64_t r = t.Revision();
  // Pattern has written pixels that nobody has applied yet.
  EXPECT_TRUE(t.HasPendingChanges());
  t.Apply();
  EXPECT_FALSE(t.HasPendingChanges());
  EXPECT_EQ(t.Revision(), r + 1);
  EXPECT_TRUE(t.Resize(4, 5));
  EXPECT_EQ(t.Width(), 4);
  EXPECT_EQ(t.Height(), 5);
  for (const Color32& c : t.GetPixels32()) EXPECT_EQ(c, Color32{});
  EXPECT_EQ(t.MemorySize(), 4 * 5 * 4);
  // A negative size is reported by the return value, not by an exception.
  EXPECT_FALSE(t.Resize(-1, 2));
}

TEST(Texture, PngRoundTripIsExactAndKeepsTheBottomRowFirst) {
  auto pattern = Pattern();
  Texture2D& t = *pattern;
  auto png = t.EncodeToPNG();
  ASSERT_EQ(SniffImage(png), ImageFileKind::Png);
  // The PNG's first (top) row is the texture's last row.
  DecodedImage raw = DecodePng(png);
  // DecodePng hands its rows back bottom first, so the bytes match the raw data without a flip.
  EXPECT_EQ(raw.rgba, std::vector<uint8_t>(t.RawData().begin(), t.RawData().end()));
  Texture2D back(1, 1);
  ASSERT_TRUE(back.LoadImage(png));
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.GetPixels32(), t.GetPixels32());
  // LoadImage leaves nothing pending, so no Apply is needed after it.
  EXPECT_FALSE(back.HasPendingChanges());
}

TEST(Texture, Rgb24EncodesWithoutAlpha) {
  auto pattern = Pattern(TextureFormat::RGB24);
  Texture2D& t = *pattern;
  Texture2D back(1, 1);
  ASSERT_TRUE(back.LoadImage(t.EncodeToPNG()));
  // With RGBA32 this pixel's alpha would be 203; here it comes back opaque.
  EXPECT_EQ(back.GetPixel32(2, 1), (Color32{20, 101, 7, 255}));
}

TEST(Texture, JpegRoundTripIsCloseAndUpright) {
  // Two flat halves: bottom red, top blue; JPEG keeps flat colours within a few levels.
  Texture2D t(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) t.SetPixel(x, y, y < 8 ? Color32{250, 0, 0, 255} : Color32{0, 0, 250, 255});
  auto jpg = t.EncodeToJPG(95);
  ASSERT_EQ(SniffImage(jpg), ImageFileKind::Jpeg);
  Texture2D back(1, 1);
  ASSERT_TRUE(back.LoadImage(jpg));
  // Rows 2 and 13 lie well away from the colour change at row 8, where JPEG may blend the halves.
  Color32 bottom = back.GetPixel32(4, 2), top = back.GetPixel32(4, 13);
  EXPECT_GT(bottom.r, 230);
  EXPECT_LT(bottom.b, 25);
  EXPECT_GT(top.b, 230);
  EXPECT_LT(top.r, 25);
  EXPECT_EQ(top.a, 255);
}

TEST(Texture, LoadImageRejectsBadDataAndKeepsThePixels) {
  auto pattern = Pattern();
  Texture2D& t = *pattern;
  auto before = t.GetPixels32();
  auto png = t.EncodeToPNG();
  // Half a PNG still starts with a valid signature, so the failure comes only while decoding.
  std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  std::vector<uint8_t> junk = {1, 2, 3, 4, 5};
  std::vector<uint8_t> jpegHead = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0};
  for (const auto& bad : {cut, junk, jpegHead, std::vector<uint8_t>{}}) {
    EXPECT_FALSE(t.LoadImage(bad));
    EXPECT_EQ(t.Width(), 3);
    EXPECT_EQ(t.GetPixels32(), before);
  }
}

TEST(ImageCodec, RefusesHugeDimensionsBeforeAllocating) {
  // A valid PNG header claiming 60000 × 60000 pixels.
  Texture2D t(1, 1);
  auto png = t.EncodeToPNG();
  png[16] = 0; png[17] = 0; png[18] = 0xEA; png[19] = 0x60;  // width
  png[20] = 0; png[21] = 0; png[22] = 0xEA; png[23] = 0x60;  // height
  // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12. It is
  // renewed so that a mismatch cannot be the reason for the refusal.
  uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
  png[29] = crc >> 24; png[30] = crc >> 16 & 0xFF; png[31] = crc >> 8 & 0xFF; png[32] = crc & 0xFF;
  try {
    DecodePng(png);
    FAIL() << "decoded";
  } catch (const ImageError& e) {
    // The text is checked as well, since a failure for another cause would also throw ImageError.
    EXPECT_NE(std::string(e.what()).find("larger than the engine accepts"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace engine
