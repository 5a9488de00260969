/*
 * Places text on lines in three passes: it measures each unit's advance, walks the units to assign
 * x positions and break lines, then stacks the lines and decides which are shown. Work is done in
 * pixels, with input sizes multiplied by pixelsPerUnit; the two preferred-size functions run the
 * same layout and divide back. Results stay indexed by UTF-16 unit, so markup and second surrogate
 * halves keep a place with zero advance.
 */
#include "engine/text/text_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/text/utf.h"

namespace engine {

namespace {

bool IsSpace(char16_t u) { return u == ' ' || u == '\t' || u == 0x3000; }

// CodePointAt without the call for the common case of a unit outside the surrogate range.
inline char32_t CodePointFast(const std::u16string& u, size_t i) {
  char16_t c = u[i];
  return c < 0xD800 || c > 0xDFFF ? c : CodePointAt(u, i);
}

// Size 14 at 1.5 pixels per unit gives 21. A positive size that rounds to nothing becomes 1 so it
// still shows; zero or negative sizes give 0, which the layout skips.
int PixelSize(float size, float ppu) {
  double px = std::round(static_cast<double>(size) * ppu);
  if (!std::isfinite(px) || px < 1) return size > 0 ? 1 : 0;
  return static_cast<int>(std::min<double>(px, kMaxFontPixelSize));
}

}  // namespace

bool IsBreakAfter(char16_t u) { return u == ' ' || u == '\t' || u == 0x200B || u == 0x3000 || u == '-'; }

bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) ||   // radicals, punctuation, kana, ideographs
         (c >= 0xAC00 && c <= 0xD7AF) ||   // Hangul syllables
         (c >= 0xF900 && c <= 0xFAFF) ||   // compatibility ideographs
         (c >= 0xFF00 && c <= 0xFFEF) ||   // full-width forms
         (c >= 0x20000 && c <= 0x3FFFF);   // supplementary ideographs
}

