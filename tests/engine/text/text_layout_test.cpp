// UTF conversion, rich-text parsing and line breaking with a fixed metric (no font needed).
#include "engine/text/text_layout.h"

#include <gtest/gtest.h>

#include "engine/text/utf.h"

namespace {

using namespace engine;

// Latin letters half the pixel size wide, CJK a full size; ascender 0.8, descender -0.2.
struct FixedMetrics : GlyphMetricsSource {
  // At 10 px a Latin letter is 5 wide, a bold one 6 and an ideograph 10. The expected breaks below
  // are worked out from these widths.
  float Advance(char32_t cp, int px, bool bold) override { return (IsCjk(cp) ? px : px * 0.5f) + (bold ? 1 : 0); }
  void LineMetrics(int px, float& a, float& d) override {
    // The descender is negative, so ascender minus descender gives exactly px: at 10 px, 8 - (-2)
    // = 10.
    a = px * 0.8f;
    d = -px * 0.2f;
  }
};

// The lines in the layout are index ranges into the parsed units, so the two have to be kept
// together.
struct Laid {
  ParsedText parsed;
  TextLayoutResult layout;
};

Laid Lay(const std::u16string& s, TextSettings settings, bool rich = true) {
  Laid l;
  FixedMetrics m;
  ParseRichText(s, rich, l.parsed);
  LayoutText(l.parsed, settings, m, l.layout);
  return l;
}

std::vector<std::u16string> Lines(const Laid& l) {
  std::vector<std::u16string> out;
  // A line covers the units from start up to, but not including, end. Tags and the spaces or
  // newline at a break are units too, so they appear in the expected strings.
  for (auto& line : l.layout.lines) out.push_back(l.parsed.units.substr(line.start, line.end - line.start));
  return out;
}

// A sequence that begins well but is cut short gives one U+FFFD for all its bytes: E4 BD before
// "z" gives one, and the "z" is kept. Bytes that can't be part of any valid sequence give one
// each, so ED A0 80 gives three, because A0 may not follow ED.
TEST(Utf, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"abc", u"abc"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", u"你好"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\x80z", u"a\uFFFDz"},              // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE4\xBD", u"\uFFFD"},              // cut at the end
      {"\xE4\xBDz", u"\uFFFDz"},            // cut in the middle
      {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz") << "a lone surrogate";
}

TEST(RichText, TagsBecomeZeroWidthUnitsAndMalformedTagsStayText) {
  // There is one kind letter per UTF-16 unit of the input: the eight units of "<b>x</b>" give
  // three tags, a character and four tags. Indexes into the source text thus stay valid in the
  // parsed text.
  struct Case {
    std::u16string in;
    std::string kinds;  // '.' character, 't' tag, 'q' quad start
  } cases[] = {
      {u"<b>x</b>", "ttt.tttt"},
      {u"<color=#FF0000>r</color>", "ttttttttttttttt.tttttttt"},
      {u"<color=red>r</color>", "ttttttttttt.tttttttt"},
      {u"<size=20>s</size>", "ttttttttt.ttttttt"},
      {u"<quad size=30 width=2/>", "qtttttttttttttttttttttt"},
      {u"<quad Size=30, Width=1.2>", "qtttttttttttttttttttttttt"},
      {u"<b>x</i>", "ttt....."},          // mismatched close is text
      {u"<color=nope>x", "............."},
      {u"a<b", "..."},                   // unclosed bracket
      {u"<size=0>x</size>", "................"},
      {u"</b>", "...."},                 // close without open
      {u"<bogus>", "......."},
  };
  for (const Case& c : cases) {
    ParsedText p;
    ParseRichText(c.in, true, p);
    std::string got;
    for (uint8_t k : p.kind) got.push_back(k == 0 ? '.' : k == 1 ? 't' : 'q');
    // Narrowing unit by unit is enough for the message, as these inputs are plain ASCII.
    EXPECT_EQ(got, c.kinds) << std::string(c.in.begin(), c.in.end());
  }
  ParsedText p;
  // The letter a is unit 0, the opening tag takes units 1 to 17, b is 18, the closing tag takes 19
  // to 26, and c is 27. The last two hex digits are alpha: 0x80 is 128.
  ParseRichText(u"a<color=#00FF0080>b</color>c", true, p);
  EXPECT_FALSE(p.styles[p.style[0]].hasColor);
  EXPECT_EQ(p.styles[p.style[18]].color, (Color32{0, 255, 0, 128}));
  EXPECT_FALSE(p.styles[p.style[27]].hasColor) << "closed again";
  // The same ParsedText is used again, so parsing must replace the old content: exactly eight
  // units are expected, with none left from the text before.
  ParseRichText(u"<b>x</b>", false, p);
  EXPECT_EQ(p.kind, std::vector<uint8_t>(8, 0)) << "rich text off: tags are text";
}

// Numbers in quad attributes read as strtod reads them, whatever path parses them.
TEST(RichText, QuadNumbersInEveryFormStrtodTakes) {
  struct Case {
    std::u16string in;
    bool quad;
    // Both numbers are compared only when quad is true.
    float size, width;
  } cases[] = {
      {u"<quad Size=30 Width=1.2>", true, 30, 1.2f},
      {u"<quad size=\"24\" WIDTH='2'>", true, 24, 2},
      {u"<quad size=+30 width=0x1p1>", true, 30, 2},  // a sign and a hexadecimal float
      {u"<quad size=1e1 width=.5>", true, 10, 0.5f},
      {u"<quad size=1e999>", false, 0, 0},           // out of range is no number
      {u"<quad size=nan>", false, 0, 0},
      {u"<quad size=30x>", false, 0, 0},
      {u"<quad width=-1>", false, 0, 0},
  };
  for (const Case& c : cases) {
    ParsedText p;
    ParseRichText(c.in, true, p);
    SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
    // Must come before the quads[0] reads below. As an ASSERT it leaves the whole test on a
    // mismatch, so later cases don't run; the trace names the input that failed.
    ASSERT_EQ(p.quads.size(), c.quad ? 1u : 0u);
    if (!c.quad) continue;
    // Compared exactly, so "1.2" must give the same float as the literal 1.2f.
    EXPECT_EQ(p.quads[0].size, c.size);
    EXPECT_EQ(p.quads[0].width, c.width);
  }
}

// A break needs a space, a zero-width space, a newline or a neighbouring ideograph, and a word is
// cut only if it is too long for a line of its own. In "你好abc" at width 25 the ideographs take 20
// and the "a" would still fit, but the whole word moves down. "aaa bbb " fills 40 exactly, which
// still fits.
TEST(TextLayout, BreaksAtSpacesAndBetweenIdeographs) {
  TextSettings s;
  s.fontSize = 10;  // Latin 5 px, CJK 10 px
  // No height is set for these cases, so lines must be free to run past it.
  s.verticalOverflow = VerticalWrapMode::Overflow;
  struct Case {
    const char* what;
    std::u16string text;
    float width;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"words", u"aaa bbb ccc", 40, {u"aaa bbb ", u"ccc"}},
      {"trailing spaces add no width", u"aaaa    b", 20, {u"aaaa    ", u"b"}},
      {"a long word breaks inside", u"aaaaaaaaaa", 20, {u"aaaa", u"aaaa", u"aa"}},
      {"ideographs break anywhere", u"你好世界", 25, {u"你好", u"世界"}},
      {"latin after ideographs", u"你好abc", 25, {u"你好", u"abc"}},
      {"newline", u"ab\ncd", 100, {u"ab\n", u"cd"}},
      {"empty lines", u"\n\n", 100, {u"\n", u"\n", u""}},
      {"zero-width space", u"aaaa\u200Bbbbb", 30, {u"aaaa\u200B", u"bbbb"}},
      {"tags take no width", u"<b>aa</b> <b>bb</b>", 15, {u"<b>aa</b> ", u"<b>bb</b>"}},
      {"a surrogate pair never splits", u"\U00020000\U00020000", 15, {u"\U00020000", u"\U00020000"}},
      {"zero width still places one glyph per line", u"ab", 0, {u"a", u"b"}},
  };
  for (const Case& c : cases) {
    s.width = c.width;
    EXPECT_EQ(Lines(Lay(c.text, s)), c.lines) << c.what;
  }
}

