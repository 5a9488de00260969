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
  f.set = [member, name](engine::Component& c, const nlohmann::json& j) {
    engine::Ref<engine::SceneObject> o;
    engine::fields::Read(j, o);
    engine::Text* t = o ? o->GetComponent<engine::Text>() : nullptr;
    if (o && !t) throw std::runtime_error(name + ": '" + o->Name() + "' has no Text");
    static_cast<T&>(c).*member = t ? engine::Ref<engine::Text>(t) : engine::Ref<engine::Text>();
  };
  f.get = [member](const engine::Component& c, nlohmann::json& j) {
    engine::Text* t = (static_cast<const T&>(c).*member).get();
    engine::fields::Write(j, t ? engine::Ref<engine::SceneObject>(t->sceneObject()) : engine::Ref<engine::SceneObject>());
  };
  return f;
}

template <class T>
engine::ComponentTypeInfo& Add(std::string name) {
  engine::ComponentTypeInfo info;
  info.name = std::move(name);
  info.base = "Behaviour";
  info.type = typeid(T);
  info.factory = [] { return std::make_shared<T>(); };
  return engine::ComponentRegistry::Instance().Add(std::move(info));
}

}  // namespace

void RegisterUiEffectsComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::ComponentTypeBuilder<TypeTextWriter>(Add<TypeTextWriter>("TypeTextWriter")).Field("fSpeed", &TypeTextWriter::fSpeed);
  auto& print = Add<GUIPrintMachine>("GUIPrintMachine");
  engine::ComponentTypeBuilder<GUIPrintMachine>(print).Field("letterPause", &GUIPrintMachine::letterPause);
  print.fields.push_back(TextField("mainText", &GUIPrintMachine::mainText));
  auto& roll = Add<TextRollAnimal>("TextRollAnimal");
  engine::ComponentTypeBuilder<TextRollAnimal>(roll).Field("mOldScore", &TextRollAnimal::mOldScore).Field("newScore", &TextRollAnimal::newScore);
  roll.fields.push_back(TextField("currentScoreText", &TextRollAnimal::currentScoreText));
  Add<NoticeController>("NoticeController").fields.push_back(TextField("m_TxtMsg", &NoticeController::m_TxtMsg));
  LinkUiEffectsLuaBindings();
}
