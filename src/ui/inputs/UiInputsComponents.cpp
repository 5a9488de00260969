/*
 * Describes the input components to the registry, with the fields that prefabs may set, and then
 * links their Lua bindings. Plain fields are bound by member pointer. The inputField and splitType
 * fields have hand-written setters and getters, because one must turn an object reference into a
 * component and the other must check its range.
 */
#include "ui/inputs/UiInputsComponents.h"

#include <stdexcept>

#include "engine/core/component_fields.h"
#include "ui/inputs/CustomInputField.h"
#include "ui/inputs/ListControls.h"

void LinkUiInputsLuaBindings();

namespace {

// The guarded field as a prefab names it: {"ref": "path"} to an object carrying an InputField.
engine::FieldInfo InputFieldRef() {
  engine::FieldInfo f;
  f.name = "inputField";
  f.typeName = "InputField";
  f.set = [](engine::Component& c, const nlohmann::json& j) {
    engine::Ref<engine::SceneObject> o;
    engine::fields::Read(j, o);
    auto& limit = static_cast<InputLimit&>(c);
    // An empty reference clears the field, and InputLimit::Awake then looks for an InputField on
    // its own object.
    if (!o) {
      limit.inputField = {};
      return;
    }
    auto* field = o->GetComponent<engine::InputField>();
    if (!field) throw std::runtime_error("inputField: '" + o->Name() + "' has no InputField");
    limit.inputField = engine::Ref<engine::InputField>(field);
  };
  f.get = [](const engine::Component& c, nlohmann::json& j) {
    auto* field = static_cast<const InputLimit&>(c).inputField.get();
    // Writes the object that carries the field, not the field itself, because that is the form the
    // setter reads back.
    engine::fields::Write(j, field ? engine::Ref<engine::SceneObject>(field->sceneObject()) : engine::Ref<engine::SceneObject>());
  };
  return f;
}

}  // namespace

void RegisterUiInputsComponents() {
  static bool done = false;
  if (done) return;
  // Set first, so a nested call returns without registering the types twice.
  done = true;
  engine::RegisterUiComponents();
  engine::FieldInfo split;
  split.name = "splitType";
  split.typeName = "int";
  split.set = [](engine::Component& c, const nlohmann::json& j) {
    int v = j.get<int>();
    // Checked before the cast, so the enum gets only named values. A 0, for instance, would make
    // SplitByWeight return an empty string, and CheckLimit would wipe the text.
    if (v < 1 || v > 4) throw std::runtime_error("splitType must be 1 (ASCII), 2 (GB), 3 (Unicode) or 4 (UTF8)");
    static_cast<CustomInputField&>(c).splitType = static_cast<CustomInputField::SplitType>(v);
  };
  split.get = [](const engine::Component& c, nlohmann::json& j) { j = static_cast<int>(static_cast<const CustomInputField&>(c).splitType); };
  engine::AddComponentType<CustomInputField>("CustomInputField", "InputField").fields.push_back(std::move(split));
  // The builder further down wraps this same type description, so MaxLimit joins the inputField
  // entry already pushed.
  auto& limit = engine::AddComponentType<InputLimit>("InputLimit", "Behaviour");
  limit.fields.push_back(InputFieldRef());
  engine::ComponentTypeBuilder<InputLimit>(limit).Field("MaxLimit", &InputLimit::MaxLimit);
  engine::RegisterComponent<CustomNewInputField>("CustomNewInputField", "Behaviour").Field("dataIndex", &CustomNewInputField::dataIndex);
  engine::RegisterComponent<DropdownExt>("DropdownExt", "Behaviour");
  // Prefabs name this field mguID, while Lua scripts reach the same value as guid.
  engine::RegisterComponent<ToggleExt>("ToggleExt", "Behaviour").Field("mguID", &ToggleExt::mguID).Field("uID", &ToggleExt::uID);
  engine::RegisterComponent<CSToggle>("CSToggle", "Behaviour").Field("selected", &CSToggle::selected).Field("ID", &CSToggle::ID);
  LinkUiInputsLuaBindings();
}
