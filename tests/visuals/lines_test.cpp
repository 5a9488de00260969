// The line rasteriser pixel for pixel, and Draw2DUILine's immediate and animated drawing into its
// texture under the virtual clock.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/core/component_registry.h"
#include "engine/core/engine.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/state.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "util/log/LogSystem.h"
#include "visuals/lines/Draw2DUILine.h"
#include "visuals/lines/LineComponents.h"

namespace {

using engine::Color32;
using engine::Vector2;

// Two layers are checked here. The rasteriser tests call AppendLinePixels directly and compare its
// output as an ordered list of flat indices, row times width plus x. The fixture tests fill in the
// fields of a Draw2DUILine, call ReStartToDraw, step the virtual clock where a reveal has to run,
// and then compare the texture's pixels of one colour with a set of expected coordinates. The last
// two tests reach the same component from a Lua script and through the JSON fields of the
// component registry.
constexpr Color32 kRed{255, 0, 0, 255};

// Order is kept, so a caller's comparison also checks the direction of stepping. The expectations
// do not stop the helper: after a failure it still returns whatever was collected.
std::vector<int> Indices(Vector2 from, Vector2 to, int w, int h) {
  std::vector<PixelInfo> px;
  EXPECT_TRUE(AppendLinePixels(from, to, kRed, w, h, px));
  std::vector<int> out;
  for (auto& p : px) {
    EXPECT_EQ(p.color, kRed);
    out.push_back(p.index);
  }
  return out;
}

struct LineCase {
  const char* what;
  Vector2 from, to;
  std::vector<int> indices;  // on an 8 x 4 texture
};

TEST(LineRasteriser, StepsRoundsAndClampsAsTheRulesSay) {
  // Each index is y * 8 + x. For {0, 0} to {4, 2}, x steps 0 to 3 while y is 0, 0.5, 1, 1.5, which
  // rounds to 0, 0, 1, 2 and gives 0, 1, 10, 19. Clamping acts on the finished index, not on the
  // coordinate: at {6, 4} the index 38 becomes 31, so the pixel lands in the last column rather
  // than staying in column 6.
  const LineCase cases[] = {
      {"level, left to right, end pixel left out", {1, 1}, {4, 1}, {9, 10, 11}},
      {"level, right to left", {4, 1}, {1, 1}, {12, 11, 10}},
      {"vertical: y is major", {2, 0}, {2, 3}, {2, 10, 18}},
      {"vertical downwards", {2, 3}, {2, 0}, {26, 18, 10}},
      {"a 45-degree tie takes y as major", {0, 0}, {3, 3}, {0, 9, 18}},
      {"halves round to even (0.5 -> 0, 1.5 -> 2)", {0, 0}, {4, 2}, {0, 1, 10, 19}},
      {"y-major halves: x 0.5 -> 0, 1.5 -> 2", {0, 0}, {2, 4}, {0, 8, 17, 26}},
      {"start truncated toward zero, not floored", {-0.5f, 1}, {2.7f, 1}, {8, 9}},
      {"a zero-length segment draws nothing", {3, 3}, {3, 3}, {}},
      {"both ends in one pixel column draw nothing", {3.2f, 1}, {3.7f, 1}, {}},
      {"above the top clamps to the last pixel", {6, 3}, {6, 7}, {30, 31, 31, 31}},
      {"below the bottom clamps to the first pixel", {2, -2}, {2, 1}, {0, 0, 2}},
      {"past the right edge the index runs on into the next row", {6, 1}, {10, 1}, {14, 15, 16, 17}},
      {"a point far to the left is stepped from one texture width out", {-1e9f, 1}, {3, 1},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(Indices(c.from, c.to, 8, 4), c.indices) << c.what;
}

TEST(LineRasteriser, FarPointsCostAtMostThreeTextureLengthsAndNanDrawsNothing) {
  // These end points are finite but huge, and the last two pairs cross the texture from far
  // outside on both sides. Stepping through each unit of such a line would take far too long, so
  // the walk has to be cut to a window around the texture first.
  for (auto [from, to] : std::vector<std::pair<Vector2, Vector2>>{
           {{0, 0}, {1e12f, 1}}, {{1e12f, 3}, {-1e12f, 1}}, {{2, -3e38f}, {5, 3e38f}}, {{-4e9f, -4e9f}, {4e9f, 4e9f}}}) {
    std::vector<PixelInfo> px;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(AppendLinePixels(from, to, kRed, 8, 4, px));
    // A generous bound on real time: it is there to catch a walk over the whole distance, not to
    // measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    // 24 is three times the longer side of 8: one length before the texture, the texture itself
    // and one length after it.
    EXPECT_LE(px.size(), 24u) << from.x << "," << from.y << " -> " << to.x << "," << to.y;
    for (auto& p : px) EXPECT_TRUE(p.index >= 0 && p.index < 32) << p.index;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Infinity is refused like NaN, unlike the large finite values above. Refusal means a false
  // return and an untouched output list, whichever end point and coordinate is bad.
  for (auto [from, to] : std::vector<std::pair<Vector2, Vector2>>{
           {{nan, 0}, {3, 3}}, {{0, 0}, {3, nan}}, {{0, 0}, {inf, 1}}, {{-inf, 2}, {3, 2}}}) {
    std::vector<PixelInfo> px;
    EXPECT_FALSE(AppendLinePixels(from, to, kRed, 8, 4, px));
    EXPECT_TRUE(px.empty());
  }
}

TEST(LineRasteriser, ClippingKeepsThePixelsOfTheSameLine) {
  // The same line (slope 1/2) given by near and by far end points: inside the window the steps
  // must agree pixel for pixel.
  auto near = Indices({-20, -10}, {30, 15}, 8, 4);
  // Both ends lie outside the stepping window, x from -8 up to but not including 16, so 24 pixels
  // remain. The minor coordinate must still follow from the original line; restarting it at the
  // cut would shift the rounding and break the match with the near version.
  auto far = Indices({-1000, -500}, {1000, 500}, 8, 4);
  EXPECT_EQ(near.size(), 24u);
  EXPECT_EQ(near, far);
  // Only the count is compared here, because the reversed line lists its pixels in the opposite
  // order.
  auto back = Indices({1000, 500}, {-1000, -500}, 8, 4);
  EXPECT_EQ(back.size(), 24u);
}

// A component on its own raw image, an engine on the virtual clock with tweens.
class LineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterLineComponents();
    engine::tween::TweenManager::Install(eng);
    // The hook is shared by the whole program and captures this fixture, so TearDown has to clear
    // it before the fixture is destroyed.
    com::Log::plugin::BaseLogSystem::OnOutput = [this](auto, const std::string& line) { logs.push_back(line); };
    obj = engine::SceneObject::Create("Chart", true);
    image = obj->AddComponent<engine::RawImage>();
    line = obj->AddComponent<Draw2DUILine>();
    line->BgColor = kBg;
    line->BaseLineColor = kBase;
    // The main colour takes components from 0 to 1, while the two colours above take bytes. In the
    // texture it reads back as kBlue.
    line->MainLineColor = {0, 0, 1, 1};
  }
  void TearDown() override {
    // Running tweens are stopped while the engine and the scene object still exist; both are
    // members and are destroyed only after TearDown.
    engine::tween::TweenManager::KillAll();
    com::Log::plugin::BaseLogSystem::OnOutput = nullptr;
  }
  // Advances virtual time by a sixtieth of a second, so 60 calls make one second however long the
  // test really takes.
  void Frame() { eng.Step(1.0 / 60); }
  Color32 At(int x, int y) const { return line->m_BgTexture->GetPixel32(x, y); }
  // The pixels of the uploaded texture that are not background, as (x, y).
  std::set<std::pair<int, int>> Painted(Color32 c) const {
    std::set<std::pair<int, int>> out;
    // Selects by exact colour, so passing kBg returns the background itself. A set drops the order
    // of painting and counts a pixel once even if several strokes touched it.
    auto px = line->m_BgTexture->GetPixels32();
    const int w = line->m_BgTexture->Width();
    for (size_t i = 0; i < px.size(); ++i)
      if (px[i] == c) out.insert({static_cast<int>(i) % w, static_cast<int>(i) / w});
    return out;
  }
  // Both bounds are inclusive, while a segment leaves out its end pixel: a line from x 10 to x 20
  // is matched by Block(10, 19, ...).
  static std::set<std::pair<int, int>> Block(int x0, int x1, int y0, int y1) {
    std::set<std::pair<int, int>> out;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) out.insert({x, y});
    return out;
  }

  static constexpr Color32 kBg{10, 20, 30, 255};
  static constexpr Color32 kBase{0, 0, 0, 255};
  static constexpr Color32 kBlue{0, 0, 255, 255};
  // Declared before obj, so the engine is destroyed after the scene object. The image and line
  // pointers below do not own what they point to.
  engine::Engine eng{std::make_shared<engine::VirtualClock>()};
  engine::SceneObjectPtr obj;
  engine::RawImage* image = nullptr;
  Draw2DUILine* line = nullptr;
  std::vector<std::string> logs;
};

TEST_F(LineFixture, ImmediateLevelSegmentIsFourRowsThick) {
  line->DrawLineType = Draw2DUILineType::Immediate;
  line->m_ListPoints = {{10, 100}, {20, 100}};
  line->ReStartToDraw();
  ASSERT_TRUE(line->m_BgTexture);
  EXPECT_EQ(line->m_BgTexture->Width(), 500);
  EXPECT_EQ(line->m_BgTexture->Height(), 500);
  EXPECT_EQ(image->texture, line->m_BgTexture) << "shown in the raw image on the same object";
  EXPECT_EQ(obj->rectTransform()->sizeDelta, Vector2(500, 500)) << "at native size";
  // The segment is drawn at its own row 100 and at offsets +2, +1 and -1, which gives rows 99 to
  // 102. Ten columns by four rows are the 40 pixels subtracted from the background below.
  EXPECT_EQ(Painted(kBlue), Block(10, 19, 99, 102));
  EXPECT_EQ(Painted(kBg).size(), 500u * 500u - 40u);
  EXPECT_FALSE(line->m_BgTexture->HasPendingChanges()) << "applied";
}

TEST_F(LineFixture, ImmediateSlopedPolylineWithBaseLine) {
  line->widthPixels = 12;
  line->heightPixels = 7;  // the base line sits at 3.5, which rounds to row 4
  line->DrawLineType = Draw2DUILineType::Immediate;
  line->NeedBaseLine = true;
  line->m_ListPoints = {{1, 1}, {5, 3}, {9, 3}};
  line->ReStartToDraw();
  // (1,1)->(5,3) is x-major with the minor coordinate 1 + (x - 1) / 2; each copy is the segment
  // moved by +2, +1 and -1 and rounded on its own, halves to even, so 1.5 + 1 = 2.5 lands on row
  // 2, not 3, and some columns get fewer than four rows. (5,3)->(9,3) is level.
  const std::vector<std::vector<int>> rows = {{0, 1, 2, 3}, {0, 2, 4}, {1, 2, 3, 4}, {2, 4}};
  std::set<std::pair<int, int>> main;
  // Column 2 shows the rounding: y is 1.5, and the copies at 1.5, 3.5, 2.5 and 0.5 round to 2, 4,
  // 2 and 0, so two of them share row 2 and three rows remain.
  for (int x = 1; x <= 4; ++x)
    for (int y : rows[static_cast<size_t>(x - 1)]) main.insert({x, y});
  main.merge(Block(5, 8, 2, 5));
  EXPECT_EQ(Painted(kBlue), main);
  // The base line is drawn first; the main line covers it where they cross.
  std::set<std::pair<int, int>> base = {{0, 4}, {1, 4}, {9, 4}, {10, 4}, {11, 4}};
  // Row 4 survives in column 1, where the main line reaches only row 3, and in the columns outside
  // the polyline.
  EXPECT_EQ(Painted(kBase), base);
}

TEST_F(LineFixture, OnePointDrawsOnlyTheBackgroundAndBaseLine) {
  line->widthPixels = 6;
  line->heightPixels = 5;  // 2.5 rounds to row 2
  for (auto type : {Draw2DUILineType::Immediate, Draw2DUILineType::Anim}) {
    line->DrawLineType = type;
    line->m_ListPoints = {{1, 1}};
    line->NeedBaseLine = false;
    line->ReStartToDraw();
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(Painted(kBg).size(), 30u);
    line->NeedBaseLine = true;
    line->ReStartToDraw();
    // 200 frames are about 3.3 seconds of virtual time, which lets the animated type finish its
    // base line before the check.
    for (int i = 0; i < 200; ++i) Frame();
    EXPECT_EQ(Painted(kBase), Block(0, 5, 2, 2));
    // The base line is a single row across the full width: 6 of the 30 pixels, leaving 24.
    EXPECT_EQ(Painted(kBg).size(), 24u);
  }
}

TEST_F(LineFixture, AnimatedRevealPaintsInOrderOverTheTimeWithItsOwnThickness) {
  line->widthPixels = 40;
  line->heightPixels = 40;
  line->AnimTime = 1;
  line->m_ListPoints = {{5, 20}, {15, 20}, {25, 30}};
  line->ReStartToDraw();
  ASSERT_TRUE(line->IsAnimating());
  // Level: the line and +2, +1 (three rows); sloped: seven rows (-3 .. +3).
  std::set<std::pair<int, int>> all = Block(5, 14, 20, 22);
  // At column 15 the sloped part covers rows 17 to 23, and each further column moves up by one.
  // With the 30 pixels of the level part, the 70 here make 100.
  for (int x = 15; x <= 24; ++x) all.merge(Block(x, x, 20 + (x - 15) - 3, 20 + (x - 15) + 3));
  size_t last = 0;
  std::vector<size_t> counts;
  for (int i = 0; i < 70; ++i) {
    Frame();
    auto now = Painted(kBlue);
    // A reveal only adds pixels; one that vanished between frames would show up here as a smaller
    // count.
    EXPECT_GE(now.size(), last) << "frame " << i;
    for (auto& p : now) EXPECT_TRUE(all.count(p)) << p.first << "," << p.second;
    // Five frames are a twelfth of the second, so about 8 of 100 pixels are out, fewer than the 10
    // of the first segment's own row. Its thickening copies must not have started yet.
    if (i == 4) {
      for (auto& p : now) EXPECT_EQ(p.second, 20) << "the first segment's own row comes first";
    }
    last = now.size();
    counts.push_back(now.size());
  }
  EXPECT_FALSE(line->IsAnimating());
  EXPECT_EQ(Painted(kBlue), all);
  // Linear over one second: about half the pixel list is painted at half time.
  EXPECT_GT(counts[29], all.size() / 4);
  EXPECT_LT(counts[29], all.size() * 3 / 4);

  line->DrawLineType = Draw2DUILineType::Immediate;
  line->ReStartToDraw();
  std::set<std::pair<int, int>> thick = Block(5, 14, 19, 22);
  for (int x = 15; x <= 24; ++x) thick.merge(Block(x, x, 20 + (x - 15) - 1, 20 + (x - 15) + 2));
  EXPECT_EQ(Painted(kBlue), thick) << "immediate mode is four rows thick on every slope";
}

TEST_F(LineFixture, ARevealWithoutATimeEndsOnTheFirstFrame) {
  line->widthPixels = 30;
  line->heightPixels = 30;
  line->m_ListPoints = {{0, 5}, {10, 5}};
  // NaN needs its own case, since it compares false with everything and a plain check for zero or
  // less would let it through.
  for (float t : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    line->AnimTime = t;
    line->ReStartToDraw();
    Frame();
    EXPECT_EQ(Painted(kBlue), Block(0, 9, 5, 7)) << t;
    EXPECT_FALSE(line->IsAnimating()) << t;
  }
}

TEST_F(LineFixture, RedrawingStopsTheRevealThatWasRunning) {
  line->widthPixels = 30;
  line->heightPixels = 30;
  line->AnimTime = 1;
  line->m_ListPoints = {{0, 5}, {29, 5}};
  line->ReStartToDraw();
  for (int i = 0; i < 20; ++i) Frame();
  // Makes sure the old reveal has really started, otherwise the final comparison would prove
  // nothing.
  ASSERT_FALSE(Painted(kBlue).empty());
  line->DrawLineType = Draw2DUILineType::Immediate;
  line->m_ListPoints = {{0, 20}, {10, 20}};
  line->ReStartToDraw();
  // 20 frames ran before the redraw, and 90 more carry the clock well past the one second the old
  // reveal would have taken. A tween still alive would have painted rows 5 to 7 by then.
  for (int i = 0; i < 90; ++i) Frame();
  EXPECT_EQ(Painted(kBlue), Block(0, 9, 19, 22)) << "nothing of the old line comes back";
}

TEST_F(LineFixture, FarAndBrokenPointsStillDrawTheRest) {
  line->widthPixels = 16;
  line->heightPixels = 16;
  line->DrawLineType = Draw2DUILineType::Immediate;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One NaN point spoils the two segments that share it, hence the count of 2 in the log. Drawing
  // picks up again at {2, 10}.
  line->m_ListPoints = {{2, 2}, {6, 2}, {nan, 3}, {2, 10}, {1e12f, 10}};
  line->ReStartToDraw();
  // The far segment runs to the right edge and, as the index formula has it, on into the next
  // row for one texture width (the stepping window), then stops.
  std::set<std::pair<int, int>> want = Block(2, 5, 1, 4);
  want.merge(Block(2, 15, 9, 12));
  // The window ends at x 32, so x 16 to 31 runs on as columns 0 to 15, one row higher than the
  // segment's own four rows.
  want.merge(Block(0, 15, 10, 13));
  EXPECT_EQ(Painted(kBlue), want);
  ASSERT_FALSE(logs.empty());
  EXPECT_NE(logs.back().find("2 segment(s) with a NaN or infinite point"), std::string::npos) << logs.back();
}

TEST_F(LineFixture, SizesNoTextureCanHaveAreReportedAndDrawNothing) {
  for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 10}, {10, -1}, {100000, 10}}) {
    line->widthPixels = w;
    line->heightPixels = h;
    // Clearing the log for each size lets the check below demand exactly one message per attempt.
    logs.clear();
    line->ReStartToDraw();
    EXPECT_FALSE(line->m_BgTexture);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("widthPixels and heightPixels must be 1..16384"), std::string::npos) << logs[0];
  }
}

