// A mesh deformed by a list of bone transforms and blend-shape weights; the renderer skins it on
// the CPU each frame it is drawn. It also holds what the mesh combiners read and write.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/mesh.h"
#include "engine/core/scene_object.h"
#include "engine/render/renderer.h"

namespace engine {

class SkinnedMeshRenderer : public Renderer {
 public:
  std::string_view TypeName() const override { return "SkinnedMeshRenderer"; }

  // The renderer holds its mesh strongly; copies of the renderer share it.
  std::shared_ptr<Mesh> sharedMesh;
  // One material per sub-mesh, by name: where sharedMaterials has no entry for a sub-mesh, the
  // name is taken as a shader name.
  std::vector<std::string> materials;
  // Bone i deforms the vertices weighted to bone index i; entries read empty once destroyed.
  std::vector<Ref<Transform>> bones;
  Ref<Transform> rootBone;
  bool castShadows = true;
  bool receiveShadows = true;

  // Blend-shape weights (0..100) of the shared mesh's shapes; throws std::out_of_range for an
  // index the mesh does not have.
  float GetBlendShapeWeight(int index) const;
  void SetBlendShapeWeight(int index, float weight);
  // All weights set so far, by shape index (unset ones read 0); for copies of the renderer.
  const std::vector<float>& blendShapeWeights() const { return weights_; }
  void SetBlendShapeWeights(std::vector<float> weights) { weights_ = std::move(weights); }

 private:
  void CheckShape(int index) const;
  std::vector<float> weights_;
};

// Positions and normals of the renderer's mesh after blend shapes and skinning, in world space
// (bones' world matrices times the bind poses). Without bones, the renderer's own transform
// places the blended mesh. Vertices weighted to missing bones follow the renderer's transform.
void SkinVertices(const SkinnedMeshRenderer& renderer, std::vector<Vector3>& positions, std::vector<Vector3>& normals);

// Registers SkinnedMeshRenderer with the component registry (idempotent).
void RegisterRenderComponents();

}  // namespace engine
