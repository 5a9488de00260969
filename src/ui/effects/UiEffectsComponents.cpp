/*
 * Describes the text-effect components and their loadable fields to the engine, and pulls in their
 * Lua bindings. Plain numbers are declared through the builder, while references to a label go
 * through TextField, which converts between the scene object stored in the data and its Text
 * component.
 */
#include "ui/effects/UiEffectsComponents.h"

#include "engine/core/component_fields.h"
#include "ui/effects/GUIPrintMachine.h"
#include "ui/effects/NoticeController.h"
#include "ui/effects/TextRollAnimal.h"
#include "ui/effects/TypeTextWriter.h"

void LinkUiEffectsLuaBindings();

namespace {

// A text component on another object of the same prefab: {"ref": "path"}.
template <class T>
engine::FieldInfo TextField(std::string name, engine::Ref<engine::Text> T::*member) {
  engine::FieldInfo f;
  f.name = name;
  f.typeName = "Text";
  // The name is captured by copy because the setter outlives this call. An empty reference clears
  // the field, but an object without a Text throws, so a wrong path is reported while loading.
  f.set = [member, name](engine::Component& c, const nlohmann::json& j) {
    engine::Ref<engine::SceneObject> o;
    engine::fields::Read(j, o);
    engine::Text* t = o ? o->GetComponent<engine::Text>() : nullptr;
    if (o && !t) throw std::runtime_error(name + ": '" + o->Name() + "' has no Text");
    // The cast is unchecked: add this field only to the component type registered for T.
    static_cast<T&>(c).*member = t ? engine::Ref<engine::Text>(t) : engine::Ref<engine::Text>();
  };
  // Writes the object that owns the Text, the same form the setter reads.
  f.get = [member](const engine::Component& c, nlohmann::json& j) {
    engine::Text* t = (static_cast<const T&>(c).*member).get();
    engine::fields::Write(j, t ? engine::Ref<engine::SceneObject>(t->sceneObject()) : engine::Ref<engine::SceneObject>());
  };
  return f;
}

}  // namespace

void RegisterUiEffectsComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::ComponentTypeBuilder<TypeTextWriter>(engine::AddComponentType<TypeTextWriter>("TypeTextWriter", "Behaviour")).Field("fSpeed", &TypeTextWriter::fSpeed);
  auto& print = engine::AddComponentType<GUIPrintMachine>("GUIPrintMachine", "Behaviour");
  engine::ComponentTypeBuilder<GUIPrintMachine>(print).Field("letterPause", &GUIPrintMachine::letterPause);
  // The label field is appended to the same type entry the builder has just filled, which is why
  // the entry is kept by reference.
  print.fields.push_back(TextField("mainText", &GUIPrintMachine::mainText));
  auto& roll = engine::AddComponentType<TextRollAnimal>("TextRollAnimal", "Behaviour");
  engine::ComponentTypeBuilder<TextRollAnimal>(roll).Field("mOldScore", &TextRollAnimal::mOldScore).Field("newScore", &TextRollAnimal::newScore);
  roll.fields.push_back(TextField("currentScoreText", &TextRollAnimal::currentScoreText));
  engine::AddComponentType<NoticeController>("NoticeController", "Behaviour").fields.push_back(TextField("m_TxtMsg", &NoticeController::m_TxtMsg));
  LinkUiEffectsLuaBindings();
}
