/*
 * Poses a mesh on the CPU and keeps its blend-shape weights. SkinVertices copies the mesh's
 * positions and normals, adds the weighted shapes while they are still in model space, then moves
 * the vertices to world space through their bones or the renderer's own transform. The weight list
 * grows on demand and may be shorter than the mesh's shape list, so missing entries count as zero.
 */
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

namespace engine {

namespace {

// Adds one shape at `weight` (0..100 against its frames' weights), interpolating between frames.
void AddShape(const BlendShape& shape, float weight, std::vector<Vector3>& pos, std::vector<Vector3>& nrm) {
  if (shape.frames.empty() || weight == 0) return;
  auto add = [&](const BlendShapeFrame& f, float k) {
    for (size_t i = 0; i < pos.size() && i < f.deltaVertices.size(); ++i) pos[i] += f.deltaVertices[i] * k;
    for (size_t i = 0; i < nrm.size() && i < f.deltaNormals.size(); ++i) nrm[i] += f.deltaNormals[i] * k;
  };
  const auto& frames = shape.frames;
  // Up to the first frame the shape scales up from nothing: weight 25 against a frame at 50 adds
  // half of its deltas.
  if (frames.size() == 1 || weight <= frames[0].weight) {
    add(frames[0], frames[0].weight != 0 ? weight / frames[0].weight : 0);
    return;
  }
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    float a = frames[i].weight, b = frames[i + 1].weight;
    // Between frames at 50 and 100, weight 75 gives t = 0.5. The last pair also takes weights
    // beyond its end, so 120 gives t = 1.4 and extrapolates.
    if (weight <= b || i + 2 == frames.size()) {
      float t = b != a ? (weight - a) / (b - a) : 1.0f;
      add(frames[i], 1 - t);
      add(frames[i + 1], t);
      return;
    }
  }
}

}  // namespace

void SkinVertices(const SkinnedMeshRenderer& r, std::vector<Vector3>& positions, std::vector<Vector3>& normals) {
  positions.clear();
  normals.clear();
  if (!r.sharedMesh) return;
  const Mesh& mesh = *r.sharedMesh;
  positions = mesh.vertices();
  normals = mesh.normals();
  const auto& weights = r.blendShapeWeights();
  for (size_t s = 0; s < weights.size() && s < mesh.blendShapes().size(); ++s)
    AddShape(mesh.blendShapes()[s], weights[s], positions, normals);

  Matrix4x4 own = r.transform()->localToWorldMatrix();
  const auto& bw = mesh.boneWeights();
  const auto& bind = mesh.bindposes();
  // Bone weights are used only when there is one entry per vertex; otherwise the whole mesh moves
  // rigidly with the renderer.
  if (r.bones.empty() || bw.size() != positions.size()) {
    for (auto& p : positions) p = Vector3(own * glm::vec4(p, 1));
    for (auto& n : normals) n = glm::normalize(glm::mat3(own) * n);
    return;
  }
  // Bone matrices once per frame, not once per vertex.
  std::vector<Matrix4x4> skin(r.bones.size(), own);
  std::vector<bool> ok(r.bones.size(), false);
  for (size_t b = 0; b < r.bones.size(); ++b) {
    if (!r.bones[b] || b >= bind.size()) continue;
    // The bind pose takes a vertex from model space into the bone's space, and the bone's world
    // matrix carries it on to world space.
    skin[b] = r.bones[b]->localToWorldMatrix() * bind[b];
    ok[b] = true;
  }
  for (size_t i = 0; i < positions.size(); ++i) {
    Matrix4x4 m(0.0f);
    float total = 0;
    for (int k = 0; k < 4; ++k) {
      float w = bw[i].weight[k];
      int idx = bw[i].boneIndex[k];
      if (w <= 0) continue;
      const Matrix4x4& bm = idx >= 0 && static_cast<size_t>(idx) < skin.size() && ok[static_cast<size_t>(idx)]
                                ? skin[static_cast<size_t>(idx)]
                                : own;
      m += bm * w;
      total += w;
    }
    // Weights are brought to a sum of 1, since another sum would scale the vertex about the world
    // origin: 0.5 and 0.3 are multiplied by 1.25. A vertex without weight follows the renderer.
    if (total <= 0) m = own;
    else if (total != 1.0f) m *= 1.0f / total;
    positions[i] = Vector3(m * glm::vec4(positions[i], 1));
    if (i < normals.size()) {
      Vector3 n = glm::mat3(m) * normals[i];
      float len = glm::length(n);
      normals[i] = len > 0 ? n / len : n;
    }
  }
}

}  // namespace engine
