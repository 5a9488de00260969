// Field registration helpers for component registration files (includes the full JSON library,
// so only registration code includes it).
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

#include "engine/core/component_registry.h"
#include "engine/core/math.h"

namespace engine {

// Resolves "{"ref": "path"}" values while a tree is being built: paths are relative to the root
// of the document (a scene root or the prefab's root object); "" is the root itself.
struct RefResolver {
  std::function<SceneObject*(const std::string& path)> find;
  std::function<std::string(const SceneObject*)> pathOf;
  static RefResolver*& Current();
};

namespace fields {

template <class M>
constexpr const char* TypeName() {
  if constexpr (std::is_same_v<M, bool>) return "bool";
  else if constexpr (std::is_integral_v<M>) return "int";
  else if constexpr (std::is_floating_point_v<M>) return "float";
  else if constexpr (std::is_same_v<M, std::string>) return "string";
  else if constexpr (std::is_same_v<M, Vector2>) return "Vector2";
  else if constexpr (std::is_same_v<M, Vector3>) return "Vector3";
  else if constexpr (std::is_same_v<M, Vector4>) return "Vector4";
  else if constexpr (std::is_same_v<M, Color>) return "Color";
  else if constexpr (std::is_same_v<M, Ref<SceneObject>>) return "SceneObject";
  else return "value";
}

template <class M>
void Read(const nlohmann::json& j, M& out) {
  if constexpr (std::is_same_v<M, Vector2>) out = {j.at(0).get<float>(), j.at(1).get<float>()};
  else if constexpr (std::is_same_v<M, Vector3>) out = {j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>()};
  else if constexpr (std::is_same_v<M, Vector4>)
    out = {j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>(), j.at(3).get<float>()};
  else if constexpr (std::is_same_v<M, Color>)
    out = {j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>(), j.size() > 3 ? j.at(3).get<float>() : 1.0f};
  else if constexpr (std::is_same_v<M, Ref<SceneObject>>) {
    if (j.is_null()) { out = {}; return; }
    RefResolver* r = RefResolver::Current();
    std::string path = j.at("ref").get<std::string>();
    SceneObject* o = r ? r->find(path) : nullptr;
    if (!o) throw std::runtime_error("reference to a missing object '" + path + "'");
    out = Ref<SceneObject>(o);
  } else {
    out = j.get<M>();
  }
}

template <class M>
void Write(nlohmann::json& j, const M& v) {
  if constexpr (std::is_same_v<M, Vector2>) j = {v.x, v.y};
  else if constexpr (std::is_same_v<M, Vector3>) j = {v.x, v.y, v.z};
  else if constexpr (std::is_same_v<M, Vector4>) j = {v.x, v.y, v.z, v.w};
  else if constexpr (std::is_same_v<M, Color>) j = {v.r, v.g, v.b, v.a};
  else if constexpr (std::is_same_v<M, Ref<SceneObject>>) {
    RefResolver* r = RefResolver::Current();
    if (!v || !r) { j = nullptr; return; }
    j = {{"ref", r->pathOf(v.get())}};
  } else {
    j = v;
  }
}

// A transform or component of another object of the same tree, stored as that object's
// {"ref": path}; null clears it. Copies of a tree point at the matching object of the copy.
template <class T, class C>
FieldInfo ComponentRefField(std::string name, Ref<C> T::*member, std::string typeName) {
  FieldInfo f;
  f.name = name;
  f.typeName = typeName;
  f.set = [member, name, typeName](Component& c, const nlohmann::json& j) {
    Ref<SceneObject> o;
    Read(j, o);
    auto& field = static_cast<T&>(c).*member;
    if (!o) {
      field = {};
      return;
    }
    C* target = nullptr;
    if constexpr (std::is_same_v<C, Transform>) target = o->transform();
    else if constexpr (std::is_same_v<C, RectTransform>) target = o->rectTransform();
    else target = o->template GetComponent<C>();
    if (!target) throw std::runtime_error(name + ": '" + o->Name() + "' has no " + typeName);
    field = Ref<C>(target);
  };
  f.get = [member](const Component& c, nlohmann::json& j) {
    C* target = (static_cast<const T&>(c).*member).get();
    Write(j, target ? Ref<SceneObject>(target->sceneObject()) : Ref<SceneObject>());
  };
  return f;
}

}  // namespace fields

// Builder used by registration files:
//   RegisterComponent<Slider>("Slider", "Behaviour").Field("value", &Slider::value);
template <class T>
class ComponentTypeBuilder {
 public:
  explicit ComponentTypeBuilder(ComponentTypeInfo& info) : info_(info) {}
  template <class M>
  ComponentTypeBuilder& Field(std::string name, M T::*member) {
    FieldInfo f;
    f.name = name;
    f.typeName = fields::TypeName<M>();
    f.set = [member](Component& c, const nlohmann::json& j) { fields::Read(j, static_cast<T&>(c).*member); };
    f.get = [member](const Component& c, nlohmann::json& j) { fields::Write(j, static_cast<const T&>(c).*member); };
    info_.fields.push_back(std::move(f));
    return *this;
  }
  // A field with its own accessors (a property).
  template <class G, class S>
  ComponentTypeBuilder& Property(std::string name, G (T::*getter)() const, void (T::*setter)(S)) {
    using V = std::decay_t<G>;
    FieldInfo f;
    f.name = name;
    f.typeName = fields::TypeName<V>();
    f.set = [setter](Component& c, const nlohmann::json& j) {
      V v{};
      fields::Read(j, v);
      (static_cast<T&>(c).*setter)(v);
    };
    f.get = [getter](const Component& c, nlohmann::json& j) { fields::Write(j, V((static_cast<const T&>(c).*getter)())); };
    info_.fields.push_back(std::move(f));
    return *this;
  }

 private:
  ComponentTypeInfo& info_;
};

// The registry entry of T, for field lists that need more than Field (references, enums).
template <class T>
ComponentTypeInfo& AddComponentType(std::string name, std::string base = {}) {
  ComponentTypeInfo info;
  info.name = std::move(name);
  info.base = std::move(base);
  info.type = typeid(T);
  if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
    info.factory = [] { return std::make_shared<T>(); };
  return ComponentRegistry::Instance().Add(std::move(info));
}

template <class T>
ComponentTypeBuilder<T> RegisterComponent(std::string name, std::string base = {}) {
  return ComponentTypeBuilder<T>(AddComponentType<T>(std::move(name), std::move(base)));
}

}  // namespace engine
