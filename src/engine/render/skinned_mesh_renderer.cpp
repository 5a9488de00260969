#include "engine/render/skinned_mesh_renderer.h"

#include <stdexcept>

namespace engine {

void SkinnedMeshRenderer::CheckShape(int index) const {
  int count = sharedMesh ? sharedMesh->blendShapeCount() : 0;
  if (index < 0 || index >= count)
    throw std::out_of_range("blend shape " + std::to_string(index) + " is out of range (the mesh has " +
                            std::to_string(count) + ")");
}

float SkinnedMeshRenderer::GetBlendShapeWeight(int index) const {
  CheckShape(index);
  return static_cast<size_t>(index) < weights_.size() ? weights_[static_cast<size_t>(index)] : 0.0f;
}

void SkinnedMeshRenderer::SetBlendShapeWeight(int index, float weight) {
  CheckShape(index);
  if (weights_.size() <= static_cast<size_t>(index)) weights_.resize(static_cast<size_t>(index) + 1, 0.0f);
  weights_[static_cast<size_t>(index)] = weight;
}

}  // namespace engine
