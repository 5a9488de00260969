/*
 * Swaps the material on UI graphics to grey them and sets it back to null to restore the default.
 * The grey material is built on first request and cached in a static slot, so graphics greyed
 * through one class share one object. Single graphics go through UIImageGray, whole subtrees
 * through GrayGroup, and both find the shader with FindWidgetShader.
 */
#include "ui/widgets/GrayWidgets.h"

#include "engine/core/console.h"
#include "engine/render/render_system.h"
#include "engine/render/shader_library.h"
#include "engine/ui/graphic.h"

// Each class fills its own slot, so the two never share a material object with each other.
std::shared_ptr<engine::Material> UIImageGray::grayMat;
std::shared_ptr<engine::Material> GrayGroup::grayMat;

std::shared_ptr<engine::Shader> FindWidgetShader(std::string_view name) {
  if (auto s = engine::Shader::Find(name)) return s;
  // The renderer compiles its programs by name: a shader object only names one.
  bool known = false;
  // With a renderer running, its shader library decides; without one, just the two names below are
  // accepted.
  if (auto* rs = engine::RenderSystem::Current()) known = rs->shaders().Has(name);
  else known = name == engine::kShaderUIGray || name == engine::kShaderUICullRect;
  return known ? std::make_shared<engine::Shader>(std::string(name)) : nullptr;
}

namespace {

std::shared_ptr<engine::Material> SharedGray(std::shared_ptr<engine::Material>& slot) {
  // A failed lookup leaves the slot empty, so the next request tries again.
  if (slot) return slot;
  auto shader = FindWidgetShader(engine::kShaderUIGray);
  if (!shader) {
    engine::Console::Log("null");
    return nullptr;
  }
  slot = std::make_shared<engine::Material>(shader, std::string(engine::kShaderUIGray));
  return slot;
}

}  // namespace

std::shared_ptr<engine::Material> UIImageGray::GetGrayMat() { return SharedGray(grayMat); }

void UIImageGray::SetUIGray(engine::Graphic* image) {
  if (!image) return;
  // A missing shader gives null here, which leaves the graphic on the default material as Recovery
  // does.
  image->SetMaterial(GetGrayMat());
  image->SetVerticesDirty();
}

void UIImageGray::Recovery(engine::Graphic* image) {
  if (image) image->SetMaterial(nullptr);
}

std::shared_ptr<engine::Material> GrayGroup::GetGrayMat() { return SharedGray(grayMat); }

void GrayGroup::SetGray(engine::SceneObject* group, bool gray) {
  if (!group || group->IsDestroyed()) return;
  // Fetched once for the whole subtree; null covers both ungreying and a missing shader.
  std::shared_ptr<engine::Material> mat = gray ? GetGrayMat() : nullptr;
  for (engine::Graphic* g : group->GetComponentsInChildren<engine::Graphic>(true)) g->SetMaterial(mat);
}

void GrayGroup::SetGrayValue(bool gray) {
  // Stored even when SetGray finds no live object to change.
  gray_ = gray;
  SetGray(sceneObject(), gray);
}
