// Registration of the animator, so scenes and prefabs can carry one with its controller inline.
#include <nlohmann/json.hpp>

#include "engine/anim/animator.h"
#include "engine/core/component_fields.h"

namespace engine {

// The field functions get a plain Component and cast it without a check, so they may be called
// only for an Animator.
void RegisterAnimComponents() {
  static bool done = false;
  if (done) return;
  done = true;

  ComponentTypeInfo info;
  info.name = "Animator";
  info.base = "Behaviour";
  info.type = typeid(Animator);
  info.factory = [] { return std::make_shared<Animator>(); };

  // The controller travels as its JSON description, so a copy plays the same states.
  FieldInfo controller;
  controller.name = "controller";
  controller.typeName = "AnimatorController";
  controller.set = [](Component& c, const nlohmann::json& j) {
    auto& a = static_cast<Animator&>(c);
    // A null clears the controller. Otherwise the JSON is parsed before SetController is called,
    // so a bad description throws and leaves the old controller playing.
    if (j.is_null()) a.SetController(nullptr);
    else a.SetController(AnimatorController::FromJson(j));
  };
  controller.get = [](const Component& c, nlohmann::json& j) {
    auto& a = static_cast<const Animator&>(c);
    if (a.controller()) a.controller()->ToJson(j);
    else j = nullptr;
  };
  info.fields.push_back(std::move(controller));

  FieldInfo culling;
  culling.name = "cullingMode";
  culling.typeName = "int";
  culling.set = [](Component& c, const nlohmann::json& j) {
    int v = j.get<int>();
    // Checked before the cast, because the enum has just the values 0 to 2; a 3 in a scene throws.
    if (v < 0 || v > 2) throw std::runtime_error("cullingMode must be 0, 1 or 2");
    static_cast<Animator&>(c).cullingMode = static_cast<AnimatorCullingMode>(v);
  };
  culling.get = [](const Component& c, nlohmann::json& j) { j = static_cast<int>(static_cast<const Animator&>(c).cullingMode); };
  info.fields.push_back(std::move(culling));

  // The builder needs the registered entry, so speed is added after Add, while the two fields
  // above travel inside info.
  ComponentTypeBuilder<Animator>(ComponentRegistry::Instance().Add(std::move(info))).Field("speed", &Animator::speed);
}

}  // namespace engine
