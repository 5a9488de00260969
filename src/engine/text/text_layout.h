// Text layout: one function yields the lines and every unit's pen position; measuring runs it
// without building vertices. Units are UTF-16 units of the parsed string (tags included).
// docs/ui-text.md describes the metrics.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/assets/color.h"
#include "engine/text/font_face.h"
#include "engine/text/rich_text.h"

namespace engine {

enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };
enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

struct TextSettings {
  int fontSize = 14;  // in UI units; multiplied by pixelsPerUnit for the glyphs
  float lineSpacing = 1.0f;
  int alignment = 0;  // 0..8: upper left .. lower right, as TextAnchor
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  FontStyle fontStyle = FontStyle::Normal;
  float width = 0, height = 0;  // the rectangle, in UI units
  float pixelsPerUnit = 1.0f;
};

struct TextLine {
  size_t start = 0, end = 0;  // units [start, end)
  float width = 0;            // pixels, trailing spaces excluded
  float top = 0;              // pixels below the text's top
  float ascender = 0;         // baseline at top + ascender
  float height = 0;           // line height (before line spacing)
};

struct UnitPlace {
  float x = 0;        // pen position in its line, pixels
  float advance = 0;  // zero for tags, low surrogates, newlines
  int line = -1;      // -1: not shown (truncated)
  int pixelSize = 0;
};

struct TextLayoutResult {
  std::vector<TextLine> lines;
  std::vector<UnitPlace> units;
  float width = 0;   // widest line, pixels
  float height = 0;  // all lines, pixels
  int shownLines = 0;
};

// The break predicate: a line may end after unit i (space, zero-width space) or between two units
// when either is a CJK ideograph, kana or full-width punctuation.
bool IsBreakAfter(char16_t unit);
bool IsCjk(char32_t cp);

void LayoutText(const ParsedText& text, const TextSettings& s, GlyphMetricsSource& metrics, TextLayoutResult& out);

// Preferred sizes in UI units: the unwrapped width, and the height when wrapped at s.width.
float PreferredWidth(const ParsedText& text, TextSettings s, GlyphMetricsSource& metrics, TextLayoutResult& scratch);
float PreferredHeight(const ParsedText& text, TextSettings s, GlyphMetricsSource& metrics, TextLayoutResult& scratch);

}  // namespace engine
