// Registration of the rich-text label and its click-area graphic.
#include "engine/core/component_fields.h"
#include "ui/emoji/EmojiText.h"

void LinkEmojiLuaBindings();

namespace EmojiText {

void RegisterEmojiComponents(EmojiAssetLoad load) {
  if (load) EmojiText::SetAssetLoad(std::move(load));
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterUiComponents();
  LinkEmojiLuaBindings();
  // The stored text is the raw text with its tags; the label shows the parsed one.
  engine::RegisterComponent<EmojiText>("EmojiText", "Text")
      .Property("text", &EmojiText::lastText, &EmojiText::SetText);
  engine::RegisterComponent<DummyImage>("DummyImage", "Graphic");
}

}  // namespace EmojiText
