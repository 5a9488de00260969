/*
 * Combines a pet's parts into one skinned mesh that is driven by the skeleton below a given root.
 * CombineParts renews the avatar and its baking components, indexes the main body's bones by name,
 * then walks the parts. Each mesh is baked with its chosen blend shape and given the body's bind
 * poses before its submeshes, bones and materials are collected for FinishAvatar. The bind poses
 * must agree because the merged parts share the same skeleton.
 */
#include "visuals/combine/SkinnedMeshCombine.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "engine/render/skinned_mesh_renderer.h"
#include "visuals/combine/CombineShared.h"
#include "visuals/combine/VertexBake.h"

using engine::SkinnedMeshRenderer;
using engine::Transform;

namespace {

// The baking components restart with every avatar, so their start-up runs on the new mesh.
void RemoveBakers(engine::SceneObject& avatar) {
  while (auto* c = avatar.GetComponent<SkinVert>()) engine::DestroyImmediate(c);
  while (auto* c = avatar.GetComponent<VertToUV>()) engine::DestroyImmediate(c);
}

}  // namespace

SkinnedMeshRenderer* SkinnedMeshCombine::SkinnedAvatarRenderer() const { return skinnedAvatarRenderer.get(); }

// Removing before adding leaves exactly one baker of each kind, however often this runs. On this
// object SkinVert returns early because a skinned renderer is present, so VertToUV does the
// baking.
void SkinnedMeshCombine::EnsueAvatarRenderer() {
  SkinnedMeshRenderer* r = combine::EnsureAvatar(*sceneObject());
  skinnedAvatarRenderer = engine::Ref<SkinnedMeshRenderer>(r);
  engine::SceneObject& avatar = *r->sceneObject();
  RemoveBakers(avatar);
  avatar.AddComponent<SkinVert>();
  avatar.AddComponent<VertToUV>();
}

void SkinnedMeshCombine::CombineParts(Transform* root, Transform* main, const std::vector<Transform*>& parts,
                                      const std::vector<int>& blendShapeIndex) {
  if (!root) throw std::invalid_argument("SkinnedMeshCombine.CombineParts: the bone root is null");
  if (!main) throw std::invalid_argument("SkinnedMeshCombine.CombineParts: the main body is null");
  EnsueAvatarRenderer();
  combine::MaterialList materials;
  materials.Reserve(combine::kMaterialCapacity);
  std::vector<Transform*> bones;
  bones.reserve(combine::kBoneCapacity);
  std::vector<combine::CombineInstance> instances;
  instances.reserve(combine::kInstanceCapacity);

  // The main body only lends its bones and bind poses here; its mesh joins the result only if it
  // is also reachable through parts.
  auto* reference = main->GetComponent<SkinnedMeshRenderer>();
  if (!reference || !reference->sharedMesh)
    throw std::invalid_argument("SkinnedMeshCombine.CombineParts: '" + main->sceneObject()->Name() +
                                "' has no skinned renderer with a mesh");
  const std::vector<glm::mat4>& mainPoses = reference->sharedMesh->bindposes();
  std::unordered_map<std::string, size_t> mainBones;
  // Null bones are skipped while j still advances, so the stored index keeps matching mainPoses.
  // For a repeated name emplace keeps the first index.
  for (size_t j = 0; j < reference->bones.size(); ++j)
    if (Transform* b = reference->bones[j].get()) mainBones.emplace(b->sceneObject()->Name(), j);

  const auto lookup = combine::BoneLookup(root);
  const std::string& body = root->sceneObject()->Name();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i]) continue;
    const std::string& partName = parts[i]->sceneObject()->Name();
    for (SkinnedMeshRenderer* smr : parts[i]->sceneObject()->GetComponentsInChildren<SkinnedMeshRenderer>()) {
      if (!smr->sharedMesh) {
        combine::LogError(partName + ": skinned renderer '" + smr->sceneObject()->Name() + "' has no mesh");
        continue;
      }
      const engine::Mesh& m = *smr->sharedMesh;
      std::vector<int> shapes;
      // The index holds for every renderer below part i. With 3 shapes, 0 to 2 are valid, while 3,
      // -1 or a list too short for i bakes none.
      if (i < blendShapeIndex.size() && blendShapeIndex[i] >= 0 && blendShapeIndex[i] < m.blendShapeCount())
        shapes.push_back(blendShapeIndex[i]);
      auto mesh = combine::BakeBlendShapes(m, shapes, true);

      // Each bone takes the main body's bind pose where the body has that bone.
      std::vector<glm::mat4> poses = m.bindposes();
      // A mesh with fewer poses than bones is padded with identity matrices, so poses[j] exists
      // for each bone in the loop below.
      if (poses.size() < smr->bones.size()) poses.resize(smr->bones.size(), glm::mat4(1.0f));
      for (size_t j = 0; j < smr->bones.size(); ++j) {
        Transform* bone = smr->bones[j].get();
        const std::string name = bone ? bone->sceneObject()->Name() : std::string();
        const bool inTable = lookup.count(name) > 0;
        auto it = inTable ? mainBones.find(name) : mainBones.end();
        if (it != mainBones.end() && it->second < mainPoses.size()) {
          // Replaced only when the bone is below root and the main body has a pose for it. A bone
          // below root that the body lacks is logged, keeps the part's own pose and is still added
          // to the bone list further down.
          poses[j] = mainPoses[it->second];
        } else {
          combine::LogError(partName + (inTable ? " Skinned Bone not found， " : " bone not found， ") + name +
                            ", body = " + body);
        }
      }
      mesh->SetBindposes(std::move(poses));

      // Bones go in once per submesh, so a mesh with 3 submeshes and 20 matched bones adds 60
      // entries for its 3 instances.
      for (int k = 0; k < mesh->subMeshCount(); ++k) {
        for (const auto& b : smr->bones) {
          const std::string name = b ? b->sceneObject()->Name() : std::string();
          auto found = lookup.find(name);
          if (found == lookup.end()) {
            combine::LogError("Part Mesh Error, Bone Not Found:" + name);
            continue;
          }
          // The transform comes from the table built from root, not from the part, so the merged
          // mesh follows root's skeleton.
          bones.push_back(found->second);
        }
        instances.push_back({mesh, k});
      }
      materials.Append(*smr);
    }
  }
  combine::FinishAvatar(*skinnedAvatarRenderer.get(), instances, std::move(bones), std::move(materials));
}

// An avatar that was never built is left uncreated. The bakers go before the mesh is cleared, and
// the next CombineParts adds new ones.
void SkinnedMeshCombine::ClearParts() {
  engine::SceneObject* avatar = combine::DirectChild(*sceneObject(), combine::kAvatarName);
  if (!avatar) return;
  RemoveBakers(*avatar);
  if (auto* r = avatar->GetComponent<SkinnedMeshRenderer>()) combine::ClearAvatar(*r);
}
