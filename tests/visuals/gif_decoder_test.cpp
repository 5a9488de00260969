// The GIF decoder against files written by giflib's encoder: disposal, transparency, interlace,
// loop counts and delays, and files that are broken or built to exhaust memory.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <span>
#include <string>

#include "visuals/gif/GifDecoder.h"
#include "visuals/gif_writer.h"

namespace {

using giftest::Fill;
using giftest::FrameSpec;
using giftest::GifSpec;
using giftest::WriteGif;
using Px = std::array<int, 4>;

// The colours the tests expect for palette indices 0 to 3, in that order.
constexpr Px kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};
constexpr Px kClear{0, 0, 0, 0};

// The span points into s and owns nothing. A temporary string lives to the end of the full
// expression, so pass the result straight to a decode call and do not store it.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Pixel (x, y) of a frame, y counted from the top as the picture shows.
Px At(const GifCanvasFrames& g, size_t frame, int x, int y) {
  // at() throws on a missing frame, so a wrong frame number ends the test instead of reading past
  // the vector.
  const auto& px = g.frames.at(frame).rgba;
  // Decoded rows are stored bottom first, so y is flipped. On a 4x4 canvas (1, 1) from the top is
  // stored row 2, and its pixel starts at byte (2 * 4 + 1) * 4 = 36.
  size_t i = (static_cast<size_t>(g.height - 1 - y) * g.width + x) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

// The second frame's disposal shows up in the third frame, whose single blue pixel at 0,0 stays
// clear of the green square at 1,1 to 2,2.
TEST(GifDecoder, EachDisposalKindLeavesTheCanvasForTheNextFrame) {
  struct Case {
    int disposal;
    Px underSecond;  // what the third frame shows where the second one was
  } cases[] = {
      {DISPOSAL_UNSPECIFIED, kGreen},
      {DISPOSE_DO_NOT, kGreen},
      {DISPOSE_BACKGROUND, kClear},
      {DISPOSE_PREVIOUS, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposal);
    GifSpec spec;
    spec.frames = {Fill(0, 0, 4, 4, 0, DISPOSE_DO_NOT), Fill(1, 1, 2, 2, 1, c.disposal), Fill(0, 0, 1, 1, 2)};
    GifCanvasFrames g = GifDecoder::DecodeCanvas(Bytes(WriteGif(spec)));
    ASSERT_EQ(g.frames.size(), 3u) << g.error;
    EXPECT_EQ(g.error, "");
    EXPECT_EQ(At(g, 1, 1, 1), kGreen);
    EXPECT_EQ(At(g, 1, 0, 0), kRed);
    // Two opposite corners of the 2x2 square are read, so a restore that covers part of it fails.
    EXPECT_EQ(At(g, 2, 1, 1), c.underSecond);
    EXPECT_EQ(At(g, 2, 2, 2), c.underSecond);
    EXPECT_EQ(At(g, 2, 0, 0), kBlue);
    EXPECT_EQ(At(g, 2, 3, 3), kRed);
    EXPECT_EQ(At(g, 2, 3, 0), kRed);
  }
}

// There is no earlier frame to go back to here, so the saved state must be the transparent canvas
// and not the first frame's own white pixels.
TEST(GifDecoder, PreviousDisposalOnTheFirstFrameRestoresTheEmptyCanvas) {
  GifSpec spec;
  spec.frames = {Fill(0, 0, 2, 2, 3, DISPOSE_PREVIOUS), Fill(3, 3, 1, 1, 2)};
  GifCanvasFrames g = GifDecoder::DecodeCanvas(Bytes(WriteGif(spec)));
  ASSERT_EQ(g.frames.size(), 2u);
  EXPECT_EQ(At(g, 0, 1, 1), kWhite);
  EXPECT_EQ(At(g, 1, 1, 1), kClear);
  EXPECT_EQ(At(g, 1, 3, 3), kBlue);
}

TEST(GifDecoder, TransparentIndicesShowWhatLiesBeneath) {
  GifSpec spec;
  FrameSpec over = Fill(0, 0, 4, 4, 2);
  // The frame is 4 wide, so even positions are columns 0 and 2 of each row. Pixel (2, 3) is
  // position 14, a hole that lets the red frame below show through.
  for (size_t i = 0; i < over.indices.size(); i += 2) over.indices[i] = 1;  // index 1 is see-through
  over.transparent = 1;
  FrameSpec first = over;  // on the empty canvas the holes stay transparent
  spec.frames = {first, Fill(0, 0, 4, 4, 0), over};
  GifCanvasFrames g = GifDecoder::DecodeCanvas(Bytes(WriteGif(spec)));
  ASSERT_EQ(g.frames.size(), 3u);
  EXPECT_EQ(At(g, 0, 0, 0), kClear);
  EXPECT_EQ(At(g, 0, 1, 0), kBlue);
  EXPECT_EQ(At(g, 2, 0, 0), kRed);
  EXPECT_EQ(At(g, 2, 1, 0), kBlue);
  EXPECT_EQ(At(g, 2, 2, 3), kRed);
}

TEST(GifDecoder, InterlacedRowsLandWhereTheyBelong) {
  // Interlaced rows come in four passes, starting at rows 0, 4, 2 and 1. Small heights leave some
  // passes empty: height 2 has rows in the first and last pass alone, while height 5 has rows in
  // all four.
  for (int h : {1, 2, 5, 11, 16}) {
    SCOPED_TRACE(h);
    GifSpec spec;
    spec.width = 3;
    spec.height = h;
    FrameSpec f = Fill(0, 0, 3, h, 0);
    // Neighbouring rows get different colours, so a row put one to three places off is noticed.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 3; ++x) f.indices[static_cast<size_t>(y) * 3 + x] = static_cast<uint8_t>(y % 4);
    f.interlace = true;
    spec.frames = {f};
    GifCanvasFrames g = GifDecoder::DecodeCanvas(Bytes(WriteGif(spec)));
    ASSERT_EQ(g.frames.size(), 1u) << g.error;
    const Px want[4] = {kRed, kGreen, kBlue, kWhite};
    for (int y = 0; y < h; ++y) EXPECT_EQ(At(g, 0, 2, y), want[y % 4]) << "row " << y;
  }
}

// A loop value of -1 in the spec reads back as one play and 0 stays 0, which playback treats as
// endless. 65535 is the largest count two bytes hold and must not turn negative.
TEST(GifDecoder, LoopCountsAndDelaysComeFromTheFile) {
  struct Case {
    int loop;
    int expected;
  } cases[] = {{-1, 1}, {0, 0}, {2, 2}, {65535, 65535}};
  for (const Case& c : cases) {
    GifSpec spec;
    spec.loop = c.loop;
    FrameSpec a = Fill(0, 0, 4, 4, 0), b = Fill(0, 0, 4, 4, 1), z = Fill(0, 0, 4, 4, 2);
    a.delayCs = 25;
    b.delayCs = 0;
    z.gce = false;
    spec.frames = {a, b, z};
    GifCanvasFrames g = GifDecoder::DecodeCanvas(Bytes(WriteGif(spec)));
    ASSERT_EQ(g.frames.size(), 3u);
    EXPECT_EQ(g.loopCount, c.expected) << c.loop;
    EXPECT_FLOAT_EQ(g.frames[0].delaySec, 0.25f);
    EXPECT_FLOAT_EQ(g.frames[1].delaySec, 0.0f);
    EXPECT_FLOAT_EQ(g.frames[2].delaySec, 0.0f);
  }
}

TEST(GifDecoder, FramesReachingPastTheCanvasAreClipped) {
  GifSpec spec;
  // On the 4x4 canvas the second frame overlaps just (3, 2) and (3, 3). The third lies wholly
  // outside, and its background disposal must not clear anything inside.
  spec.frames = {Fill(0, 0, 4, 4, 0), Fill(3, 2, 4, 4, 2), Fill(10, 10, 3, 3, 1, DISPOSE_BACKGROUND), Fill(0, 0, 1, 1, 3)};
  GifCanvasFrames g = GifDecoder::DecodeCanvas(Bytes(WriteGif(spec)));
  ASSERT_EQ(g.frames.size(), 4u) << g.error;
  EXPECT_EQ(At(g, 1, 3, 2), kBlue);
  EXPECT_EQ(At(g, 1, 3, 3), kBlue);
  EXPECT_EQ(At(g, 1, 2, 2), kRed);
  EXPECT_EQ(At(g, 1, 3, 1), kRed);
  EXPECT_EQ(g.frames[2].rgba, g.frames[1].rgba);  // wholly outside: nothing drawn, nothing cleared
  EXPECT_EQ(At(g, 3, 0, 0), kWhite);
  EXPECT_EQ(At(g, 3, 3, 3), kBlue);
}

TEST(GifDecoder, TruncatedFilesKeepTheFramesCompletedBeforeTheBreak) {
  GifSpec spec;
  spec.width = spec.height = 16;
  for (int i = 0; i < 3; ++i) {
    FrameSpec f = Fill(0, 0, 16, 16, 0);
    // Neighbouring pixels differ, which makes the compressed data longer than a plain fill's, and
    // i shifts the pattern from frame to frame.
    for (size_t p = 0; p < f.indices.size(); ++p) f.indices[p] = static_cast<uint8_t>((p * 7 + i) % 4);
    spec.frames.push_back(f);
  }
  const std::string full = WriteGif(spec);
  ASSERT_EQ(GifDecoder::DecodeCanvas(Bytes(full)).frames.size(), 3u);

  // The last frame's data starts somewhere in the final third of the file.
  GifCanvasFrames cut = GifDecoder::DecodeCanvas(Bytes(full.substr(0, full.size() - 20)));
  EXPECT_EQ(cut.frames.size(), 2u);
  // A broken file can return frames and an error together; truncated marks that case.
  EXPECT_TRUE(cut.truncated);
  EXPECT_NE(cut.error.find("breaks off"), std::string::npos) << cut.error;

  // This drops just the closing trailer byte. The third frame's data is complete by then, so it is
  // kept.
  GifCanvasFrames noTrailer = GifDecoder::DecodeCanvas(Bytes(full.substr(0, full.size() - 1)));
  EXPECT_EQ(noTrailer.frames.size(), 3u);

  // The cuts leave nothing, part of the 6-byte signature, the signature with the 7-byte screen
  // descriptor, and a stretch that ends before the first frame is complete. With no frame to keep,
  // truncated stays false.
  for (size_t n : {size_t{0}, size_t{5}, size_t{13}, size_t{40}}) {
    GifCanvasFrames g = GifDecoder::DecodeCanvas(Bytes(full.substr(0, n)));
    EXPECT_TRUE(g.frames.empty()) << n;
    EXPECT_FALSE(g.truncated);
    EXPECT_NE(g.error, "") << n;
  }
  GifDecodeResult r = GifDecoder::Decode(Bytes("GIF89a not really"), engine::FilterMode::Point,
                                         engine::TextureWrapMode::Clamp, false);
  EXPECT_TRUE(r.frames.empty());
  EXPECT_NE(r.error, "");
}

// A hand-made header: "GIF89a", the canvas size, no colour table, then the given records.
std::string Header(int w, int h, const std::string& rest) {
  // Sizes go in low byte first: 1000 is 0x03E8 and is written as E8, 03. The three closing zeros
  // need an explicit length, because a plain literal would end at the first of them.
  std::string s = "GIF89a";
  s += static_cast<char>(w & 0xff);
  s += static_cast<char>(w >> 8);
  s += static_cast<char>(h & 0xff);
  s += static_cast<char>(h >> 8);
  s += std::string("\x00\x00\x00", 3);
  return s + rest;
}

// An image descriptor of w x h at 0,0, LZW minimum code size 2 and no data.
std::string Image(int w, int h) {
  // The pixel data is the same whatever w and h say, so a large descriptor claims far more pixels
  // than the record delivers. That makes huge sizes cheap to test.
  std::string s = ",";
  s += std::string(4, '\0');
  s += static_cast<char>(w & 0xff);
  s += static_cast<char>(w >> 8);
  s += static_cast<char>(h & 0xff);
  s += static_cast<char>(h >> 8);
  s += '\0';
  s += '\x02';
  s += std::string("\x02\x44\x01\x00", 4);  // clear, one pixel, end
  return s;
}

// A refusal shows as an empty frame list with the limit named in the error. The time check at the
// end catches a decoder that does the work before it refuses.
TEST(GifDecoder, DecompressionBombsAreRefusedBeforeTheMemoryIsTaken) {
  using clock = std::chrono::steady_clock;
  auto started = clock::now();

  // One RGBA canvas of this size would take 65535 * 65535 * 4 bytes, about 17 GB.
  GifCanvasFrames huge = GifDecoder::DecodeCanvas(Bytes(Header(65535, 65535, Image(1, 1) + ";")));
  EXPECT_TRUE(huge.frames.empty());
  EXPECT_NE(huge.error.find("65535x65535"), std::string::npos) << huge.error;
  EXPECT_NE(huge.error.find("limit"), std::string::npos) << huge.error;

  // The canvas is small here, so the frame's own size must be checked as well: 60000 x 60000 is
  // 3.6 billion pixels.
  GifCanvasFrames bigFrame = GifDecoder::DecodeCanvas(Bytes(Header(8, 8, Image(60000, 60000) + ";")));
  EXPECT_TRUE(bigFrame.frames.empty());
  EXPECT_NE(bigFrame.error.find("60000x60000"), std::string::npos) << bigFrame.error;

  // A thousand and more tiny frames on a small canvas: refused at the frame limit.
  GifSpec many;
  many.width = many.height = 2;
  for (int i = 0; i < 1200; ++i) many.frames.push_back(Fill(0, 0, 1, 1, static_cast<uint8_t>(i % 4)));
  GifCanvasFrames tooMany = GifDecoder::DecodeCanvas(Bytes(WriteGif(many)));
  // Going over a limit drops the frames already decoded, unlike a truncated file, which keeps
  // them.
  EXPECT_TRUE(tooMany.frames.empty());
  EXPECT_FALSE(tooMany.truncated);
  EXPECT_NE(tooMany.error.find("more than 1000 frames"), std::string::npos) << tooMany.error;
  GifDecodeResult refused = GifDecoder::Decode(Bytes(WriteGif(many)), engine::FilterMode::Point,
                                               engine::TextureWrapMode::Clamp, false);
  EXPECT_TRUE(refused.frames.empty());
  EXPECT_NE(refused.error.find("more than 1000 frames"), std::string::npos);
  // The limit is inclusive: exactly 1000 frames still decode.
  many.frames.resize(1000);
  EXPECT_EQ(GifDecoder::DecodeCanvas(Bytes(WriteGif(many))).frames.size(), 1000u);

  // Frames of a large canvas reach the byte budget long before the frame limit.
  std::string frames;
  for (int i = 0; i < 200; ++i) frames += Image(1, 1);
  GifDecodeLimits mb16;
  // 16 << 20 is 16,777,216 bytes. A 1000x1000 canvas takes 4,000,000, so four frames fit and the
  // fifth passes the budget.
  mb16.maxDecodedBytes = int64_t{16} << 20;
  GifCanvasFrames budget = GifDecoder::DecodeCanvas(Bytes(Header(1000, 1000, frames + ";")), mb16);
  EXPECT_TRUE(budget.frames.empty());  // 4 MB each against 16 MB
  EXPECT_NE(budget.error.find("16 MB"), std::string::npos) << budget.error;

  GifDecodeLimits tight;
  // 4 x 4 pixels of 4 bytes, twice, is 128 bytes: room for exactly two frames. Three are refused
  // and two, which just fill the budget, pass.
  tight.maxDecodedBytes = 4 * 4 * 4 * 2;
  GifSpec three;
  three.frames = {Fill(0, 0, 4, 4, 0), Fill(0, 0, 4, 4, 1), Fill(0, 0, 4, 4, 2)};
  EXPECT_TRUE(GifDecoder::DecodeCanvas(Bytes(WriteGif(three)), tight).frames.empty());
  three.frames.pop_back();
  EXPECT_EQ(GifDecoder::DecodeCanvas(Bytes(WriteGif(three)), tight).frames.size(), 2u);

  EXPECT_LT(clock::now() - started, std::chrono::seconds(10));
}

TEST(GifDecoder, TexturesCarryTheCanvasAndTheSampling) {
  GifSpec spec;
  spec.width = 3;
  spec.height = 2;
  spec.loop = 2;
  FrameSpec f = Fill(0, 0, 3, 2, 0);
  // Indices run from the top row: red, green, blue above and three white pixels below.
  f.indices = {0, 1, 2, 3, 3, 3};
  f.delayCs = 7;
  spec.frames = {f};
  GifDecodeResult r = GifDecoder::Decode(Bytes(WriteGif(spec)), engine::FilterMode::Point,
                                         engine::TextureWrapMode::Repeat, false);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.height, 2);
  EXPECT_EQ(r.loopCount, 2);
  EXPECT_FLOAT_EQ(r.frames[0].m_delaySec, 0.07f);
  const auto& tex = r.frames[0].m_texture2d;
  EXPECT_EQ(tex->filterMode, engine::FilterMode::Point);
  EXPECT_EQ(tex->wrapMode, engine::TextureWrapMode::Repeat);
  // Decode hands the texture over with its pixel changes already applied.
  EXPECT_FALSE(tex->HasPendingChanges());
  // Texture rows count from the bottom: the picture's top row is y = 1.
  EXPECT_EQ(tex->GetPixel32(0, 1).r, 255);
  EXPECT_EQ(tex->GetPixel32(1, 1).g, 255);
  EXPECT_EQ(tex->GetPixel32(2, 1).b, 255);
  // Red and green are both full here, which tells the white bottom row from the red pixel above
  // it.
  EXPECT_EQ(tex->GetPixel32(0, 0).r, 255);
  EXPECT_EQ(tex->GetPixel32(0, 0).g, 255);
}

}  // namespace