void LayoutText(const ParsedText& text, const TextSettings& s, GlyphMetricsSource& metrics, TextLayoutResult& out) {
  const std::u16string& u = text.units;
  size_t n = u.size();
  out.units.assign(n, UnitPlace{});
  out.lines.clear();
  out.width = out.height = 0;
  out.shownLines = 0;
  float ppu = std::isfinite(s.pixelsPerUnit) && s.pixelsPerUnit > 0 ? s.pixelsPerUnit : 1.0f;
  int basePx = PixelSize(static_cast<float>(s.fontSize), ppu);
  bool baseBold = s.fontStyle == FontStyle::Bold || s.fontStyle == FontStyle::BoldAndItalic;
  // Quads are stored in text order, so this index only moves forward with the units.
  size_t quad = 0;
  for (size_t i = 0; i < n; ++i) {
    const TextStyle& st = text.styles[text.style[i]];
    int px = st.size > 0 ? PixelSize(static_cast<float>(st.size), ppu) : basePx;
    UnitPlace& p = out.units[i];
    p.pixelSize = px;
    uint8_t kind = text.kind[i];
    if (px == 0) continue;
    if (kind == 2) {
      while (quad < text.quads.size() && text.quads[quad].unit < i) ++quad;
      // A quad without a positive size takes the pixel size of its text style. Size 20 and width
      // 0.5 at 2 pixels per unit advance 20 pixels.
      float qs = quad < text.quads.size() && text.quads[quad].size > 0 ? text.quads[quad].size * ppu : static_cast<float>(px);
      float w = quad < text.quads.size() ? text.quads[quad].width : 1.0f;
      p.advance = std::round(std::min(qs * w, 1e5f));
    } else if (kind == 0 && u[i] != '\n' && u[i] != '\r' && !(IsLowSurrogate(u[i]) && i > 0 && IsHighSurrogate(u[i - 1]))) {
      // The first half of a surrogate pair carries the advance of the whole character.
      p.advance = metrics.Advance(CodePointAt(u, i), px, baseBold || st.bold);
    }
  }

  bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap;
  // No wrapping or a non-finite width means no limit; a negative width counts as zero.
  float maxWidth = wrap && std::isfinite(s.width) ? std::max(s.width, 0.0f) * ppu : std::numeric_limits<float>::infinity();
  auto endLine = [&](size_t start, size_t end) {
    TextLine line;
    line.start = start;
    line.end = end;
    int maxPx = 0;
    for (size_t k = start; k < end; ++k) {
      const UnitPlace& p = out.units[k];
      // Spaces do not extend the width, so trailing ones are left out of it: "ab " ends where 'b'
      // ends.
      if (p.advance > 0 && !IsSpace(u[k])) line.width = std::max(line.width, p.x + p.advance);
      // Units inside tags do not affect the line's height; a quad counts with its text style's
      // size. A line with nothing to measure falls back to the base size.
      if (text.kind[k] != 1) maxPx = std::max(maxPx, p.pixelSize);
    }
    if (maxPx == 0) maxPx = basePx;
    float asc = 0, desc = 0;
    if (maxPx > 0) metrics.LineMetrics(maxPx, asc, desc);
    line.ascender = asc;
    line.height = asc - desc;
    out.lines.push_back(line);
  };

  // lastBreak is the index of the unit that would start the next line, or npos if this line has no
  // break yet.
  size_t lineStart = 0, lastBreak = std::string::npos;
  float x = 0;
  for (size_t i = 0; i < n;) {
    char16_t c = u[i];
    UnitPlace& p = out.units[i];
    if (c == '\n' && text.kind[i] == 0) {
      p.x = x;
      endLine(lineStart, i + 1);
      lineStart = i + 1;
      x = 0;
      lastBreak = std::string::npos;
      ++i;
      continue;
    }
    // Spaces may hang past the edge without wrapping. A unit at x = 0 is placed however wide it
    // is, which guarantees progress when the width is tiny.
    if (wrap && p.advance > 0 && !IsSpace(c) && x + p.advance > maxWidth && x > 0) {
      // With 10-pixel units and a width of 50, "ab cdef" overflows at 'e'. The break after the
      // space is 3, so the line is "ab " and layout resumes at 'c'. Without a break the line is
      // cut at i.
      size_t at = lastBreak != std::string::npos && lastBreak > lineStart && lastBreak <= i ? lastBreak : i;
      endLine(lineStart, at);
      lineStart = at;
      x = 0;
      lastBreak = std::string::npos;
      i = at;  // units after the break move to the new line
      continue;
    }
    p.x = x;
    x += p.advance;
    // A break may follow this unit; never between the halves of a surrogate pair.
    if (i + 1 < n && !(IsHighSurrogate(c) && IsLowSurrogate(u[i + 1]))) {
      size_t next = i + 1;
      if (IsBreakAfter(c) || IsCjk(CodePointFast(u, i)) || IsCjk(CodePointFast(u, next))) lastBreak = next;
      // On the second half of a pair, the character must be read from its first half to tell
      // whether it allows a break.
      if (IsLowSurrogate(c) && i > 0 && IsHighSurrogate(u[i - 1]) && IsCjk(CodePointAt(u, i - 1))) lastBreak = next;
    }
    ++i;
  }
  // Runs even for empty text, so there is at least one line, and a trailing newline yields an
  // empty last one.
  endLine(lineStart, n);

  float top = 0;
  float limit = s.verticalOverflow == VerticalWrapMode::Truncate && std::isfinite(s.height) ? std::max(s.height, 0.0f) * ppu + 0.01f
                                                                                          : std::numeric_limits<float>::infinity();
  for (size_t l = 0; l < out.lines.size(); ++l) {
    TextLine& line = out.lines[l];
    line.top = top;
    bool shown = top + line.height <= limit;
    // The count grows only while all lines before were shown, so the first line that does not fit
    // hides every later one. Units on hidden lines get line -1.
    if (shown && out.shownLines == static_cast<int>(l)) out.shownLines = static_cast<int>(l) + 1;
    for (size_t k = line.start; k < line.end; ++k) out.units[k].line = out.shownLines == static_cast<int>(l) + 1 ? static_cast<int>(l) : -1;
    out.width = std::max(out.width, line.width);
    // Spacing applies between lines, not after the last: two 20-pixel lines at 1.5 start at 0 and
    // 30, for a height of 50. Hidden lines count too.
    out.height = top + line.height;
    top += line.height * (std::isfinite(s.lineSpacing) ? s.lineSpacing : 1.0f);
  }
}

// Wrapping is turned off, so this is the width of the longest line broken only at newlines.
// scratch is overwritten.
float PreferredWidth(const ParsedText& text, TextSettings s, GlyphMetricsSource& metrics, TextLayoutResult& scratch) {
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  LayoutText(text, s, metrics, scratch);
  float ppu = std::isfinite(s.pixelsPerUnit) && s.pixelsPerUnit > 0 ? s.pixelsPerUnit : 1.0f;
  return scratch.width / ppu;
}

// Wrapping and s.width stay in force, so the height depends on the width passed in.
float PreferredHeight(const ParsedText& text, TextSettings s, GlyphMetricsSource& metrics, TextLayoutResult& scratch) {
  s.verticalOverflow = VerticalWrapMode::Overflow;
  LayoutText(text, s, metrics, scratch);
  float ppu = std::isfinite(s.pixelsPerUnit) && s.pixelsPerUnit > 0 ? s.pixelsPerUnit : 1.0f;
  return scratch.height / ppu;
}

}  // namespace engine
