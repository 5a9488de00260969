// Vertex data with sub-meshes, skinning and blend shapes. Every per-vertex array is either empty
// or one entry per vertex; setters that break that rule throw std::invalid_argument.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/assets/asset.h"
#include "engine/assets/color.h"

namespace engine {

enum class MeshTopology : uint8_t { Triangles = 0, Quads = 1, Lines = 2, LineStrip = 3, Points = 4 };
enum class IndexFormat : uint8_t { UInt16 = 0, UInt32 = 1 };

struct BoneWeight {
  std::array<int, 4> boneIndex{0, 0, 0, 0};
  std::array<float, 4> weight{0, 0, 0, 0};
  friend bool operator==(const BoneWeight&, const BoneWeight&) = default;
};

struct SubMesh {
  MeshTopology topology = MeshTopology::Triangles;
  std::vector<uint32_t> indices;
};

struct BlendShapeFrame {
  float weight = 100.0f;
  std::vector<glm::vec3> deltaVertices, deltaNormals, deltaTangents;
};

struct BlendShape {
  std::string name;
  std::vector<BlendShapeFrame> frames;
};

class Mesh final : public Asset {
 public:
  static constexpr int kUvChannels = 4;
  explicit Mesh(std::string name = {});

  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  int vertexCount() const { return static_cast<int>(vertices_.size()); }
  IndexFormat indexFormat = IndexFormat::UInt16;

  // Setting the positions fixes the vertex count; other arrays that no longer match are dropped.
  void SetVertices(std::vector<glm::vec3> v);
  void SetNormals(std::vector<glm::vec3> v);
  void SetTangents(std::vector<glm::vec4> v);
  void SetUVs(int channel, std::vector<glm::vec2> v);
  void SetColors(std::vector<Color> v);
  void SetBoneWeights(std::vector<BoneWeight> v);
  void SetBindposes(std::vector<glm::mat4> v) { bindposes_ = std::move(v); UpdateMemory(); }

  const std::vector<glm::vec3>& vertices() const { return vertices_; }
  const std::vector<glm::vec3>& normals() const { return normals_; }
  const std::vector<glm::vec4>& tangents() const { return tangents_; }
  const std::vector<glm::vec2>& uv(int channel) const;
  const std::vector<Color>& colors() const { return colors_; }
  const std::vector<BoneWeight>& boneWeights() const { return boneWeights_; }
  const std::vector<glm::mat4>& bindposes() const { return bindposes_; }

  int subMeshCount() const { return static_cast<int>(subMeshes_.size()); }
  // Growing adds empty triangle lists; shrinking drops the last ones.
  void SetSubMeshCount(int n);
  // Indices must address existing vertices.
  void SetIndices(int subMesh, std::vector<uint32_t> indices, MeshTopology topology);
  void SetTriangles(int subMesh, std::vector<uint32_t> triangles) {
    SetIndices(subMesh, std::move(triangles), MeshTopology::Triangles);
  }
  const std::vector<uint32_t>& GetIndices(int subMesh) const { return At(subMesh).indices; }
  MeshTopology GetTopology(int subMesh) const { return At(subMesh).topology; }
  // The sub-mesh's triangles; empty for a sub-mesh of another topology.
  std::vector<uint32_t> GetTriangles(int subMesh) const;
  const std::vector<SubMesh>& subMeshes() const { return subMeshes_; }

  int blendShapeCount() const { return static_cast<int>(blendShapes_.size()); }
  // Deltas must have one entry per vertex (normals and tangents may be empty). Frames of a shape
  // need ascending weights.
  void AddBlendShapeFrame(const std::string& shapeName, float weight, std::vector<glm::vec3> deltaVertices,
                          std::vector<glm::vec3> deltaNormals, std::vector<glm::vec3> deltaTangents);
  const std::string& GetBlendShapeName(int shape) const;
  int GetBlendShapeIndex(const std::string& shapeName) const;  // -1 if none
  int GetBlendShapeFrameCount(int shape) const;
  const BlendShapeFrame& GetBlendShapeFrame(int shape, int frame) const;
  const std::vector<BlendShape>& blendShapes() const { return blendShapes_; }
  void ClearBlendShapes() { blendShapes_.clear(); UpdateMemory(); }

  void Clear();

 protected:
  void ReleasePayload() override;

 private:
  const SubMesh& At(int subMesh) const;
  template <class V>
  void CheckPerVertex(const V& v, const char* what) const;
  void UpdateMemory();

  std::vector<glm::vec3> vertices_, normals_;
  std::vector<glm::vec4> tangents_;
  std::array<std::vector<glm::vec2>, kUvChannels> uvs_;
  std::vector<Color> colors_;
  std::vector<BoneWeight> boneWeights_;
  std::vector<glm::mat4> bindposes_;
  std::vector<SubMesh> subMeshes_;
  std::vector<BlendShape> blendShapes_;
};

// The mesh's binary form inside bundles (see docs/formats.md).
std::vector<uint8_t> EncodeMesh(const Mesh& mesh);
// Throws std::runtime_error naming what is wrong for truncated or inconsistent data.
std::shared_ptr<Mesh> DecodeMesh(std::span<const uint8_t> bytes, std::string name = {});

}  // namespace engine
