/*
 * Merges the skinned parts of a character into one mesh on an avatar child object. EnsureAvatar
 * supplies the renderer, BoneLookup finds bones by name, and FinishAvatar merges the instances and
 * swaps mesh, bones and materials on that renderer; ClearAvatar empties it again. BakeBlendShapes
 * stands apart: it turns chosen blend shapes into fixed vertex positions, which matters because
 * merging carries no blend shapes over.
 */
#include "visuals/combine/CombineShared.h"

#include <algorithm>

#include "engine/render/skinned_mesh_renderer.h"
#include "util/log/LogSystem.h"

namespace combine {

using engine::Mesh;
using engine::SceneObject;
using engine::Transform;

void LogError(const std::string& message) { com::Log::plugin::log::LogSystem::ErrorT("", "{0}", message); }

void MaterialList::Append(const engine::SkinnedMeshRenderer& r) {
  // Objects and names stay index for index; a missing object falls back to its name when drawn.
  const size_t n = std::max(r.sharedMaterials.size(), r.materials.size());
  // With two objects and three names this adds three entries to both lists, the third with a null
  // object.
  for (size_t i = 0; i < n; ++i) {
    shared.push_back(i < r.sharedMaterials.size() ? r.sharedMaterials[i] : nullptr);
    names.push_back(i < r.materials.size() ? r.materials[i] : std::string());
  }
}

Transform* FindChild(Transform* from, std::string_view name) {
  if (!from) return nullptr;
  // The start itself is tested before its children, and the search stops at the first match.
  if (from->sceneObject()->Name() == name) return from;
  for (const auto& c : from->sceneObject()->children())
    if (Transform* t = FindChild(c->transform(), name)) return t;
  return nullptr;
}

SceneObject* DirectChild(const SceneObject& parent, std::string_view name) {
  // Destroyed children are passed over, so EnsureAvatar makes a new avatar rather than reusing a
  // destroyed one.
  for (const auto& c : parent.children())
    if (!c->IsDestroyed() && c->Name() == name) return c.get();
  return nullptr;
}

namespace {
void Collect(SceneObject& o, std::unordered_map<std::string, Transform*>& out) {
  // An inactive object ends the descent, so nothing below it enters the table either.
  if (o.IsDestroyed() || !o.activeInHierarchy()) return;
  // Assignment overwrites an earlier entry of the same name, which is why the later one wins.
  out[o.Name()] = o.transform();
  for (const auto& c : o.children()) Collect(*c, out);
}
}  // namespace

std::unordered_map<std::string, Transform*> BoneLookup(Transform* root) {
  std::unordered_map<std::string, Transform*> out;
  // A null root gives an empty table. The entries are plain pointers, so use them only while the
  // objects exist.
  if (root) Collect(*root->sceneObject(), out);
  return out;
}

engine::SkinnedMeshRenderer* EnsureAvatar(SceneObject& owner) {
  SceneObject* child = DirectChild(owner, kAvatarName);
  if (!child) {
    auto made = SceneObject::Create(kAvatarName);
    made->AddComponent<engine::SkinnedMeshRenderer>();
    made->SetParent(&owner, false);
    child = made.get();
  }
  // Copied on every call, so an existing avatar follows a change of the owner's layer.
  child->SetLayer(owner.layer());
  auto* r = child->GetComponent<engine::SkinnedMeshRenderer>();
  if (!r) {
    r = child->AddComponent<engine::SkinnedMeshRenderer>();
    r->castShadows = false;
    r->receiveShadows = false;
  }
  return r;
}

namespace {

// Fills `out` with `n` values: the mesh's own, or `fill` when the mesh lacks the attribute.
template <class V>
void AppendAttribute(std::vector<V>& out, const std::vector<V>& in, size_t n, const V& fill) {
  // Either branch adds exactly n values, which keeps every attribute array in step with the
  // positions.
  if (in.size() == n)
    out.insert(out.end(), in.begin(), in.end());
  else
    out.insert(out.end(), n, fill);
}

}  // namespace

// Works in two passes: the first finds which attributes occur at all, the second appends the data.
// Each instance must have a mesh, as the pointer is not checked. Two instances of one mesh bring
// its vertices and bind poses twice.
std::shared_ptr<Mesh> MergeInstances(const std::vector<CombineInstance>& instances, std::string name) {
  // One mesh with an attribute is enough to keep it; the meshes without it are then padded with a
  // neutral value.
  bool anyNormals = false, anyTangents = false, anyColors = false, anyWeights = false;
  std::array<bool, Mesh::kUvChannels> anyUv{};
  size_t total = 0;
  for (const auto& ci : instances) {
    const Mesh& m = *ci.mesh;
    total += static_cast<size_t>(m.vertexCount());
    anyNormals |= !m.normals().empty();
    anyTangents |= !m.tangents().empty();
    anyColors |= !m.colors().empty();
    anyWeights |= !m.boneWeights().empty();
    for (int c = 0; c < Mesh::kUvChannels; ++c) anyUv[c] = anyUv[c] || !m.uv(c).empty();
  }
  std::vector<glm::vec3> positions, normals;
  std::vector<glm::vec4> tangents;
  std::array<std::vector<glm::vec2>, Mesh::kUvChannels> uvs;
  std::vector<engine::Color> colors;
  std::vector<engine::BoneWeight> weights;
  std::vector<glm::mat4> bindposes;
  positions.reserve(total);
  std::vector<std::pair<std::vector<uint32_t>, engine::MeshTopology>> subMeshes;
  subMeshes.reserve(instances.size());
  for (const auto& ci : instances) {
    const Mesh& m = *ci.mesh;
    const size_t n = static_cast<size_t>(m.vertexCount());
    // Both offsets must be read before this instance's data is appended. After a first mesh with
    // 100 vertices and 20 bind poses, base is 100 and boneBase is 20, so vertex index 3 becomes
    // 103 and bone index 2 becomes 22.
    const auto base = static_cast<uint32_t>(positions.size());
    const int boneBase = static_cast<int>(bindposes.size());
    positions.insert(positions.end(), m.vertices().begin(), m.vertices().end());
    if (anyNormals) AppendAttribute(normals, m.normals(), n, glm::vec3(0));
    if (anyTangents) AppendAttribute(tangents, m.tangents(), n, glm::vec4(0));
    if (anyColors) AppendAttribute(colors, m.colors(), n, engine::Color{1, 1, 1, 1});
    for (int c = 0; c < Mesh::kUvChannels; ++c)
      if (anyUv[c]) AppendAttribute(uvs[c], m.uv(c), n, glm::vec2(0));
    if (anyWeights) {
      // Marks where this instance's weights begin, so that those of earlier instances are not
      // shifted again.
      const size_t first = weights.size();
      AppendAttribute(weights, m.boneWeights(), n, engine::BoneWeight{});
      for (size_t i = first; i < weights.size(); ++i)
        for (int& b : weights[i].boneIndex) b += boneBase;
    }
    bindposes.insert(bindposes.end(), m.bindposes().begin(), m.bindposes().end());
    std::vector<uint32_t> indices = m.GetIndices(ci.subMeshIndex);
    for (uint32_t& i : indices) i += base;
    subMeshes.emplace_back(std::move(indices), m.GetTopology(ci.subMeshIndex));
  }
  auto out = std::make_shared<Mesh>(std::move(name));
  // 65535 vertices have 65534 as their highest index and stay 16-bit; 65536 switch to 32-bit.
  out->indexFormat = total > 65535 ? engine::IndexFormat::UInt32 : engine::IndexFormat::UInt16;
  out->SetVertices(std::move(positions));
  if (anyNormals) out->SetNormals(std::move(normals));
  if (anyTangents) out->SetTangents(std::move(tangents));
  if (anyColors) out->SetColors(std::move(colors));
  for (int c = 0; c < Mesh::kUvChannels; ++c)
    if (anyUv[c]) out->SetUVs(c, std::move(uvs[c]));
  if (anyWeights) out->SetBoneWeights(std::move(weights));
  out->SetBindposes(std::move(bindposes));
  out->SetSubMeshCount(static_cast<int>(subMeshes.size()));
  for (size_t k = 0; k < subMeshes.size(); ++k)
    out->SetIndices(static_cast<int>(k), std::move(subMeshes[k].first), subMeshes[k].second);
  return out;
}

namespace {
void DropMesh(engine::SkinnedMeshRenderer& avatar) {
  if (!avatar.sharedMesh) return;
  // The local pointer keeps the mesh alive through the destroy call, while the avatar no longer
  // refers to it.
  auto old = std::move(avatar.sharedMesh);
  avatar.sharedMesh = nullptr;
  engine::DestroyImmediate(old.get());
}
}  // namespace

// The bones must follow the order of the merged bind poses, instance by instance, because one bone
// index in a weight selects both. Materials likewise go by sub-mesh, one for each instance in
// order.
void FinishAvatar(engine::SkinnedMeshRenderer& avatar, const std::vector<CombineInstance>& instances,
                  std::vector<Transform*> bones, MaterialList materials) {
  // Merged before the old mesh goes, in case a part draws with the avatar's own mesh.
  auto merged = MergeInstances(instances, kAvatarName);
  DropMesh(avatar);
  avatar.bones.clear();
  avatar.bones.reserve(bones.size());
  for (Transform* b : bones) avatar.bones.emplace_back(b);
  avatar.sharedMesh = std::move(merged);
  // The merged mesh has no blend shapes, so weights left from the previous mesh would refer to
  // nothing.
  avatar.SetBlendShapeWeights({});
  avatar.sharedMaterials = std::move(materials.shared);
  avatar.materials = std::move(materials.names);
}

// The child object and its renderer stay, so EnsureAvatar finds them again for the next
// combination.
void ClearAvatar(engine::SkinnedMeshRenderer& avatar) {
  avatar.bones.clear();
  avatar.sharedMaterials.clear();
  avatar.materials.clear();
  DropMesh(avatar);
}

// Adds each shape at full strength: two shapes that raise a vertex by 0.1 and 0.2 raise it by 0.3,
// and a shape listed twice counts twice. The source mesh is left unchanged.
std::shared_ptr<Mesh> BakeBlendShapes(const Mesh& m, const std::vector<int>& shapes, bool withColors) {
  const size_t n = static_cast<size_t>(m.vertexCount());
  std::vector<glm::vec3> dv(n, glm::vec3(0)), dn(n, glm::vec3(0)), dt(n, glm::vec3(0));
  for (int s : shapes) {
    if (m.GetBlendShapeFrameCount(s) == 0) continue;
    const auto& f = m.GetBlendShapeFrame(s, 0);
    for (size_t i = 0; i < n; ++i) {
      // Checked per array, since a frame may lack normal or tangent deltas or hold fewer than n.
      if (i < f.deltaVertices.size()) dv[i] += f.deltaVertices[i];
      if (i < f.deltaNormals.size()) dn[i] += f.deltaNormals[i];
      if (i < f.deltaTangents.size()) dt[i] += f.deltaTangents[i];
    }
  }
  auto out = std::make_shared<Mesh>(m.Name());
  std::vector<glm::vec3> v = m.vertices();
  for (size_t i = 0; i < n; ++i) v[i] += dv[i];
  out->SetVertices(std::move(v));
  if (!m.normals().empty()) {
    std::vector<glm::vec3> nn = m.normals();
    for (size_t i = 0; i < n; ++i) nn[i] += dn[i];
    out->SetNormals(std::move(nn));
  }
  if (!m.tangents().empty()) {
    std::vector<glm::vec4> tt = m.tangents();
    // The fourth component holds the tangent's handedness, so its delta is 0.
    for (size_t i = 0; i < n; ++i) tt[i] += glm::vec4(dt[i], 0);
    out->SetTangents(std::move(tt));
  }
  for (int c = 0; c < Mesh::kUvChannels; ++c)
    if (!m.uv(c).empty()) out->SetUVs(c, m.uv(c));
  out->indexFormat = m.indexFormat;
  if (!m.boneWeights().empty()) out->SetBoneWeights(m.boneWeights());
  if (withColors && !m.colors().empty()) out->SetColors(m.colors());
  out->SetBindposes(m.bindposes());
  out->SetSubMeshCount(m.subMeshCount());
  // Vertices keep their number and order, so the indices can be copied unchanged.
  for (int k = 0; k < m.subMeshCount(); ++k) out->SetIndices(k, m.GetIndices(k), m.GetTopology(k));
  return out;
}

}  // namespace combine
