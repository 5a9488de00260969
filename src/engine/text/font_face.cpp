/*
 * Opens FreeType faces over font bytes held in memory and serves two consumers: layout, which asks
 * for advances and line metrics, and drawing, which asks the atlas for texture coordinates.
 * Metrics are cached per face under a key of code point, size and bold flag; the atlas adds the
 * face id to the same key. On a miss the atlas has the face render coverage, finds room on a
 * shelf, copies the pixels in and records both the texel slot and the normalized entry. A face has
 * one current size and one glyph slot, so each load overwrites the result of the load before it.
 */
#include "engine/text/font_face.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include "engine/assets/font.h"
#include "engine/assets/texture.h"

namespace engine {

namespace {

// The library is initialized on first use and kept for the process. A failed initialization is
// remembered as null, and FromBytes then returns null for every font.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// Counts from 1. The atlas puts the id in the upper 32 bits of its keys, so equal glyphs of two
// faces do not collide.
uint32_t NextId() {
  static uint32_t id = 0;
  return ++id;
}

// Packs code point (bits 0-20), size (bits 21-30) and bold (bit 31). The size field holds values
// up to 1023, so sizes must be clamped to kMaxFontPixelSize (512) first. 'A' (65) at size 16 gives
// 16 * 2097152 + 65 = 33554497; bold adds 2147483648.
uint64_t Key(char32_t cp, int size, bool bold) {
  return static_cast<uint64_t>(cp) | (static_cast<uint64_t>(size) << 21) | (static_cast<uint64_t>(bold) << 31);
}

// FreeType measures in 1/64 pixel: 100 becomes 1.5625 and rounds to 2. Halves round away from
// zero, so -96 (-1.5) gives -2.
int Px(FT_Pos v) { return static_cast<int>(std::lround(static_cast<double>(v) / 64.0)); }

}  // namespace

struct FontFace::Impl {
  FT_Face face = nullptr;
  ~Impl() {
    if (face) FT_Done_Face(face);
  }
};

FontFace::~FontFace() = default;

const char* FontFace::DefaultPath() { return "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"; }

// The file is tried once; if it cannot be opened as a face, later calls keep returning null.
std::shared_ptr<FontFace> FontFace::Default() {
  static std::shared_ptr<FontFace> face = FromFile(DefaultPath());
  return face;
}

std::shared_ptr<FontFace> FontFace::FromFile(const std::string& path, int faceIndex) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return FromBytes(std::move(bytes), faceIndex);
}

std::shared_ptr<FontFace> FontFace::FromBytes(std::shared_ptr<const std::vector<uint8_t>> bytes, int faceIndex) {
  if (!Library() || !bytes || bytes->empty()) return nullptr;
  std::shared_ptr<FontFace> f(new FontFace());
  f->impl_ = std::make_unique<Impl>();
  f->bytes_ = std::move(bytes);
  // FreeType reads from this buffer instead of copying it, so the object shares ownership of the
  // bytes and stores them before the face is opened.
  if (FT_New_Memory_Face(Library(), f->bytes_->data(), static_cast<FT_Long>(f->bytes_->size()), faceIndex, &f->impl_->face) != 0)
    return nullptr;
  // Faces holding only fixed bitmap sizes are refused, since callers ask for arbitrary pixel sizes
  // and Load turns embedded bitmaps off.
  if (!FT_IS_SCALABLE(f->impl_->face)) return nullptr;
  f->id_ = NextId();
  return f;
}

std::shared_ptr<FontFace> FontFace::ForFont(const std::shared_ptr<Font>& font) {
  if (!font) return nullptr;
  // Keyed by the asset; a destroyed asset's entry is dropped when next seen.
  static std::map<const Font*, std::pair<std::weak_ptr<Font>, std::shared_ptr<FontFace>>> cache;
  auto it = cache.find(font.get());
  // A new asset can get the address of a destroyed one. The weak pointer then no longer locks to
  // this font, and the entry is rebuilt below. A null face is cached too, so refused bytes are not
  // parsed again.
  if (it != cache.end() && it->second.first.lock() == font) return it->second.second;
  auto span = font->FileBytes();
  auto face = FromBytes(std::make_shared<std::vector<uint8_t>>(span.begin(), span.end()));
  cache[font.get()] = {font, face};
  return face;
}

std::string FontFace::familyName() const {
  return impl_->face->family_name ? impl_->face->family_name : "";
}

bool FontFace::HasGlyph(char32_t cp) const { return FT_Get_Char_Index(impl_->face, cp) != 0; }

// Skips FreeType when the size is already current. A failed change leaves currentSize_ alone, so
// the next request for that size tries again.
bool FontFace::SetSize(int px) {
  if (px == currentSize_) return true;
  if (FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(px)) != 0) return false;
  currentSize_ = px;
  return true;
}

