#include "engine/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_fields.h"
#include "engine/ui/canvas.h"

namespace engine {

void Text::SetText(std::string value) {
  if (value == text_) return;
  text_ = std::move(value);
  SetAllDirty();
  onTextChanged.Invoke(text_);
}

void Button::Press() {
  if (interactable && isActiveAndEnabled()) onClick.Invoke();
}

void Toggle::SetIsOn(bool on) {
  if (on == is_on_) return;
  is_on_ = on;
  onValueChanged.Invoke(on);
}

float Slider::Clamp(float v) const {
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  return wholeNumbers ? std::round(v) : v;
}

void Slider::SetValue(float v) {
  v = Clamp(v);
  if (v == value_) return;
  value_ = v;
  onValueChanged.Invoke(v);
}

void Slider::SetValueWithoutNotify(float v) { value_ = Clamp(v); }

float Slider::normalizedValue() const {
  if (maxValue == minValue) return 0.0f;
  return (value_ - minValue) / (maxValue - minValue);
}

void RegisterUiComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterComponent<Behaviour>("Behaviour");
  RegisterComponent<Graphic>("Graphic", "Behaviour")
      .Field("color", &Graphic::color)
      .Field("raycastTarget", &Graphic::raycastTarget)
      .Field("material", &Graphic::materialName);
  RegisterComponent<Text>("Text", "Graphic")
      .Property("text", &Text::text, &Text::SetText)
      .Field("fontSize", &Text::fontSize)
      .Field("font", &Text::font)
      .Field("richText", &Text::richText);
  RegisterComponent<Image>("Image", "Graphic")
      .Field("sprite", &Image::spriteName)
      .Field("fillAmount", &Image::fillAmount)
      .Field("preserveAspect", &Image::preserveAspect);
  RegisterComponent<RawImage>("RawImage", "Graphic").Field("texture", &RawImage::textureName).Field("uvRect", &RawImage::uvRect);
  RegisterComponent<Selectable>("Selectable", "Behaviour").Field("interactable", &Selectable::interactable);
  RegisterComponent<Button>("Button", "Selectable");
  RegisterComponent<Toggle>("Toggle", "Selectable").Property("isOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify);
  RegisterComponent<Slider>("Slider", "Selectable")
      .Field("minValue", &Slider::minValue)
      .Field("maxValue", &Slider::maxValue)
      .Field("wholeNumbers", &Slider::wholeNumbers)
      .Property("value", &Slider::value, &Slider::SetValueWithoutNotify);

  ComponentTypeInfo canvas;
  canvas.name = "Canvas";
  canvas.base = "Behaviour";
  canvas.type = typeid(Canvas);
  canvas.factory = [] { return std::make_shared<Canvas>(); };
  FieldInfo mode;
  mode.name = "renderMode";
  mode.typeName = "int";
  mode.set = [](Component& c, const nlohmann::json& j) {
    int v = j.get<int>();
    if (v < 0 || v > 2) throw std::runtime_error("renderMode must be 0 (overlay), 1 (camera) or 2 (world)");
    static_cast<Canvas&>(c).renderMode = static_cast<RenderMode>(v);
  };
  mode.get = [](const Component& c, nlohmann::json& j) { j = static_cast<int>(static_cast<const Canvas&>(c).renderMode); };
  canvas.fields.push_back(std::move(mode));
  ComponentTypeBuilder<Canvas>(ComponentRegistry::Instance().Add(std::move(canvas)))
      .Field("sortingOrder", &Canvas::sortingOrder)
      .Field("overrideSorting", &Canvas::overrideSorting);
  RegisterComponent<GraphicRaycaster>("GraphicRaycaster", "Behaviour");
}

}  // namespace engine
