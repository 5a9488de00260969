// The text graphic on the packaged CJK font: the vertex rule, exact metrics, alignment, the glyph
// atlas, fallbacks and bad input.
#include <filesystem>

#include "engine/assets/texture.h"
#include "engine/core/console.h"
#include "engine/text/font_face.h"
#include "engine/text/utf.h"
#include "engine/ui/text.h"
#include "ui_fixture.h"

namespace {

using namespace engine;

class TextGraphicTest : public engine::testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // A fatal failure here keeps the test body from running, so a missing font gives this message
    // and not a row of wrong numbers.
    ASSERT_TRUE(FontFace::Default()) << "the packaged font " << FontFace::DefaultPath() << " is installed by scripts/setup";
  }
  Text* MakeText(const std::string& s, Vector2 size = {200, 100}, int fontSize = 20) {
    auto* t = Node("Text", nullptr, size)->AddComponent<Text>();
    t->fontSize = fontSize;
    t->SetText(s);
    return t;
  }
  // A unit that draws nothing still has its quad, collapsed so that its first two vertices
  // coincide; comparing them tells drawn from hidden.
  static bool Visible(const CanvasRenderer& cr, size_t unit) {
    auto v = cr.vertices();
    return v[4 * unit].position != v[4 * unit + 1].position;
  }
};

TEST_F(TextGraphicTest, FourVerticesPerUtf16UnitThenAClosingQuad) {
  // 3 tag units, 你, 4 tag units, 好, a surrogate pair, x: 12 units.
  auto* t = MakeText("<b>你</b>好\xF0\x9F\x98\x80x");
  Frame();
  auto& cr = *t->canvasRenderer();
  ASSERT_EQ(cr.vertices().size(), 4u * 13u);
  // One entry a unit: tags are hidden, the surrogate pair draws on its first unit and hides its
  // second, and the last entry is the closing quad.
  const bool want[] = {false, false, false, true, false, false, false, false, true, true, false, true, false};
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(Visible(cr, i), want[i]) << "unit " << i;
  EXPECT_EQ(cr.indices().size(), 6u * 4u) << "triangles only for the drawn quads";
  EXPECT_EQ(cr.texture, GlyphAtlas::Shared().texture());
  // The drawn glyph samples covered texels of the atlas.
  auto uv = cr.vertices()[4 * 3 + 2].uv0 * 0.5f + cr.vertices()[4 * 3].uv0 * 0.5f;
  auto& tex = *GlyphAtlas::Shared().texture();
  int covered = 0;
  // The exact centre of a glyph can fall between its strokes, so 7 by 7 texels around it are
  // searched and one covered texel is enough.
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) covered += tex.GetPixel32(static_cast<int>(uv.x * tex.Width()) + dx, static_cast<int>(uv.y * tex.Height()) + dy).a > 0;
  EXPECT_GT(covered, 0);
}

TEST_F(TextGraphicTest, MetricsOfThePackagedFont) {
  // At 20 px the face has ascender 19 and descender -5; 'A' advances 12, an ideograph 20.
  auto* t = MakeText("AAA");
  EXPECT_FLOAT_EQ(t->preferredWidth(), 36);
  EXPECT_FLOAT_EQ(t->preferredHeight(), 24);
  t->SetText("你好");
  EXPECT_FLOAT_EQ(t->preferredWidth(), 40);
  t->fontStyle = FontStyle::Bold;
  t->SetText("A");
  EXPECT_FLOAT_EQ(t->preferredWidth(), 13) << "emboldening widens the advance";
  t->fontStyle = FontStyle::Normal;
  t->SetText("A\nA");
  t->lineSpacing = 2;
  // lineSpacing was set after the text and no frame has run, so the getter itself has to take the
  // new value in: 48 for the first line and 24 for the last.
  EXPECT_FLOAT_EQ(t->preferredHeight(), 24 * 2 + 24) << "line spacing multiplies all but the last line";
}

TEST_F(TextGraphicTest, AlignmentMovesLinesInsideTheRectangle) {
  // Three letters are 36 wide and 24 high in a 200 by 100 rectangle: 164 spare across, half of it
  // 82, and 76 spare down, half of it 38. y grows upwards, so moving down is negative.
  struct Case {
    TextAnchor anchor;
    float dx, dy;  // shift of the first glyph from the upper-left placement
  } cases[] = {{TextAnchor::UpperCenter, 82, 0}, {TextAnchor::MiddleRight, 164, -38}, {TextAnchor::LowerLeft, 0, -76}};
  auto* t = MakeText("AAA");
  Frame();
  glm::vec3 base = t->canvasRenderer()->vertices()[0].position;
  for (const Case& c : cases) {
    t->alignment = c.anchor;
    Frame();
    glm::vec3 p = t->canvasRenderer()->vertices()[0].position;
    EXPECT_FLOAT_EQ(p.x - base.x, c.dx) << static_cast<int>(c.anchor);
    EXPECT_FLOAT_EQ(p.y - base.y, c.dy) << static_cast<int>(c.anchor);
  }
}

