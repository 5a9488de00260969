// Rich-text tags parsed once into the string's UTF-16 units plus style changes at unit indices.
// Tag units stay in the string (the layout gives them zero-area quads); a malformed tag is text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/color.h"

namespace engine {

struct TextStyle {
  bool bold = false;
  bool italic = false;
  bool hasColor = false;  // else the graphic's colour
  Color32 color{255, 255, 255, 255};
  int size = 0;  // 0: the graphic's font size
  bool operator==(const TextStyle&) const = default;
};

// A `<quad ...>` placeholder: reserves `size` × `width` (font units) on its line.
struct TextQuad {
  size_t unit = 0;  // index of the tag's '<'
  float size = 0;
  float width = 1;  // width as a share of size
  float height = 1;
};

struct ParsedText {
  std::u16string units;
  // Per unit: 0 a character, 1 inside a tag, 2 the '<' of a quad.
  std::vector<uint8_t> kind;
  // Style per unit, as an index into styles.
  std::vector<uint16_t> style;
  std::vector<TextStyle> styles;
  std::vector<TextQuad> quads;
};

// Parses `units` (already UTF-16). With rich text off, every unit is a character.
void ParseRichText(std::u16string_view units, bool richText, ParsedText& out);

// A colour by tag value: "#RRGGBB", "#RRGGBBAA" or a name ("red", "lightblue", ...).
bool ParseTagColor(std::u16string_view value, Color32& out);

}  // namespace engine
