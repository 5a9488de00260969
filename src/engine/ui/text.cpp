/*
 * Turns a string into a mesh of glyph quads and measures it for layout. Text is converted to
 * UTF-16 and parsed for tags, a face is resolved, and the layout places each unit in pixels;
 * OnPopulateMesh then converts those places to UI units and takes texture coordinates from the
 * shared glyph atlas. Parsing, face and preferred sizes are cached and checked against their
 * inputs on use, because many fields are public and change without a setter. CaretPlace reads the
 * placement stored by the last mesh build, so it describes what was built and not later edits.
 */
#include "engine/ui/text.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/assets/font.h"
#include "engine/assets/texture.h"
#include "engine/core/console.h"
#include "engine/text/utf.h"
#include "engine/ui/canvas.h"

namespace engine {

namespace {

Color32 Vertex(const Color& c) {
  // Non-finite channels become 0 before clamping, since converting NaN to an integer has no
  // defined result. 0.5 gives 127.5, rounded to 128.
  auto f = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f)); };
  return {f(c.r), f(c.g), f(c.b), f(c.a)};
}

// One warning per missing font name for the whole run.
void WarnMissing(const std::string& name) {
  static std::set<std::string> warned;
  if (warned.insert(name).second) Console::Warning("Font '" + name + "' not found; the default font is used instead");
}

}  // namespace

void Text::SetText(std::string value) {
  // Setting an equal string costs no rebuild and raises no event.
  if (value == text_) return;
  text_ = std::move(value);
  SetAllDirty();
  onTextChanged.Invoke(text_);
}

void Text::SetFont(std::shared_ptr<Font> f) {
  fontAsset = std::move(f);
  // The name follows the asset, because face() compares both. A null font clears the name, which
  // leads face() to the default.
  font = fontAsset ? fontAsset->Name() : std::string();
  SetAllDirty();
}

void Text::SetFontName(std::string name) {
  font = std::move(name);
  // A failed load, or an asset that isn't a Font, leaves this null; face() then tries the name
  // once more and falls back to the default.
  fontAsset = std::dynamic_pointer_cast<Font>(LoadUiAsset(font, "Font"));
  SetAllDirty();
}

FontFace* Text::face() {
  // Resolves again only when the name or the asset changed. The order is the asset, then a load by
  // name, then the default face, and a fallback is cached too, so a missing font isn't searched
  // for on each call.
  if (faceFor_ != font || faceAsset_ != fontAsset.get()) {
    faceFor_ = font;
    faceAsset_ = fontAsset.get();
    face_ = nullptr;
    if (fontAsset) face_ = FontFace::ForFont(fontAsset);
    if (!face_ && !font.empty()) {
      if (!fontAsset) fontAsset = std::dynamic_pointer_cast<Font>(LoadUiAsset(font, "Font"));
      // Records the asset just loaded; otherwise the next call would see a mismatch and resolve
      // again.
      faceAsset_ = fontAsset.get();
      if (fontAsset) face_ = FontFace::ForFont(fontAsset);
      if (!face_) WarnMissing(font);
    }
    if (!face_) face_ = FontFace::Default();
  }
  return face_.get();
}

const ParsedText& Text::parsed() {
  // The reference returned stays the same object, but its contents are replaced when the text or
  // richText changes.
  if (!parsedValid_ || parsedRich_ != richText || parsedText_ != text_) {
    Utf8ToUtf16(text_, units_);
    ParseRichText(units_, richText, parsed_);
    parsedText_ = text_;
    parsedRich_ = richText;
    parsedValid_ = true;
  }
  return parsed_;
}

float Text::pixelsPerUnit() const {
  // The last placement knows the root; before any, look it up.
  Canvas* root = placement().placed || placement().root ? placement().root : nullptr;
  if (!root) {
    Canvas* c = canvas();
    root = c ? c->rootCanvas() : nullptr;
  }
  float s = root ? root->scaleFactor() : 1.0f;
  // Callers divide by this value, so a zero, negative or non-finite scale is replaced by 1.
  return std::isfinite(s) && s > 0 ? s : 1.0f;
}