TEST_F(LineFixture, WithoutARawImageAChildShowsTheTexture) {
  auto other = engine::SceneObject::Create("Plain", true);
  auto* l = other->AddComponent<Draw2DUILine>();
  l->widthPixels = 4;
  l->heightPixels = 4;
  l->DrawLineType = Draw2DUILineType::Immediate;
  // No points are set here; a texture is still created and shown, through a child object made for
  // it.
  l->ReStartToDraw();
  ASSERT_EQ(other->children().size(), 1u);
  auto& child = other->children()[0];
  EXPECT_EQ(child->Name(), "Draw Line");
  auto* raw = child->GetComponent<engine::RawImage>();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->texture, l->m_BgTexture);
  EXPECT_EQ(l->m_BgImage.get(), raw);
}

TEST_F(LineFixture, ScriptsFillThePointsAndDraw) {
  engine::lua::LinkEngineBindings();
  engine::lua::State state;
  state.InstallBindings();
  // The assignment sets one point and ListPointsArray appends two, hence a count of 3. The level
  // line covers columns 2 to 11 on rows 4 to 7, so the script samples (11, 6) as its last column
  // and (12, 5) as just past the end.
  state.DoString(R"(
    local obj = SceneObject.New('LuaLine')
    local raw = obj:AddComponent('RawImage')
    local line = obj:AddComponent('Draw2DUILine')
    line.widthPixels = 20
    line.heightPixels = 10
    line.DrawLineType = Draw2DUILineType.Immediate
    line.BgColor = Color.New(0, 0, 0, 1)
    line.MainLineColor = Color.New(1, 0, 0, 1)
    line.BgImage = raw
    line.ListPoints = { Vector2.New(2, 5) }
    line:ListPointsArray({ Vector2.New(8, 5), Vector2.New(12, 5) })
    count = #line.m_ListPoints
    line:ReStartToDraw()
    local tex = line.m_BgTexture
    width = tex.width
    red = tex:GetPixel(2, 5).r
    last = tex:GetPixel(11, 6).r
    past = tex:GetPixel(12, 5).r
    line:ClearPointList()
    cleared = #line.m_ListPoints
  )");
  // Pops the value it pushed, so repeated reads leave the Lua stack as they found it.
  auto number = [&](const char* name) {
    lua_getglobal(state.L(), name);
    double v = lua_tonumber(state.L(), -1);
    lua_pop(state.L(), 1);
    return v;
  };
  EXPECT_EQ(number("count"), 3);
  EXPECT_EQ(number("width"), 20);
  EXPECT_EQ(number("red"), 1);
  EXPECT_EQ(number("last"), 1);
  EXPECT_EQ(number("past"), 0) << "the end pixel is not drawn";
  EXPECT_EQ(number("cleared"), 0);
}

