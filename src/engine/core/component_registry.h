// Component types by name: how prefabs, scenes and scripts create components and set their fields.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/scene_object.h"

namespace engine {

struct FieldInfo {
  std::string name;
  std::string typeName;  // "bool", "int", "float", "string", "Vector2", "Color", "SceneObject", ...
  std::function<void(Component&, const nlohmann::json&)> set;
  std::function<void(const Component&, nlohmann::json&)> get;
};

struct ComponentTypeInfo {
  std::string name;
  std::string base;  // registered base type name, or empty
  std::type_index type = typeid(void);
  std::function<ComponentPtr()> factory;  // null for abstract types
  std::vector<FieldInfo> fields;
};

class ComponentRegistry {
 public:
  static ComponentRegistry& Instance();

  ComponentTypeInfo& Add(ComponentTypeInfo info);
  const ComponentTypeInfo* Find(std::string_view name) const;
  const ComponentTypeInfo* FindFor(const Component& c) const;
  // Creates a component of the named type (its type name set), or null when unknown.
  ComponentPtr Create(std::string_view name) const;
  // Whether c is the named type or derives from it through registered bases.
  bool IsA(const Component& c, std::string_view name) const;
  const FieldInfo* FindField(const ComponentTypeInfo& type, std::string_view field) const;
  std::vector<std::string> TypeNames() const;
  // Forgets a type (tests that swap implementations).
  void Remove(std::string_view name);

  // Sets fields from a JSON object; throws std::runtime_error naming an unknown field or a bad value.
  void SetFields(Component& c, const nlohmann::json& fields) const;
  // The registered fields of c (base types' first) as a JSON object.
  void GetFields(const Component& c, nlohmann::json& out) const;

 private:
  std::unordered_map<std::string, ComponentTypeInfo> by_name_;
  std::unordered_map<std::type_index, std::string> by_type_;
};

}  // namespace engine
