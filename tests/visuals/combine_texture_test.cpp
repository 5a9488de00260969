// Watermark overlay, atlas packing and layer combining, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "visuals/combine/PetTexturePacker.h"
#include "visuals/combine/TextureCombine.h"

namespace {

using engine::Color32;
using engine::Texture2D;
using engine::TextureFormat;
using TexPtr = std::shared_ptr<Texture2D>;

constexpr Color32 kBack{200, 100, 50, 255}, kUp{10, 20, 30, 255}, kClear{0, 0, 0, 0};

TexPtr Filled(int w, int h, Color32 c, TextureFormat f = TextureFormat::RGBA32) {
  auto t = std::make_shared<Texture2D>(w, h, f);
  t->SetPixels32(std::vector<Color32>(static_cast<size_t>(w) * h, c));
  t->Apply();
  return t;
}

// Cells of the overlay that differ, so a flipped or shifted copy shows.
TexPtr Marked(int w, int h) {
  auto t = std::make_shared<Texture2D>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->SetPixel(x, y, Color32{static_cast<uint8_t>(10 + x), static_cast<uint8_t>(20 + y), 30, 255});
  t->Apply();
  return t;
}

struct CornerCase {
  WaterMarkConrner corner;
  engine::Vector2 dis;
  int x, y;  // expected lower-left corner of the overlay in the background
};

TEST(TextureOverlay, PlacesTheOverlayInEachCornerFromTheLowerLeftOrigin) {
  // Background 10 × 8, overlay 3 × 2; offsets are truncated toward zero.
  const CornerCase cases[] = {
      {WaterMarkConrner::uperLeft, {1, 2}, 1, 8 - 2 - 2},
      {WaterMarkConrner::uperRight, {1, 2}, 10 - 1 - 3, 4},
      {WaterMarkConrner::lowerLeft, {1.9f, 2.7f}, 1, 2},
      {WaterMarkConrner::lowerRight, {0, 0}, 7, 0},
      {static_cast<WaterMarkConrner>(9), {4, 4}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.corner));
    auto back = Filled(10, 8, kBack);
    auto up = Marked(3, 2);
    auto out = TextureCombine::TextureOverlay(*back, *up, c.corner, c.dis);
    ASSERT_EQ(out->Width(), 10);
    ASSERT_EQ(out->Height(), 8);
    EXPECT_EQ(out->Format(), TextureFormat::RGB24);
    EXPECT_FALSE(out->HasPendingChanges());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= c.x && x < c.x + 3 && y >= c.y && y < c.y + 2;
        const Color32 want = inside ? up->GetPixel32(x - c.x, y - c.y) : kBack;
        ASSERT_EQ(out->GetPixel32(x, y), want) << x << "," << y;
        ASSERT_EQ(back->GetPixel32(x, y), want) << "background " << x << "," << y;
      }
    // The background is written but left for the caller to apply.
    EXPECT_TRUE(back->HasPendingChanges());
  }
}

TEST(TextureOverlay, BlendsByOverlayAlpha) {
  // Background alpha 0.4 shows in the weak-alpha blend: (back × back alpha + up × (1 − up alpha)) / 2.
  const Color32 back{200, 100, 50, 102};
  auto bg = Filled(4, 1, back);
  auto up = std::make_shared<Texture2D>(4, 1);
  up->SetPixels32(std::vector<Color32>{{9, 9, 9, 0}, {100, 200, 0, 51}, {1, 2, 3, 128}, {4, 5, 6, 255}});
  auto out = TextureCombine::TextureOverlay(*bg, *up, WaterMarkConrner::lowerLeft, {0, 0});
  auto blend = [](float b, float ba, float u, float ua) {
    return static_cast<uint8_t>(std::lround(((b / 255 * ba) + u / 255 * (1 - ua)) / 2 * 255));
  };
  const float ba = 102 / 255.0f, ua = 51 / 255.0f;
  const Color32 mixed{blend(200, ba, 100, ua), blend(100, ba, 200, ua), blend(50, ba, 0, ua), blend(102, ba, 51, ua)};
  EXPECT_EQ(bg->GetPixel32(0, 0), back);                     // alpha 0: the background shows
  EXPECT_EQ(bg->GetPixel32(1, 0), mixed);                    // 0 < alpha < 0.5
  EXPECT_EQ(mixed, (Color32{80, 100, 10, 41}));             // the numbers themselves, worked by hand
  EXPECT_EQ(bg->GetPixel32(2, 0), (Color32{1, 2, 3, 128}));  // alpha 0.5 and above: the overlay
  EXPECT_EQ(bg->GetPixel32(3, 0), (Color32{4, 5, 6, 255}));
  // The returned copy is RGB: its alpha is opaque whatever the blend gave.
  EXPECT_EQ(out->GetPixel32(1, 0), (Color32{80, 100, 10, 255}));
}

TEST(TextureOverlay, AnOverlayThatDoesNotFitIsRejected) {
  auto bg = Filled(4, 4, kBack);
  auto up = Filled(3, 3, kUp);
  EXPECT_THROW(TextureCombine::TextureOverlay(*bg, *up, WaterMarkConrner::uperRight, {2, 0}), std::out_of_range);
  EXPECT_THROW(TextureCombine::TextureOverlay(*bg, *Filled(5, 1, kUp), WaterMarkConrner::lowerLeft, {0, 0}), std::out_of_range);
  for (const Color32& c : bg->GetPixels32()) ASSERT_EQ(c, kBack);
}