TEST_F(TextGraphicTest, CanvasScaleRendersGlyphsAtScreenPixels) {
  auto* scaler = canvasObject->AddComponent<CanvasScaler>();
  scaler->uiScaleMode = CanvasScaler::ScaleMode::ConstantPixelSize;
  scaler->scaleFactor = 2;
  auto* t = MakeText("AAA");
  Frame();
  EXPECT_FLOAT_EQ(t->pixelsPerUnit(), 2);
  // Asked of the face at 40 px and not doubled from 20 px, because rounding can make the two
  // differ.
  float px40 = FontFace::Default()->Advance('A', 40, false);
  EXPECT_FLOAT_EQ(t->preferredWidth(), px40 * 3 / 2) << "40 px glyphs, sizes reported in units";
}

TEST_F(TextGraphicTest, FitterAndGroupsSizeToText) {
  auto* t = MakeText("你好你好");
  auto* fit = t->sceneObject()->AddComponent<ContentSizeFitter>();
  fit->horizontalFit = fit->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  Frame();
  EXPECT_FLOAT_EQ(t->rectTransform()->rect().width, 80);
  EXPECT_FLOAT_EQ(t->rectTransform()->rect().height, 24);
  t->SetText("你好你好你好");
  Frame();
  EXPECT_FLOAT_EQ(t->rectTransform()->rect().width, 120) << "a new text relays out its fitter";
}

TEST_F(TextGraphicTest, BadInputFallsBackAndStaysInsideTheRules) {
  std::vector<std::string> warnings;
  int id = Console::AddListener([&](std::string_view m, std::string_view, LogType type) {
    if (type == LogType::Warning) warnings.emplace_back(m);
  });
  auto* t = MakeText("ok");
  t->SetFontName("Fonts/NoSuchFont.ttf");
  Frame();
  // A second text asks for the same missing font, to show that the warning comes once for the font
  // and not once for each text.
  auto* u = MakeText("ok");
  u->SetFontName("Fonts/NoSuchFont.ttf");
  Frame();
  // Removed before the first ASSERT, which returns on failure: the listener refers to the local
  // warnings and must not outlive it.
  Console::RemoveListener(id);
  ASSERT_EQ(warnings.size(), 1u) << "one warning for a missing font";
  EXPECT_NE(warnings[0].find("NoSuchFont"), std::string::npos);
  EXPECT_TRUE(Visible(*t->canvasRenderer(), 0)) << "drawn with the default font";

  // The first literal is split before the b, which would otherwise be read as one more hex digit
  // of the escape. Empty text still has the closing quad, so 4 vertices.
  struct Case {
    const char* what;
    std::string text;
    size_t units;
  } cases[] = {
      {"invalid UTF-8 becomes U+FFFD", "a\xFF" "b", 3},
      {"malformed tag is literal", "<color=zz>x", 11},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    t->SetText(c.text);
    Frame();
    EXPECT_EQ(t->canvasRenderer()->vertices().size(), 4 * (c.units + 1)) << c.what;
  }
  t->SetText("<color=zz>x");
  Frame();
  EXPECT_TRUE(Visible(*t->canvasRenderer(), 0)) << "the '<' of a malformed tag is drawn";
  t->fontSize = 1000000;
  t->horizontalOverflow = HorizontalWrapMode::Overflow;
  t->verticalOverflow = VerticalWrapMode::Overflow;
  t->SetText("A");
  Frame();
  auto v = t->canvasRenderer()->vertices();
  EXPECT_LE(v[2].position.y - v[0].position.y, kMaxFontPixelSize) << "a huge size is capped";
}

TEST_F(TextGraphicTest, AtlasGrowthRebuildsTextMeshes) {
  GlyphAtlas::Shared().Clear();
  auto* t = MakeText("A", {200, 100}, 20);
  Frame();
  uint64_t gen = GlyphAtlas::Shared().generation();
  uint64_t version = t->canvasRenderer()->meshVersion();
  // Enough large glyphs to outgrow the first atlas side.
  auto* big = MakeText("", {5000, 5000}, 200);
  std::string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 40; ++c) {
    std::u16string one(1, static_cast<char16_t>(c));
    many += Utf16ToUtf8(one);
  }
  big->SetText(many);
  Frame();
  EXPECT_GT(GlyphAtlas::Shared().side(), GlyphAtlas::kInitialSide);
  EXPECT_NE(GlyphAtlas::Shared().generation(), gen);
  // The small text may have been built before the atlas grew in the same frame, so it gets one
  // more frame to pick up its new coordinates.
  Frame();
  EXPECT_GT(t->canvasRenderer()->meshVersion(), version) << "the small text follows the new coordinates";
  EXPECT_EQ(t->canvasRenderer()->texture, GlyphAtlas::Shared().texture());
}

}  // namespace