TextSettings Text::Settings(float width, float height) const {
  TextSettings s;
  s.fontSize = std::clamp(fontSize, 0, kMaxFontPixelSize);
  s.lineSpacing = lineSpacing;
  s.alignment = static_cast<int>(alignment);
  s.horizontalOverflow = horizontalOverflow;
  s.verticalOverflow = verticalOverflow;
  s.fontStyle = fontStyle;
  s.width = width;
  s.height = height;
  s.pixelsPerUnit = pixelsPerUnit();
  return s;
}

float Text::preferredWidth() {
  // Must come before the hash: face() may load fontAsset, whose address is part of it.
  FontFace* f = face();
  if (!f) return 0;
  uint64_t inputs = MeshInputsHash();
  if (prefWidth_.version == dirtyVersion && prefWidth_.inputs == inputs && parsedValid_ && parsedText_ == text_) return prefWidth_.value;
  // Measures into scratch_, leaving layout_ as the last mesh build left it for CaretPlace.
  prefWidth_ = {inputs, dirtyVersion, 0, PreferredWidth(parsed(), Settings(0, 0), *f, scratch_)};
  return prefWidth_.value;
}

float Text::preferredHeight() {
  FontFace* f = face();
  if (!f) return 0;
  auto* rt = rectTransform();
  float w = rt ? rt->rect().width : 0;
  // A NaN width would never equal the cached one and would defeat the cache below.
  if (!std::isfinite(w)) w = 0;
  uint64_t inputs = MeshInputsHash();
  // Height depends on the wrap width as well, so the rectangle's width must be settled before this
  // is asked.
  if (prefHeight_.version == dirtyVersion && prefHeight_.inputs == inputs && prefHeight_.width == w && parsedValid_ && parsedText_ == text_)
    return prefHeight_.value;
  prefHeight_ = {inputs, dirtyVersion, w, PreferredHeight(parsed(), Settings(w, 0), *f, scratch_)};
  return prefHeight_.value;
}

bool Text::LayoutInput(int axis, float& minSize, float& preferred) const {
  // Measuring fills the caches, hence the cast. The minimum stays 0, so text doesn't stop a layout
  // from shrinking it.
  auto* self = const_cast<Text*>(this);
  minSize = 0;
  preferred = axis == 0 ? self->preferredWidth() : self->preferredHeight();
  return true;
}

std::shared_ptr<Texture2D> Text::mainTexture() const { return GlyphAtlas::Shared().texture(); }

// Covers the public fields that change without marking anything dirty. The string isn't added
// here; SetText marks the graphic dirty itself.
uint64_t Text::MeshInputsHash() const {
  uint64_t h = Graphic::MeshInputsHash();
  int ints[6] = {fontSize, static_cast<int>(fontStyle), static_cast<int>(alignment), static_cast<int>(horizontalOverflow),
                 static_cast<int>(verticalOverflow), richText ? 1 : 0};
  h = HashBytes(h, ints, sizeof ints);
  float floats[2] = {lineSpacing, pixelsPerUnit()};
  h = HashBytes(h, floats, sizeof floats);
  // The mesh stores atlas coordinates, so a new atlas generation has to change the hash.
  uint64_t gen = GlyphAtlas::Shared().generation();
  h = HashBytes(h, &gen, sizeof gen);
  const Font* f = fontAsset.get();
  h = HashBytes(h, &f, sizeof f);
  return HashBytes(h, font.data(), font.size());
}