// Computed once per clamped size. If the size cannot be set, zeros are cached and returned.
void FontFace::LineMetrics(int px, float& ascender, float& descender) {
  px = std::clamp(px, 1, kMaxFontPixelSize);
  auto it = lines_.find(px);
  if (it == lines_.end()) {
    glm::vec2 m{0, 0};
    if (SetSize(px)) {
      const FT_Size_Metrics& sm = impl_->face->size->metrics;
      m = {static_cast<float>(Px(sm.ascender)), static_cast<float>(Px(sm.descender))};
    }
    it = lines_.emplace(px, m).first;
  }
  ascender = it->second.x;
  descender = it->second.y;
}

// Leaves the glyph in the face's single slot, valid until the next load. A code point the font
// lacks has index 0, which loads the font's missing-glyph shape rather than failing. Emboldening
// happens here, so metrics and rendered pixels both reflect it.
bool FontFace::Load(char32_t cp, int px, bool bold) {
  if (!SetSize(px)) return false;
  FT_UInt index = FT_Get_Char_Index(impl_->face, cp);
  if (FT_Load_Glyph(impl_->face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
  if (bold) FT_GlyphSlot_Embolden(impl_->face->glyph);
  return true;
}

// The returned reference stays valid while the face lives, because inserting into an unordered_map
// does not move its elements. A failed load is cached as an all-zero glyph and not retried.
const FontFace::Glyph& FontFace::GetGlyph(char32_t cp, int px, bool bold) {
  px = std::clamp(px, 1, kMaxFontPixelSize);
  uint64_t key = Key(cp, px, bold);
  auto it = glyphs_.find(key);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  if (Load(cp, px, bold)) {
    FT_GlyphSlot s = impl_->face->glyph;
    g.advance = static_cast<float>(Px(s->advance.x));
    g.left = Px(s->metrics.horiBearingX);
    g.top = Px(s->metrics.horiBearingY);
    g.width = Px(s->metrics.width);
    g.height = Px(s->metrics.height);
  }
  return glyphs_.emplace(key, g).first->second;
}

bool FontFace::Render(char32_t cp, int px, bool bold, std::vector<uint8_t>& coverage, Glyph& g) {
  px = std::clamp(px, 1, kMaxFontPixelSize);
  if (!Load(cp, px, bold)) return false;
  FT_GlyphSlot s = impl_->face->glyph;
  if (FT_Render_Glyph(s, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& b = s->bitmap;
  g = GetGlyph(cp, px, bold);
  g.left = s->bitmap_left;
  g.top = s->bitmap_top;
  g.width = static_cast<int>(b.width);
  g.height = static_cast<int>(b.rows);
  // Bitmap rows lie pitch bytes apart, which can differ from the width. Copying row by row packs
  // them, so row y starts at y * width in coverage.
  coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
  for (int y = 0; y < g.height; ++y)
    std::memcpy(coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(g.width), b.buffer + static_cast<ptrdiff_t>(y) * b.pitch,
                static_cast<size_t>(g.width));
  return true;
}

// ---- atlas

GlyphAtlas& GlyphAtlas::Shared() {
  static GlyphAtlas a;
  return a;
}

// Created on demand, also after Clear. Place depends on the side set here, so Get calls this
// before packing.
const std::shared_ptr<Texture2D>& GlyphAtlas::texture() {
  if (!texture_) {
    side_ = kInitialSide;
    texture_ = std::make_shared<Texture2D>(side_, side_, TextureFormat::RGBA32, "GlyphAtlas");
    coverage_.assign(static_cast<size_t>(side_) * static_cast<size_t>(side_), 0);
    // The corner texel stays clear: placeholder quads sample (0, 0) and must show nothing.
    shelfX_ = kGutter;
    std::vector<Color32> clear(coverage_.size(), Color32{255, 255, 255, 0});
    texture_->SetPixels32(clear);
    texture_->Apply();
  }
  return texture_;
}

// Entries handed out earlier dangle after this, and the new generation tells their holders to look
// glyphs up again.
void GlyphAtlas::Clear() {
  slots_.clear();
  entries_.clear();
  texture_.reset();
  coverage_.clear();
  side_ = 0;
  shelfX_ = shelfY_ = shelfH_ = 0;
  ++generation_;
}

// Fills shelves left to right, each as tall as its tallest glyph plus gutter. On a 512 side with
// shelfX_ at 500, a glyph 20 wide needs 22, passes the edge and opens a new shelf. False means no
// room at this side; a shelf opened on the way stays open for the retry.
bool GlyphAtlas::Place(int w, int h, int& x, int& y) {
  int gw = w + kGutter, gh = h + kGutter;
  if (gw > side_ || gh > side_) return false;
  if (shelfX_ + gw > side_) {
    shelfY_ += shelfH_;
    shelfX_ = 0;
    shelfH_ = 0;
  }
  if (shelfY_ + gh > side_) return false;
  x = shelfX_;
  y = shelfY_;
  shelfX_ += gw;
  shelfH_ = std::max(shelfH_, gh);
  return true;
}

void GlyphAtlas::Grow() {
  // Doubling keeps every placed glyph where it is; only the texture coordinates change.
  int old = side_;
  std::vector<uint8_t> before = std::move(coverage_);
  side_ = old * 2;
  coverage_.assign(static_cast<size_t>(side_) * static_cast<size_t>(side_), 0);
  for (int y = 0; y < old; ++y)
    std::memcpy(coverage_.data() + static_cast<size_t>(y) * static_cast<size_t>(side_), before.data() + static_cast<size_t>(y) * static_cast<size_t>(old),
                static_cast<size_t>(old));
  // Shelves continue on the new width: the current shelf row simply gets longer.
  texture_ = std::make_shared<Texture2D>(side_, side_, TextureFormat::RGBA32, "GlyphAtlas");
  std::vector<Color32> px(coverage_.size());
  for (size_t i = 0; i < px.size(); ++i) px[i] = {255, 255, 255, coverage_[i]};
  texture_->SetPixels32(px);
  texture_->Apply();
  // Coordinates are fractions of the side, so all are recomputed from the texel slots: x = 128 was
  // 0.25 on a side of 512 and is 0.125 on 1024. Clearing the map also invalidates entry pointers
  // returned before.
  entries_.clear();
  for (auto& [key, s] : slots_) {
    Entry e;
    e.width = s.w;
    e.height = s.h;
    e.left = s.left;
    e.top = s.top;
    e.uvMin = glm::vec2(s.x, s.y) / static_cast<float>(side_);
    e.uvMax = glm::vec2(s.x + s.w, s.y + s.h) / static_cast<float>(side_);
    entries_[key] = e;
  }
  ++generation_;
}

// The returned pointer holds only until a later call grows or clears the atlas, so compare
// generation() before reusing stored coordinates. A failed render returns null and is not cached.
const GlyphAtlas::Entry* GlyphAtlas::Get(FontFace& face, char32_t cp, int px, bool bold) {
  px = std::clamp(px, 1, kMaxFontPixelSize);
  uint64_t key = Key(cp, px, bold) | (static_cast<uint64_t>(face.id()) << 32);
  if (auto it = entries_.find(key); it != entries_.end()) return &it->second;
  texture();
  thread_local std::vector<uint8_t> cov;
  FontFace::Glyph g;
  if (!face.Render(cp, px, bold, cov, g)) return nullptr;
  int x = 0, y = 0;
  while (!Place(g.width, g.height, x, y)) {
    // Checked before growing, so a glyph that cannot fit even at 4096 does not enlarge or empty
    // the atlas. Otherwise each pass doubles the side or restarts at 512 until Place succeeds.
    if (g.width + kGutter > kMaxSide || g.height + kGutter > kMaxSide) return nullptr;
    if (side_ >= kMaxSide) {
      Clear();  // full at the largest side: start over, texts re-add what they draw
      texture();
    } else {
      Grow();
    }
  }
  // Rows are stored bottom-up like the texture: the glyph's top row goes highest.
  for (int r = 0; r < g.height; ++r)
    std::memcpy(coverage_.data() + static_cast<size_t>(y + g.height - 1 - r) * static_cast<size_t>(side_) + static_cast<size_t>(x),
                cov.data() + static_cast<size_t>(r) * static_cast<size_t>(g.width), static_cast<size_t>(g.width));
  // An empty glyph such as a space uploads nothing but still gets an entry, so it is not rendered
  // again on the next request.
  if (g.width > 0 && g.height > 0) {
    std::vector<Color32> px32(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
    for (int r = 0; r < g.height; ++r)
      for (int c = 0; c < g.width; ++c)
        px32[static_cast<size_t>(r) * static_cast<size_t>(g.width) + static_cast<size_t>(c)] = {
            255, 255, 255, coverage_[static_cast<size_t>(y + r) * static_cast<size_t>(side_) + static_cast<size_t>(x + c)]};
    texture_->SetPixels32(x, y, g.width, g.height, px32);
    texture_->Apply();
  }
  // The slot keeps texel positions, from which Grow can rebuild the entry.
  slots_[key] = {x, y, g.width, g.height, g.left, g.top};
  Entry e;
  e.width = g.width;
  e.height = g.height;
  e.left = g.left;
  e.top = g.top;
  e.uvMin = glm::vec2(x, y) / static_cast<float>(side_);
  e.uvMax = glm::vec2(x + g.width, y + g.height) / static_cast<float>(side_);
  return &(entries_[key] = e);
}

}  // namespace engine
