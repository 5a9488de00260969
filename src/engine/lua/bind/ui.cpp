// The UI controls: graphics (text, images) and selectables (button, toggle, slider) with their events.
#include <string>

#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "engine/ui/controls.h"

namespace engine::lua::bind {

void BindUi(Registry& r) {
  // AddComponent("Button") from scripts goes through the component registry.
  RegisterUiComponents();

  r.Class<Graphic>("Graphic")
      .Base<Behaviour>()
      .Field("color", &Graphic::color)
      .Field("raycastTarget", &Graphic::raycastTarget)
      .Property("materialName", &Graphic::materialNameValue, [](Graphic& g, std::string v) { g.SetMaterialName(std::move(v)); })
      .Method("SetAllDirty", &Graphic::SetAllDirty);

  r.Class<Text>("Text")
      .Base<Graphic>()
      .Property("text", &Text::text, [](Text& t, std::string v) { t.SetText(std::move(v)); })
      .Field("fontSize", &Text::fontSize)
      .Field("font", &Text::font)
      .Field("richText", &Text::richText)
      .Event("onTextChanged", &Text::onTextChanged);

  r.Class<Image>("Image")
      .Base<Graphic>()
      .Property("spriteName", &Image::spriteNameValue, [](Image& i, std::string v) { i.SetSpriteName(std::move(v)); })
      .Field("fillAmount", &Image::fillAmount)
      .Field("preserveAspect", &Image::preserveAspect);

  r.Class<RawImage>("RawImage")
      .Base<Graphic>()
      .Property("textureName", &RawImage::textureNameValue, [](RawImage& i, std::string v) { i.SetTextureName(std::move(v)); })
      .Field("uvRect", &RawImage::uvRect);

  r.Class<Selectable>("Selectable").Base<Behaviour>().Field("interactable", &Selectable::interactable);

  r.Class<Button>("Button").Base<Selectable>().Event("onClick", &Button::onClick).Method("Press", &Button::Press);

  r.Class<Toggle>("Toggle")
      .Base<Selectable>()
      .Property("isOn", &Toggle::isOn, &Toggle::SetIsOn)
      .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify, {"value"})
      .Method("Press", &Toggle::Press)
      .Event("onValueChanged", &Toggle::onValueChanged);

  r.Class<Slider>("Slider")
      .Base<Selectable>()
      .Property("value", &Slider::value, &Slider::SetValue)
      .Field("minValue", &Slider::minValue)
      .Field("maxValue", &Slider::maxValue)
      .Field("wholeNumbers", &Slider::wholeNumbers)
      .Property("normalizedValue", &Slider::normalizedValue)
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify, {"value"})
      .Event("onValueChanged", &Slider::onValueChanged);
}

}  // namespace engine::lua::bind
