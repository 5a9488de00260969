// Planar shadows: the matrix that flattens a model onto a plane along a light, and a component
// that draws a caster's mesh a second time through that matrix.
#pragma once

#include <memory>

#include "engine/assets/material.h"
#include "engine/core/math.h"
#include "engine/core/scene_object.h"

namespace engine {
class Renderer;
}

class ShadowRenderer : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "ShadowRenderer"; }

  // Shared by every shadow: a direction for directional lights, a position for point lights.
  static engine::Vector3 LightDir;

  // Projects points onto the plane n·x + D = 0 along LightDir; pointFlag 0 treats the light as
  // directional, 1 as a point light at LightDir.
  static engine::Matrix4x4 UpdateShadowMatrix(engine::Vector3 planeNormal, float D, float pointFlag);
  static engine::Matrix4x4 UpdateShadowMatrix(engine::Vector3 planeNormal, float D, engine::Vector3 lightDir,
                                              float pointFlag);
};

// Put beside a MeshRenderer (with its MeshFilter) or a SkinnedMeshRenderer: a child object draws
// the same mesh with "Custom/PlanarShadow", its matrix refreshed every frame from
// ShadowRenderer::LightDir and the plane.
class PlanarShadow : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "PlanarShadow"; }

  engine::Vector3 planeNormal{0, 1, 0};
  float planeD = 0;
  bool pointLight = false;
  // Drawn opaque (alpha is not blended).
  engine::Color shadowColor{0.2f, 0.2f, 0.2f, 1};
  // Raises the shadow off the plane along its normal so it does not fight the floor's depth.
  float lift = 0.005f;

  // The object that draws the shadow (made on first use).
  engine::SceneObject* shadowObject() const { return shadow_.get(); }
  const std::shared_ptr<engine::Material>& material() const { return material_; }
  // Pushes the current light and plane into the shadow's material (also done every late update).
  void Refresh();

  void Start() override;
  void LateUpdate() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  bool EnsureShadow();
  engine::Ref<engine::SceneObject> shadow_;
  std::shared_ptr<engine::Material> material_;
};
