// The text graphic: FreeType glyphs from the shared atlas, laid out by the text layout. Its mesh
// has four vertices per UTF-16 unit of `text` (tags and unshown units as zero-area quads, in
// string order) and one closing quad, so unit i owns vertices 4i..4i+3.
#pragma once

#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/text/text_layout.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"

namespace engine {

class Font;
class FontFace;

class Text : public Graphic {
 public:
  std::string_view TypeName() const override { return "Text"; }
  const std::string& text() const { return text_; }
  void SetText(std::string value);

  int fontSize = 14;
  std::string font;              // by name; empty or unknown: the default font
  std::shared_ptr<Font> fontAsset;
  FontStyle fontStyle = FontStyle::Normal;
  float lineSpacing = 1.0f;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  bool richText = true;
  // Raised when the text changes, with the new text.
  Event<const std::string&> onTextChanged;

  void SetFont(std::shared_ptr<Font> f);
  void SetFontName(std::string name);
  std::string fontNameValue() const { return font; }

  // Sizes in UI units at the canvas's scale.
  float preferredWidth();
  float preferredHeight();
  // Pixels per UI unit the glyphs are made at (the root canvas's scale factor).
  float pixelsPerUnit() const;
  // The layout of the last mesh build (units, lines) for scripts and effects that read it.
  const TextLayoutResult& layout() const { return layout_; }
  const ParsedText& parsed();
  // The face text is drawn with (the default font when `font` names none).
  FontFace* face();
  // Where a caret before unit `index` (0..units) stands after the last mesh build, in local
  // space: the bottom of its line and the line's height. False before any build.
  bool CaretPlace(int index, Vector2& bottom, float& height) const;

  void OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF& rect) override;
  std::shared_ptr<Texture2D> mainTexture() const override;
  bool LayoutInput(int axis, float& minSize, float& preferred) const override;

 protected:
  uint64_t MeshInputsHash() const override;

 private:
  TextSettings Settings(float width, float height) const;
  std::string text_;
  std::string parsedText_;
  bool parsedRich_ = false;
  bool parsedValid_ = false;
  ParsedText parsed_;
  TextLayoutResult layout_;
  // The placement of the last build, for carets: origin, alignment offset and scale.
  RectTransform::RectF builtRect_{0, 0, 0, 0};
  float builtPpu_ = 1, builtTextTop_ = 0, builtSnapX_ = 0, builtSnapY_ = 0;
  bool built_ = false;
  TextLayoutResult scratch_;
  std::u16string units_;
  std::shared_ptr<FontFace> face_;
  std::string faceFor_ = "\x01";  // the font name the face was resolved for
  const Font* faceAsset_ = nullptr;
  // Preferred sizes are asked for several times per layout; kept while their inputs stay.
  struct SizeCache {
    uint64_t inputs = 0;
    int version = -1;
    float width = -1;  // the wrap width a height was measured for
    float value = 0;
  } prefWidth_, prefHeight_;
};

}  // namespace engine
