// Lua registration of the rich-text label.
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "ui/emoji/EmojiText.h"

// The classes below name engine::Text and engine::Graphic as bases, so the engine's own bindings
// are required before them.
LUA_BINDINGS(Emoji) {
  // onHyperlinkClick is an Event<const std::string&> like Text.onTextChanged.
  engine::lua::RequireEngineBindings(r);
  using EmojiText::TagType;
  r.Enum<TagType>("EmojiText.TagType")
      .Value("icon", TagType::icon)
      .Value("emoji", TagType::emoji)
      .Value("button", TagType::button)
      .Value("hyperlink", TagType::hyperlink);

  // Reading "text" gives a copy of the raw string, tags included, not the laid-out one. Writing
  // goes through SetText, so a bad tag throws std::invalid_argument and the label keeps its
  // previous text. The scales are widened from float, so ICON_SCALE reaches scripts as about
  // 1.20000005 and should not be compared with 1.2 for equality.
  r.Class<EmojiText::EmojiText>("EmojiText.EmojiText")
      .Base<engine::Text>()
      .Property("text", [](const EmojiText::EmojiText& t) { return t.lastText(); },
                [](EmojiText::EmojiText& t, std::string v) { t.SetText(std::move(v)); })
      .Method("GetTextRealWidthAndHeight", [](EmojiText::EmojiText& t) { return t.GetTextRealWidthAndHeight(); })
      .Event("onHyperlinkClick", &EmojiText::EmojiText::onHyperlinkClick)
      .Event("onButtonClick", &EmojiText::EmojiText::onButtonClick)
      .Constant("ICON_SCALE", static_cast<double>(EmojiText::EmojiText::ICON_SCALE))
      .Constant("EMOJI_SCALE", static_cast<double>(EmojiText::EmojiText::EMOJI_SCALE))
      .Constant("BUTTON_SCALE", static_cast<double>(EmojiText::EmojiText::BUTTON_SCALE));

  r.Class<EmojiText::DummyImage>("EmojiText.DummyImage").Base<engine::Graphic>();
}

// Referenced by the registration so the bindings above are linked.
void LinkEmojiLuaBindings() { (void)&LuaBind_Emoji; }
