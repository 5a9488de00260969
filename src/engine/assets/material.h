// Shaders by name and materials with a property bag (floats, ints, colours, vectors, textures).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/assets/asset.h"
#include "engine/assets/color.h"
#include "engine/assets/texture.h"

namespace engine {

class Shader final : public Asset {
 public:
  Shader(std::string name, std::string source = {});

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  // The program text, if the shader came with one (the renderer compiles it by name otherwise).
  const std::string& source() const { return source_; }

  // Finds a live shader registered under `name`; none → nullptr.
  static std::shared_ptr<Shader> Find(std::string_view name);
  // Makes a shader and registers it under its name (replacing an earlier one of that name).
  static std::shared_ptr<Shader> Create(std::string name, std::string source = {});
  // Registers under the shader's name; keeps a live earlier one unless `replace`.
  static void Register(const std::shared_ptr<Shader>& shader, bool replace);

 private:
  std::string source_;
};

class Material final : public Asset {
 public:
  explicit Material(std::shared_ptr<Shader> shader, std::string name = {});
  // A copy of another material's shader and properties.
  explicit Material(const Material& other);

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  const std::shared_ptr<Shader>& shader() const { return shader_; }
  void SetShader(std::shared_ptr<Shader> shader) { shader_ = std::move(shader); }

  void SetFloat(const std::string& prop, float v) { floats_[prop] = v; }
  float GetFloat(const std::string& prop) const;
  void SetInt(const std::string& prop, int v) { ints_[prop] = v; }
  int GetInt(const std::string& prop) const;
  void SetColor(const std::string& prop, const Color& c) { colors_[prop] = c; }
  Color GetColor(const std::string& prop) const;
  void SetVector(const std::string& prop, const glm::vec4& v) { vectors_[prop] = v; }
  glm::vec4 GetVector(const std::string& prop) const;
  void SetTexture(const std::string& prop, std::shared_ptr<Texture2D> t) { textures_[prop] = std::move(t); }
  std::shared_ptr<Texture2D> GetTexture(const std::string& prop) const;
  void SetMatrix(const std::string& prop, const glm::mat4& m) { matrices_[prop] = m; }
  glm::mat4 GetMatrix(const std::string& prop) const;
  bool HasProperty(const std::string& prop) const;

  // The conventional main colour and texture.
  Color color() const { return GetColor("_Color"); }
  void SetColor(const Color& c) { SetColor("_Color", c); }
  std::shared_ptr<Texture2D> mainTexture() const { return GetTexture("_MainTex"); }

  void EnableKeyword(const std::string& k) { keywords_.insert(k); }
  void DisableKeyword(const std::string& k) { keywords_.erase(k); }
  bool IsKeywordEnabled(const std::string& k) const { return keywords_.count(k) != 0; }

  int renderQueue = -1;  // -1: the shader's own

  const std::map<std::string, float>& floats() const { return floats_; }
  const std::map<std::string, int>& ints() const { return ints_; }
  const std::map<std::string, Color>& colors() const { return colors_; }
  const std::map<std::string, glm::vec4>& vectors() const { return vectors_; }
  const std::map<std::string, std::shared_ptr<Texture2D>>& textures() const { return textures_; }
  const std::map<std::string, glm::mat4>& matrices() const { return matrices_; }

 protected:
  void ReleasePayload() override;

 private:
  std::shared_ptr<Shader> shader_;
  std::map<std::string, float> floats_;
  std::map<std::string, int> ints_;
  std::map<std::string, Color> colors_;
  std::map<std::string, glm::vec4> vectors_;
  std::map<std::string, std::shared_ptr<Texture2D>> textures_;
  std::map<std::string, glm::mat4> matrices_;
  std::set<std::string> keywords_;
};

}  // namespace engine
