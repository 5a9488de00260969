/*
 * Makes the localisation components known to the engine by name and lists the fields that scene
 * data may set. Plain members go through the type builder, while CustomFont has its own setter and
 * getter because the data names an object and the member refers to a component on it.
 */
#include "ui/localize/LocalizeComponents.h"

#include <stdexcept>

#include "engine/core/component_fields.h"
#include "engine/ui/controls.h"
#include "ui/localize/LocalizatioLanguage.h"
#include "ui/localize/LocalizationText.h"
#include "ui/localize/LocalizeText.h"

namespace {

// CustomFont: {"ref": "path"} to an object that carries a UIFont.
engine::FieldInfo CustomFontField() {
  engine::FieldInfo f;
  f.name = "CustomFont";
  f.typeName = "UIFont";
  f.set = [](engine::Component& c, const nlohmann::json& j) {
    auto& label = static_cast<LocalizationText&>(c);
    engine::Ref<engine::SceneObject> o;
    engine::fields::Read(j, o);
    // An empty reference clears the font, whereas an object without a UIFont is an error, so a
    // wrong path target does not pass unnoticed.
    if (!o) {
      label.CustomFont = {};
      return;
    }
    UIFont* font = o->GetComponent<UIFont>();
    if (!font) throw std::runtime_error("CustomFont: '" + o->Name() + "' has no UIFont");
    label.CustomFont = engine::Ref<UIFont>(font);
  };
  f.get = [](const engine::Component& c, nlohmann::json& j) {
    UIFont* font = static_cast<const LocalizationText&>(c).CustomFont.get();
    // Writes the object that carries the font, the same form the setter reads. A font that is
    // unset or gone becomes an empty reference.
    engine::fields::Write(j, font ? engine::Ref<engine::SceneObject>(font->sceneObject()) : engine::Ref<engine::SceneObject>());
  };
  return f;
}

}  // namespace

void RegisterLocalizeComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  // Runs before the entries below, which name Behaviour and Text as their bases.
  engine::RegisterUiComponents();
  LinkLocalizeLuaBindings();

  engine::ComponentTypeBuilder<UIFont>(engine::AddComponentType<UIFont>("UIFont", "Behaviour")).Field("UseFont", &UIFont::UseFont);
  engine::ComponentTypeBuilder<LocalizatioLanguage>(engine::AddComponentType<LocalizatioLanguage>("LocalizatioLanguage", "Behaviour"))
      .Field("KeyString", &LocalizatioLanguage::KeyString);
  // Held by reference, so that CustomFont and the builder's fields are added to the same type
  // entry and not to a copy.
  auto& text = engine::AddComponentType<LocalizationText>("LocalizationText", "Text");
  text.fields.push_back(CustomFontField());
  engine::ComponentTypeBuilder<LocalizationText>(text)
      .Field("KeyString", &LocalizationText::KeyString)
      .Field("IsOpenLocalize", &LocalizationText::IsOpenLocalize);
  engine::ComponentTypeBuilder<LocalizeText>(engine::AddComponentType<LocalizeText>("LocalizeText", "Behaviour")).Field("UIKey", &LocalizeText::UIKey);
}