bool Text::CaretPlace(int index, Vector2& bottom, float& height) const {
  if (!built_) return false;
  const RectTransform::RectF& r = builtRect_;
  float ppu = builtPpu_;
  int a = static_cast<int>(alignment);
  // Anchors run in rows of three, so the remainder gives the column: MiddleRight is 5, 5 % 3 is 2,
  // and the factor is 1.
  float hAlign = (a % 3) * 0.5f;
  float originX = r.x * ppu + builtSnapX_, originTop = (r.y + r.height) * ppu + builtSnapY_;
  size_t n = layout_.units.size();
  size_t i = static_cast<size_t>(std::clamp(index, 0, static_cast<int>(n)));
  // The line of the unit after the caret; at the end, the last shown line.
  int lineIndex = i < n ? layout_.units[i].line : -1;
  float x = 0;
  if (lineIndex >= 0) {
    x = layout_.units[i].x;
  } else if (layout_.shownLines > 0) {
    // Also reached by a unit that has no line, such as a truncated one, not only by the end of the
    // text.
    lineIndex = layout_.shownLines - 1;
    const TextLine& l = layout_.lines[static_cast<size_t>(lineIndex)];
    // parsed_ may have been refreshed since the build, so its length is checked before its last
    // unit is read.
    bool afterNewline = i > 0 && i == n && parsed_.units.size() == n && parsed_.units[n - 1] == '\n';
    if (afterNewline) {
      x = 0;
    } else {
      for (size_t k = l.start; k < l.end && k < n; ++k) x = std::max(x, layout_.units[k].x + layout_.units[k].advance);
    }
  } else {
    // With no line shown, the face's own metrics give the caret a height, and it hangs from the
    // rectangle's top.
    float asc = 0, desc = 0;
    if (face_) face_->LineMetrics(std::max(1, static_cast<int>(std::round(fontSize * ppu))), asc, desc);
    height = (asc - desc) / ppu;
    bottom = {r.x + r.width * hAlign, r.y + r.height - height};
    return true;
  }
  const TextLine& line = layout_.lines[static_cast<size_t>(lineIndex)];
  // The same sum as penX in OnPopulateMesh, snap included; the two must change together or carets
  // drift from the glyphs.
  float penX = originX + (r.width * ppu - line.width) * hAlign + x;
  float top = originTop - (builtTextTop_ + line.top);
  height = line.height / ppu;
  bottom = {penX / ppu, top / ppu - height};
  return true;
}

