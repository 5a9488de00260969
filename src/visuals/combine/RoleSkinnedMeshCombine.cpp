/*
 * Rebuilds a role's look as one skinned mesh plus rigid copies hung on the head bone. CombineParts
 * first secures the avatar renderer, then swaps the head and hair copies, and only then reads the
 * skeleton into a name table. Each part's skinned renderers next yield mesh instances, bones
 * matched by name and materials, which FinishAvatar receives together. Bones are matched by name
 * alone, so a part's bones must be named like those of the skeleton.
 */
#include "visuals/combine/RoleSkinnedMeshCombine.h"

#include <stdexcept>
#include <string>

#include "engine/anim/animator.h"
#include "engine/core/scene_json.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "visuals/combine/CombineShared.h"

using engine::SceneObject;
using engine::SkinnedMeshRenderer;
using engine::Transform;

SkinnedMeshRenderer* RoleSkinnedMeshCombine::SkinnedAvatarRenderer() const { return skinnedAvatarRenderer.get(); }
engine::Animator* RoleSkinnedMeshCombine::HeadAnimator() const { return headAnimator.get(); }

void RoleSkinnedMeshCombine::EnsueAvatarRenderer() {
  skinnedAvatarRenderer = engine::Ref<SkinnedMeshRenderer>(combine::EnsureAvatar(*sceneObject()));
}

// The bone is looked up before anything is destroyed, so a missing bone throws with the earlier
// attachment still in place.
SceneObject* RoleSkinnedMeshCombine::CheckAnimBone(Transform* part, const std::string& attachBoneName, const std::string& rename) {
  if (!part) throw std::invalid_argument("RoleSkinnedMeshCombine.CheckAnimBone: the part is null");
  Transform* bone = combine::FindChild(transform(), attachBoneName);
  if (!bone)
    throw std::runtime_error("RoleSkinnedMeshCombine: no bone '" + attachBoneName + "' below '" + sceneObject()->Name() + "'");
  // At once, so that the old copy's bones do not enter this combine's bone table.
  if (SceneObject* old = combine::DirectChild(*bone->sceneObject(), rename)) engine::DestroyImmediate(old);
  engine::SceneObjectPtr copy = engine::Instantiate(*part->sceneObject());
  copy->SetName(rename);
  std::vector<SceneObject*> skinned;
  for (SkinnedMeshRenderer* r : copy->GetComponentsInChildren<SkinnedMeshRenderer>(true)) skinned.push_back(r->sceneObject());
  // A skinned object nested below another is destroyed along with it, hence the check before each
  // destroy.
  for (SceneObject* o : skinned)
    if (!o->IsDestroyed()) engine::DestroyImmediate(o);
  if (copy->IsDestroyed()) return nullptr;  // the part's root itself was skinned
  copy->SetParent(bone->sceneObject(), false);
  Transform* t = copy->transform();
  // The part's own local pose is dropped: every attachment sits at the bone's origin, turned 90
  // degrees about x, at scale 1.
  t->localPosition = {0, 0, 0};
  t->localRotation = engine::Quaternion(glm::radians(glm::vec3(90, 0, 0)));
  t->localScale = {1, 1, 1};
  return copy.get();
}

// The two attachment parts are taken by position, so an empty list throws, and so does a single
// part unless skinnedHair is set. The avatar renderer already exists by then.
void RoleSkinnedMeshCombine::CombineParts(const std::vector<Transform*>& parts, bool skinnedHair) {
  EnsueAvatarRenderer();
  if (parts.empty() || (!skinnedHair && parts.size() < 2))
    throw std::out_of_range("RoleSkinnedMeshCombine.CombineParts: the head part" +
                            std::string(skinnedHair ? "" : " and the hair part") + " must come first");
  SceneObject* head = CheckAnimBone(parts[0], kHeadBone, kHeadNode);
  // A head without an Animator, or one whose root was skinned, resets the reference, so no
  // animator of the previous head lingers.
  headAnimator = engine::Ref<engine::Animator>(head ? head->GetComponent<engine::Animator>() : nullptr);
  if (engine::Animator* a = headAnimator.get()) a->cullingMode = engine::AnimatorCullingMode::AlwaysAnimate;
  // Done in both modes: with skinnedHair no new copy replaces the old one, and the attached hair
  // would otherwise show beside the combined hair.
  if (Transform* headBone = combine::FindChild(transform(), kHeadBone))
    if (SceneObject* hair = combine::DirectChild(*headBone->sceneObject(), kHairNode)) engine::DestroyImmediate(hair);
  if (!skinnedHair) CheckAnimBone(parts[1], kHeadBone, kHairNode);

  combine::MaterialList materials;
  materials.Reserve(combine::kMaterialCapacity);
  std::vector<Transform*> bones;
  bones.reserve(combine::kBoneCapacity);
  std::vector<combine::CombineInstance> instances;
  instances.reserve(combine::kInstanceCapacity);
  SceneObject* rootObj = combine::DirectChild(*sceneObject(), kBoneRoot);
  const auto lookup = combine::BoneLookup(rootObj ? rootObj->transform() : nullptr);

  for (Transform* part : parts) {
    if (!part) continue;
    const std::string& partName = part->sceneObject()->Name();
    for (SkinnedMeshRenderer* smr : part->sceneObject()->GetComponentsInChildren<SkinnedMeshRenderer>()) {
      if (!smr->sharedMesh) {
        combine::LogError(partName + ": skinned renderer '" + smr->sceneObject()->Name() + "' has no mesh");
        continue;
      }
      std::shared_ptr<engine::Mesh> mesh = smr->sharedMesh;
      if (mesh->blendShapeCount() > 0) {
        // Every shape with a weight above 0 counts in full.
        std::vector<int> shapes;
        const auto& weights = smr->blendShapeWeights();
        for (int s = 0; s < mesh->blendShapeCount(); ++s)
          if (static_cast<size_t>(s) < weights.size() && weights[static_cast<size_t>(s)] > 0) shapes.push_back(s);
        // Only the local pointer moves to the baked mesh; the renderer keeps its sharedMesh.
        mesh = combine::BakeBlendShapes(*mesh, shapes, false);
      }
      // The bones are appended again for every submesh: a mesh with 2 submeshes and 30 matched
      // bones adds 2 instances and 60 bone entries.
      for (int k = 0; k < mesh->subMeshCount(); ++k) {
        instances.push_back({mesh, k});
        for (const auto& b : smr->bones) {
          const std::string name = b ? b->sceneObject()->Name() : std::string();
          auto found = lookup.find(name);
          if (found == lookup.end()) {
            combine::LogError("Part Mesh Error, trans:" + partName + ", Bone Not Found:" + name);
            continue;
          }
          bones.push_back(found->second);
        }
      }
      // Once per renderer and after its submeshes, so materials are gathered in the same renderer
      // order as instances.
      materials.Append(*smr);
    }
  }
  combine::FinishAvatar(*skinnedAvatarRenderer.get(), instances, std::move(bones), std::move(materials));
}

// Looks the avatar up by name instead of ensuring it, so clearing never creates one. The head and
// hair attachments are left as they are.
void RoleSkinnedMeshCombine::ClearParts() {
  SceneObject* avatar = combine::DirectChild(*sceneObject(), combine::kAvatarName);
  if (!avatar) return;
  if (auto* r = avatar->GetComponent<SkinnedMeshRenderer>()) combine::ClearAvatar(*r);
}
