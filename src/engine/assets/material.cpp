/*
 * Implements a process-wide table of shaders by name, and materials that hold a shader and
 * properties by name. The table holds weak references, so registering a shader does not keep it
 * alive, and Find drops a dead entry when it meets one. Materials share shaders and textures with
 * other owners, and reading an unset property gives a default instead of failing. The mutex guards
 * the table only, not the materials.
 */
#include "engine/assets/material.h"

#include <mutex>
#include <unordered_map>

namespace engine {

namespace {
struct ShaderRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, std::weak_ptr<Shader>> byName;
};
ShaderRegistry& Registry() {
  // Built on first use, so it is ready even for a caller that runs during static initialisation.
  static ShaderRegistry r;
  return r;
}
// V is deduced from both the fallback and the return type follows it, so pass a fallback of the
// map's own value type.
template <class M, class V>
V Lookup(const M& map, const std::string& key, V fallback) {
  auto it = map.find(key);
  return it == map.end() ? fallback : it->second;
}
}  // namespace

const AssetType& Shader::StaticType() {
  static const AssetType t{"Shader", &AssetType::Object()};
  return t;
}

Shader::Shader(std::string name, std::string source) : Asset(std::move(name)), source_(std::move(source)) {
  SetMemorySize(static_cast<int64_t>(sizeof(Shader) + source_.size()));
}

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(std::string(name));
  if (it == r.byName.end()) return nullptr;
  auto s = it->second.lock();
  // A shader can be destroyed while someone still holds a pointer to it, so a successful lock() is
  // not enough.
  if (!s || s->IsDestroyed()) {
    r.byName.erase(it);
    return nullptr;
  }
  return s;
}

std::shared_ptr<Shader> Shader::Create(std::string name, std::string source) {
  auto s = std::make_shared<Shader>(std::move(name), std::move(source));
  // The table's reference is weak: once the caller drops the returned pointer and no one else
  // holds it, the name no longer resolves.
  Register(s, true);
  return s;
}

void Shader::Register(const std::shared_ptr<Shader>& shader, bool replace) {
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  // A new name gets an empty slot here, whose lock() gives null, so it is filled just like a dead
  // one.
  auto& slot = r.byName[shader->Name()];
  auto old = slot.lock();
  if (replace || !old || old->IsDestroyed()) slot = shader;
}

const AssetType& Material::StaticType() {
  static const AssetType t{"Material", &AssetType::Object()};
  return t;
}

Material::Material(std::shared_ptr<Shader> shader, std::string name)
    : Asset(std::move(name)), shader_(std::move(shader)) {
  SetMemorySize(sizeof(Material));
}

// The property maps are copied, so later changes to one material do not show in the other; the
// shader and textures themselves stay shared.
Material::Material(const Material& other)
    : Asset(other.Name()),
      renderQueue(other.renderQueue),
      shader_(other.shader_),
      floats_(other.floats_),
      ints_(other.ints_),
      colors_(other.colors_),
      vectors_(other.vectors_),
      textures_(other.textures_),
      matrices_(other.matrices_),
      keywords_(other.keywords_) {
  SetMemorySize(sizeof(Material));
}

float Material::GetFloat(const std::string& p) const { return Lookup(floats_, p, 0.0f); }
int Material::GetInt(const std::string& p) const { return Lookup(ints_, p, 0); }
Color Material::GetColor(const std::string& p) const { return Lookup(colors_, p, Color{1, 1, 1, 1}); }
glm::vec4 Material::GetVector(const std::string& p) const { return Lookup(vectors_, p, glm::vec4(0)); }
std::shared_ptr<Texture2D> Material::GetTexture(const std::string& p) const {
  return Lookup(textures_, p, std::shared_ptr<Texture2D>());
}

glm::mat4 Material::GetMatrix(const std::string& p) const { return Lookup(matrices_, p, glm::mat4(1.0f)); }

// Tests for the key, so a texture set to null still counts as present.
bool Material::HasProperty(const std::string& p) const {
  return floats_.count(p) || ints_.count(p) || colors_.count(p) || vectors_.count(p) || textures_.count(p) ||
         matrices_.count(p);
}

// Drops only the references to other assets; numbers, colours and keywords stay readable.
void Material::ReleasePayload() {
  textures_.clear();
  shader_.reset();
}

}  // namespace engine