// Each path through the unit loop must add exactly four vertices, or later units lose their fixed
// place in the mesh.
void Text::OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF& rect) {
  vh.Clear();
  const ParsedText& p = parsed();
  FontFace* f = face();
  size_t n = p.units.size();
  RectTransform::RectF r = rect;
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) r = {0, 0, 0, 0};
  TextSettings s = Settings(r.width, r.height);
  float ppu = s.pixelsPerUnit;
  Color32 base = Vertex(color);
  auto degenerate = [&](float x, float y, Color32 c) {
    for (int k = 0; k < 4; ++k) vh.AddVert({x, y, 0}, c, {0, 0});
  };
  if (!f) {
    layout_ = {};
    // Without a face the vertex count is still kept, with n + 1 quads collapsed onto the upper
    // left corner.
    for (size_t i = 0; i <= n; ++i) degenerate(r.x, r.y + r.height, base);
    return;
  }
  LayoutText(p, s, *f, layout_);
  float shownHeight = 0;
  if (layout_.shownLines > 0) {
    const TextLine& last = layout_.lines[static_cast<size_t>(layout_.shownLines - 1)];
    shownHeight = last.top + last.height;
  }
  int a = static_cast<int>(alignment);
  float hAlign = (a % 3) * 0.5f, vAlign = (a / 3) * 0.5f;
  // Space above the first line, in pixels: a height of 100 with 40 shown gives 30 for middle and
  // 60 for lower anchors. Taller text makes it negative and overflows upwards.
  float textTop = (r.height * ppu - shownHeight) * vAlign;
  builtRect_ = r;
  builtPpu_ = ppu;
  builtTextTop_ = textTop;
  built_ = true;
  // Whole pixels: shift everything so the rectangle's corner lands on the pixel grid.
  float originX = r.x * ppu, originTop = (r.y + r.height) * ppu;
  // An origin at 10.3 gives a shift of -0.3. One shift serves all glyphs, so their spacing is
  // unchanged.
  float snapX = std::round(originX) - originX, snapY = std::round(originTop) - originTop;
  builtSnapX_ = snapX;
  builtSnapY_ = snapY;
  bool baseBold = fontStyle == FontStyle::Bold || fontStyle == FontStyle::BoldAndItalic;
  bool baseItalic = fontStyle == FontStyle::Italic || fontStyle == FontStyle::BoldAndItalic;
  GlyphAtlas& atlas = GlyphAtlas::Shared();
  // Follows the end of the last placed unit, so unshown units and the closing quad collapse there
  // instead of at a stray point.
  float endX = r.x, endY = r.y + r.height;
  vh.vertices().reserve(4 * (n + 1));
  for (size_t i = 0; i < n; ++i) {
    const UnitPlace& u = layout_.units[i];
    const TextStyle& st = p.styles[p.style[i]];
    Color32 c = base;
    // A tag's colour replaces the base, but alpha is multiplied so that fading the text fades
    // tagged parts too: 128 * 128 / 255 gives 64.
    if (st.hasColor) c = {st.color.r, st.color.g, st.color.b, static_cast<uint8_t>(st.color.a * base.a / 255)};
    if (u.line < 0) {
      degenerate(endX, endY, c);
      continue;
    }
    const TextLine& line = layout_.lines[static_cast<size_t>(u.line)];
    float penX = originX + snapX + (r.width * ppu - line.width) * hAlign + u.x;
    float baseline = originTop + snapY - (textTop + line.top + line.ascender);
    float lx = penX / ppu, ly = baseline / ppu;
    endX = (penX + u.advance) / ppu;
    endY = ly;
    char16_t unit = p.units[i];
    // A surrogate pair is one glyph: the high half draws it and the low half gets a collapsed
    // quad.
    bool pairTail = IsLowSurrogate(unit) && i > 0 && IsHighSurrogate(p.units[i - 1]);
    if (p.kind[i] == 2) {
      // A quad placeholder: reserves its box on the baseline and samples nothing.
      float size = 0;
      // The quad's own size is in UI units and is scaled to pixels; without one, the unit's pixel
      // size is used.
      for (const TextQuad& q : p.quads)
        if (q.unit == i) size = (q.size > 0 ? q.size * ppu : static_cast<float>(u.pixelSize)) * q.height;
      float x0 = lx, x1 = (penX + u.advance) / ppu, y0 = ly, y1 = (baseline + size) / ppu;
      vh.AddVert({x0, y0, 0}, c, {0, 0});
      vh.AddVert({x0, y1, 0}, c, {0, 0});
      vh.AddVert({x1, y1, 0}, c, {0, 0});
      vh.AddVert({x1, y0, 0}, c, {0, 0});
      continue;
    }
    if (p.kind[i] != 0 || pairTail || unit == '\n' || unit == '\r' || u.pixelSize <= 0) {
      degenerate(lx, ly, c);
      continue;
    }
    char32_t cp = CodePointAt(p.units, i);
    bool bold = baseBold || st.bold;
    const FontFace::Glyph& g = f->GetGlyph(cp, u.pixelSize, bold);
    // Glyphs with no area, such as a space, never ask the atlas for room; their advance still
    // comes from the layout.
    const GlyphAtlas::Entry* e = g.width > 0 && g.height > 0 ? atlas.Get(*f, cp, u.pixelSize, bold) : nullptr;
    if (!e || e->width <= 0 || e->height <= 0) {
      degenerate(lx, ly, c);
      continue;
    }
    // The entry's left is measured from the pen and its top from the baseline, both in pixels.
    float x0 = (penX + static_cast<float>(e->left)) / ppu;
    float y1 = (baseline + static_cast<float>(e->top)) / ppu;
    float x1 = x0 + static_cast<float>(e->width) / ppu;
    float y0 = y1 - static_cast<float>(e->height) / ppu;
    float skew = (baseItalic || st.italic) ? 0.2f : 0.0f;
    // The slant is relative to the baseline: a top 10 units above it moves right by 2, a bottom 3
    // units below moves left by 0.6.
    float topShift = skew * (y1 - ly), bottomShift = skew * (y0 - ly);
    vh.AddVert({x0 + bottomShift, y0, 0}, c, {e->uvMin.x, e->uvMin.y});
    vh.AddVert({x0 + topShift, y1, 0}, c, {e->uvMin.x, e->uvMax.y});
    vh.AddVert({x1 + topShift, y1, 0}, c, {e->uvMax.x, e->uvMax.y});
    vh.AddVert({x1 + bottomShift, y0, 0}, c, {e->uvMax.x, e->uvMin.y});
  }
  degenerate(endX, endY, base);  // the closing quad
  // Triangles only for quads with area; the degenerate ones keep the index arithmetic.
  auto& v = vh.vertices();
  // The compared corners are diagonal, and a collapsed quad has both at one point.
  for (uint32_t q = 0; q + 4 <= v.size(); q += 4)
    if (v[q].position != v[q + 2].position) {
      vh.AddTriangle(q, q + 1, q + 2);
      vh.AddTriangle(q + 2, q + 3, q);
    }
}

}  // namespace engine