// Tops advance by line height times spacing: 0, 15, 30. The last line counts with its plain height
// of 20, so the text ends at 30 + 20 = 50 and not at 60.
TEST(TextLayout, MetricsLineHeightsTruncationAndPreferredSizes) {
  TextSettings s;
  s.fontSize = 10;
  s.width = 100;
  s.height = 25;
  s.lineSpacing = 1.5f;
  Laid l = Lay(u"a\nb\n<size=20>c</size>", s);
  ASSERT_EQ(l.layout.lines.size(), 3u);
  EXPECT_FLOAT_EQ(l.layout.lines[0].ascender, 8);
  EXPECT_FLOAT_EQ(l.layout.lines[0].height, 10);
  EXPECT_FLOAT_EQ(l.layout.lines[1].top, 15) << "line spacing multiplies the line height";
  EXPECT_FLOAT_EQ(l.layout.lines[2].height, 20) << "the largest size on a line sets its height";
  // The second line runs from 15 to 25 and ends exactly at the height limit, which still counts as
  // fitting.
  EXPECT_EQ(l.layout.shownLines, 2) << "the third line would end at 50, below 25";
  // A line beyond the height stays in the list of lines, but its units are marked with line -1.
  EXPECT_EQ(l.layout.units[l.layout.lines[2].start].line, -1);
  EXPECT_FLOAT_EQ(l.layout.height, 50);

  FixedMetrics m;
  TextLayoutResult scratch;
  ParsedText p;
  ParseRichText(u"aaaa bbbb", true, p);
  s.lineSpacing = 1;
  s.pixelsPerUnit = 2;  // glyphs made at 20 px, sizes reported in units
  // Nine Latin glyphs at 20 px are 10 px each: 90 px, or 45 units.
  EXPECT_FLOAT_EQ(PreferredWidth(p, s, m, scratch), 45);
  // 30 units are 60 px. The 90 px of text no longer fit, so it breaks at the space into two lines
  // of 20 px, 40 px or 20 units in all.
  s.width = 30;
  EXPECT_FLOAT_EQ(PreferredHeight(p, s, m, scratch), 20) << "two lines of 10 units at width 30";
}

TEST(TextLayout, FontSizesAboveTheCapAreCapped) {
  TextSettings s;
  s.fontSize = 100000;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  Laid l = Lay(u"a<size=99999>b</size>", s);
  EXPECT_EQ(l.layout.units[0].pixelSize, kMaxFontPixelSize);
  // The opening tag takes units 1 to 12, so b is unit 13. The cap holds for sizes from a tag as
  // well as for the base size.
  EXPECT_EQ(l.layout.units[13].pixelSize, kMaxFontPixelSize);
}

}  // namespace