TEST_F(LineFixture, SceneFieldsReadTheirStoredForms) {
  auto& reg = engine::ComponentRegistry::Instance();
  const auto* type = reg.Find("Draw2DUILine");
  ASSERT_NE(type, nullptr);
  // Writes through the registry's field setter, as stored data would, instead of touching the
  // member. A failed ASSERT_NE leaves only this lambda, not the whole test.
  auto set = [&](const char* field, const nlohmann::json& j) {
    const auto* f = reg.FindField(*type, field);
    ASSERT_NE(f, nullptr) << field;
    f->set(*line, j);
  };
  set("m_ListPoints", nlohmann::json::parse("[[1, 2], [3.5, 4]]"));
  EXPECT_EQ(line->m_ListPoints, (std::vector<Vector2>{{1, 2}, {3.5f, 4}}));
  set("BgColor", nlohmann::json::parse("[1, 2, 3]"));
  // Three components are accepted, and the missing alpha becomes 255.
  EXPECT_EQ(line->BgColor, (Color32{1, 2, 3, 255}));
  set("DrawLineType", 0);
  EXPECT_EQ(line->DrawLineType, Draw2DUILineType::Immediate);
  // Values outside the enum or above 255 must be rejected with an exception rather than wrapped or
  // clamped.
  EXPECT_THROW(set("DrawLineType", 2), std::runtime_error);
  EXPECT_THROW(set("BaseLineColor", nlohmann::json::parse("[1, 2, 300]")), std::runtime_error);
  nlohmann::json back;
  reg.FindField(*type, "m_ListPoints")->get(*line, back);
  // 3.5 is exact as a float, so the list can be compared for equality after the round trip.
  EXPECT_EQ(back, nlohmann::json::parse("[[1.0, 2.0], [3.5, 4.0]]"));
}

}  // namespace
