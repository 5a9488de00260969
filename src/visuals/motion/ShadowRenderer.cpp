#include "visuals/motion/ShadowRenderer.h"

#include <cmath>

#include "engine/render/renderer.h"
#include "engine/render/shader_library.h"
#include "engine/render/skinned_mesh_renderer.h"

using namespace engine;

Vector3 ShadowRenderer::LightDir{0, -1, 0};

Matrix4x4 ShadowRenderer::UpdateShadowMatrix(Vector3 planeNormal, float D, float pointFlag) {
  return UpdateShadowMatrix(planeNormal, D, LightDir, pointFlag);
}

Matrix4x4 ShadowRenderer::UpdateShadowMatrix(Vector3 n, float D, Vector3 L, float w) {
  // (plane · light) I − light ⊗ plane, with plane = (n, D) and light = (L, w).
  const glm::vec4 plane(n, D), light(L, w);
  const float c = glm::dot(plane, light);
  Matrix4x4 m(0.0f);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) m[col][row] = (row == col ? c : 0.0f) - light[row] * plane[col];
  return m;
}

namespace {

std::shared_ptr<Material> NewPlanarShadowMaterial() {
  auto shader = Shader::Find(kShaderPlanarShadow);
  if (!shader) shader = std::make_shared<Shader>(std::string(kShaderPlanarShadow));
  auto m = std::make_shared<Material>(shader, "PlanarShadow");
  // Opaque, after the ordinary geometry: a closed mesh flattens into several layers on the same
  // spot, and blending each of them would darken the overlaps unevenly.
  m->renderQueue = 2450;
  return m;
}

}  // namespace

bool PlanarShadow::EnsureShadow() {
  if (shadow_) return true;
  auto* mesh = GetComponent<MeshFilter>();
  auto* skinned = GetComponent<SkinnedMeshRenderer>();
  if (!skinned && (!mesh || !GetComponent<MeshRenderer>())) return false;
  if (!material_) material_ = NewPlanarShadowMaterial();
  // A root object that follows the caster, not a child: copies of the caster must not copy it.
  auto o = SceneObject::Create(sceneObject()->Name() + " Shadow");
  o->SetLayer(sceneObject()->layer());
  if (skinned) {
    o->AddComponent<SkinnedMeshRenderer>()->SetSharedMaterial(material_);
  } else {
    o->AddComponent<MeshFilter>()->sharedMesh = mesh->sharedMesh;
    o->AddComponent<MeshRenderer>()->SetSharedMaterial(material_);
  }
  shadow_ = Ref<SceneObject>(o.get());
  return true;
}

void PlanarShadow::Refresh() {
  if (!EnsureShadow()) return;
  shadow_->SetLayer(sceneObject()->layer());
  Transform* from = transform();
  Transform* to = shadow_->transform();
  to->localPosition = from->position();
  to->localRotation = from->rotation();
  to->localScale = from->lossyScale();
  // Hidden casters cast nothing; nor do flattened-away ones (a zero scale has no inverse below).
  auto* own = GetComponent<Renderer>();
  bool show = own && own->enabled() && std::abs(glm::determinant(to->localToWorldMatrix())) > 1e-12f;
  if (auto* drawn = shadow_->GetComponent<Renderer>()) drawn->SetEnabled(show);
  if (!show) return;
  // Meshes are placed by the shadow's own transform; the correction makes that exactly the
  // caster's world matrix (the copy above only keeps culling close). Skinned vertices arrive in
  // world space already.
  Matrix4x4 place(1.0f);
  if (auto* src = GetComponent<SkinnedMeshRenderer>()) {
    // Follow the caster's pose: same mesh, bones and blend shapes.
    if (auto* dst = shadow_->GetComponent<SkinnedMeshRenderer>()) {
      dst->sharedMesh = src->sharedMesh;
      dst->bones = src->bones;
      dst->rootBone = src->rootBone;
      dst->SetBlendShapeWeights(src->blendShapeWeights());
    }
  } else if (auto* src = GetComponent<MeshFilter>()) {
    if (auto* dst = shadow_->GetComponent<MeshFilter>()) dst->sharedMesh = src->sharedMesh;
    place = from->localToWorldMatrix() * glm::inverse(to->localToWorldMatrix());
  }
  float len = glm::length(planeNormal);
  float d = planeD - lift * len;
  material_->SetMatrix("_ShadowMatrix",
                       ShadowRenderer::UpdateShadowMatrix(planeNormal, d, pointLight ? 1.0f : 0.0f) * place);
  material_->SetColor("_ShadowColor", shadowColor);
}

void PlanarShadow::Start() { Refresh(); }
void PlanarShadow::LateUpdate() { Refresh(); }

void PlanarShadow::OnEnable() {
  if (shadow_) shadow_->SetActive(true);
}

void PlanarShadow::OnDisable() {
  if (shadow_) shadow_->SetActive(false);
}

void PlanarShadow::OnDestroy() {
  if (shadow_) Destroy(shadow_.get());
}