TEST(PetTexturePacker, PositionsCountFromTheTopLeftAndNullEntriesAreSkipped) {
  auto atlas = Filled(2, 2, kUp);  // old size and pixels are dropped
  auto a = Marked(2, 1);
  auto b = Filled(1, 2, Color32{1, 2, 3, 4});
  std::vector<TexPtr> textures{a, nullptr, b};
  std::vector<engine::Vector2> pos{{0, 0}, {9, 9}, {3.8f, 1.6f}};
  EXPECT_TRUE(PetTexturePacker::PackTextures(*atlas, textures, pos, 5, 4));
  ASSERT_EQ(atlas->Width(), 5);
  ASSERT_EQ(atlas->Height(), 4);
  EXPECT_FALSE(atlas->HasPendingChanges());
  // a: top row (y = 4 − 1 − 0 = 3), x 0..1. b: x = 3, y = 4 − 2 − 1.6 = 0.4 → 0, rows 0..1.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      Color32 want = kClear;
      if (y == 3 && x < 2) want = a->GetPixel32(x, 0);
      if (x == 3 && y < 2) want = Color32{1, 2, 3, 4};
      ASSERT_EQ(atlas->GetPixel32(x, y), want) << x << "," << y;
    }
}

TEST(PetTexturePacker, PlacementsOutsideTheAtlasOrWithoutAPositionThrow) {
  Texture2D atlas(1, 1);
  std::vector<TexPtr> one{Filled(2, 2, kUp)};
  std::vector<engine::Vector2> at{{3, 0}};
  EXPECT_THROW(PetTexturePacker::PackTextures(atlas, one, at, 4, 4), std::out_of_range);
  EXPECT_THROW(PetTexturePacker::PackTextures(atlas, one, {}, 4, 4), std::out_of_range);
  EXPECT_THROW(PetTexturePacker::PackTextures(atlas, one, at, -1, 4), std::invalid_argument);
}

TEST(CombinTextures, KeepsThePerChannelMinimumOverStretchedLayers) {
  // Base 3 × 2; the 2 × 1 layer is sampled at (column / 2 × 2, row / 1 × 1): columns 0, 1, 2 read
  // its x 0, 1, 2 → clamped to 1; rows 0, 1 read y 0, 1 → clamped to 0.
  auto base = Filled(3, 2, Color32{100, 100, 100, 200});
  auto layer = std::make_shared<Texture2D>(2, 1);
  layer->SetPixels32(std::vector<Color32>{{50, 255, 255, 255}, {255, 20, 255, 100}});
  std::vector<TexPtr> list{base, layer};
  auto out = TextureCombine::CombinTextures(list);
  ASSERT_EQ(out->Width(), 3);
  ASSERT_EQ(out->Height(), 2);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(out->GetPixel32(0, y), (Color32{50, 100, 100, 200}));
    EXPECT_EQ(out->GetPixel32(1, y), (Color32{100, 20, 100, 100}));
    EXPECT_EQ(out->GetPixel32(2, y), (Color32{100, 20, 100, 100}));
  }
  EXPECT_EQ(base->GetPixel32(0, 0), (Color32{100, 100, 100, 200}));  // inputs untouched
}

TEST(CombinTextures, AFirstTextureThatIsNotTheLargestOrAnEmptyListFails) {
  std::vector<TexPtr> wider{Filled(2, 2, kUp), Filled(3, 1, kUp)};
  EXPECT_THROW(TextureCombine::CombinTextures(wider), std::out_of_range);
  std::vector<TexPtr> taller{Filled(2, 2, kUp), Filled(1, 3, kUp)};
  EXPECT_THROW(TextureCombine::CombinTextures(taller), std::out_of_range);
  EXPECT_THROW(TextureCombine::CombinTextures({}), std::out_of_range);
  // A single pixel wide base samples column 0 of the layer instead of dividing by zero.
  std::vector<TexPtr> thin{Filled(1, 1, Color32{9, 9, 9, 9}), Filled(1, 1, Color32{3, 200, 3, 200})};
  EXPECT_EQ(TextureCombine::CombinTextures(thin)->GetPixel32(0, 0), (Color32{3, 9, 3, 9}));
}

TEST(CombineTwoTextures, CopiesIntoTheSourceAndReturnsIt) {
  auto source = Filled(4, 3, kBack);
  auto target = Marked(2, 2);
  auto r = TextureCombine::CombineTwoTextures(source, *target, 2, 1);
  EXPECT_EQ(r, source);
  EXPECT_FALSE(source->HasPendingChanges());
  EXPECT_EQ(source->GetPixel32(2, 1), target->GetPixel32(0, 0));
  EXPECT_EQ(source->GetPixel32(3, 2), target->GetPixel32(1, 1));
  EXPECT_EQ(source->GetPixel32(1, 1), kBack);
  EXPECT_THROW(TextureCombine::CombineTwoTextures(source, *target, 3, 0), std::out_of_range);
}

}  // namespace
