// FreeType faces with cached glyph metrics, and the shared glyph atlas the UI's text draws from.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

namespace engine {

class Font;
class Texture2D;

// What text layout needs of a font, in pixels at a pixel size. Tests give layout a fixed metric.
class GlyphMetricsSource {
 public:
  virtual ~GlyphMetricsSource() = default;
  virtual float Advance(char32_t cp, int pixelSize, bool bold) = 0;
  // Ascender above the baseline and descender below it (negative), rounded to pixels.
  virtual void LineMetrics(int pixelSize, float& ascender, float& descender) = 0;
};

// Largest pixel size text is laid out at; larger sizes are capped to it.
constexpr int kMaxFontPixelSize = 512;

class FontFace final : public GlyphMetricsSource {
 public:
  struct Glyph {
    float advance = 0;
    int left = 0, top = 0;  // bitmap offset from the pen position (top is above the baseline)
    int width = 0, height = 0;
  };

  // The packaged CJK font (WenQuanYi Micro Hei); null when it is not installed.
  static std::shared_ptr<FontFace> Default();
  static const char* DefaultPath();
  // The face of a font asset (its bytes), cached per asset; null when FreeType refuses them.
  static std::shared_ptr<FontFace> ForFont(const std::shared_ptr<Font>& font);
  static std::shared_ptr<FontFace> FromFile(const std::string& path, int faceIndex = 0);
  static std::shared_ptr<FontFace> FromBytes(std::shared_ptr<const std::vector<uint8_t>> bytes, int faceIndex = 0);
  ~FontFace() override;

  float Advance(char32_t cp, int pixelSize, bool bold) override { return GetGlyph(cp, pixelSize, bold).advance; }
  void LineMetrics(int pixelSize, float& ascender, float& descender) override;
  const Glyph& GetGlyph(char32_t cp, int pixelSize, bool bold);
  // Renders the glyph's coverage (width × height bytes, top row first).
  bool Render(char32_t cp, int pixelSize, bool bold, std::vector<uint8_t>& coverage, Glyph& g);
  bool HasGlyph(char32_t cp) const;
  uint32_t id() const { return id_; }
  std::string familyName() const;

 private:
  FontFace() = default;
  bool SetSize(int pixelSize);
  bool Load(char32_t cp, int pixelSize, bool bold);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  std::unordered_map<uint64_t, Glyph> glyphs_;
  std::unordered_map<int, glm::vec2> lines_;
  int currentSize_ = -1;
  uint32_t id_ = 0;
};

// One single-channel atlas (kept as white RGBA with coverage in alpha, for the UI shader) shared
// by every text: glyphs are shelf-packed with a 2-pixel gutter when first drawn. Growing doubles
// the side and bumps the generation, so text meshes rebuild with the new coordinates.
class GlyphAtlas {
 public:
  static GlyphAtlas& Shared();
  struct Entry {
    glm::vec2 uvMin{0, 0}, uvMax{0, 0};
    int width = 0, height = 0;
    int left = 0, top = 0;  // bitmap offset from the pen (top above the baseline)
  };
  // The glyph's place, adding it on first use; null when it cannot be placed.
  const Entry* Get(FontFace& face, char32_t cp, int pixelSize, bool bold);
  const std::shared_ptr<Texture2D>& texture();
  uint64_t generation() const { return generation_; }
  int side() const { return side_; }
  // Forgets every glyph (tests; a full atlas at the largest side does this itself).
  void Clear();

  static constexpr int kInitialSide = 512;
  static constexpr int kMaxSide = 4096;
  static constexpr int kGutter = 2;

 private:
  bool Place(int w, int h, int& x, int& y);
  void Grow();
  struct Slot {
    int x, y, w, h, left, top;
  };
  std::unordered_map<uint64_t, Slot> slots_;
  std::unordered_map<uint64_t, Entry> entries_;
  std::shared_ptr<Texture2D> texture_;
  std::vector<uint8_t> coverage_;
  int side_ = 0;
  int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
  uint64_t generation_ = 1;
};

}  // namespace engine
