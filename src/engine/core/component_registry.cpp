/*
 * Keeps component types in two tables, one from name to full entry and one from C++ type to that
 * name, and uses them to create components and to move their fields to and from JSON. A live
 * component is looked up by type, then name, then entry, and the base names are followed upwards
 * from there, so inherited fields come through registered bases and not through C++ inheritance.
 * Nothing here locks, so registration must not overlap with lookups on another thread.
 */
#include "engine/core/component_registry.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/core/component_fields.h"

namespace engine {

RefResolver*& RefResolver::Current() {
  static thread_local RefResolver* current = nullptr;
  return current;
}

ComponentRegistry& ComponentRegistry::Instance() {
  static ComponentRegistry registry;
  return registry;
}

ComponentTypeInfo& ComponentRegistry::Add(ComponentTypeInfo info) {
  // Copied first, since info is moved into the slot below. A name added again replaces its entry
  // in place.
  std::string name = info.name;
  by_type_[info.type] = name;
  auto& slot = by_name_[name];
  slot = std::move(info);
  return slot;
}

const ComponentTypeInfo* ComponentRegistry::Find(std::string_view name) const {
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : &it->second;
}

const ComponentTypeInfo* ComponentRegistry::FindFor(const Component& c) const {
  auto it = by_type_.find(std::type_index(typeid(c)));
  return it == by_type_.end() ? nullptr : Find(it->second);
}

ComponentPtr ComponentRegistry::Create(std::string_view name) const {
  const ComponentTypeInfo* info = Find(name);
  if (!info || !info->factory) return nullptr;
  ComponentPtr c = info->factory();
  c->SetTypeName(info->name);
  return c;
}

bool ComponentRegistry::IsA(const Component& c, std::string_view name) const {
  // The walk ends at an empty base or at a base name that is not registered.
  for (const ComponentTypeInfo* t = FindFor(c); t; t = t->base.empty() ? nullptr : Find(t->base))
    if (t->name == name) return true;
  return false;
}

const FieldInfo* ComponentRegistry::FindField(const ComponentTypeInfo& type, std::string_view field) const {
  // The type's own fields come before its bases', so a derived field hides a base field of the
  // same name.
  for (const ComponentTypeInfo* t = &type; t; t = t->base.empty() ? nullptr : Find(t->base))
    for (auto& f : t->fields)
      if (f.name == field) return &f;
  return nullptr;
}

void ComponentRegistry::Remove(std::string_view name) {
  auto it = by_name_.find(std::string(name));
  if (it == by_name_.end()) return;
  // The type key is read from the name entry, so this erase has to come first.
  by_type_.erase(it->second.type);
  by_name_.erase(it);
}

std::vector<std::string> ComponentRegistry::TypeNames() const {
  std::vector<std::string> out;
  for (auto& [name, info] : by_name_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

void ComponentRegistry::SetFields(Component& c, const nlohmann::json& values) const {
  if (values.is_null()) return;
  if (!values.is_object()) throw std::runtime_error("component fields must be an object");
  const ComponentTypeInfo* type = FindFor(c);
  for (auto& [key, value] : values.items()) {
    const FieldInfo* f = type ? FindField(*type, key) : nullptr;
    if (!f) throw std::runtime_error("unknown field '" + key + "' of " + std::string(c.TypeName()));
    try {
      // Fields are applied one at a time, so those set before a throw keep their new values. Only
      // JSON errors are reworded below; others, such as a missing reference, pass through
      // unchanged.
      f->set(c, value);
    } catch (const nlohmann::json::exception& e) {
      throw std::runtime_error("bad value for field '" + key + "' of " + std::string(c.TypeName()) +
                               " (expected " + f->typeName + "): " + e.what());
    }
  }
}

void ComponentRegistry::GetFields(const Component& c, nlohmann::json& out) const {
  out = nlohmann::json::object();
  std::vector<const ComponentTypeInfo*> chain;
  for (const ComponentTypeInfo* t = FindFor(c); t; t = t->base.empty() ? nullptr : Find(t->base)) chain.push_back(t);
  // Walked backwards from the root base, so a derived field of the same name is written last and
  // wins.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (auto& f : (*it)->fields) f.get(c, out[f.name]);
}

}  // namespace engine
