// The role avatar's combiner: bones under the child "Root", blend shapes baked by their current
// weights, and the head and hair parts copied as animated attachments under "Bip001 Head".
#pragma once

#include <vector>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace engine {
class Animator;
class SkinnedMeshRenderer;
}  // namespace engine

class RoleSkinnedMeshCombine final : public engine::Behaviour {
 public:
  static constexpr const char* kBoneRoot = "Root";
  static constexpr const char* kHeadBone = "Bip001 Head";
  static constexpr const char* kHeadNode = "AttachNodeHead";
  static constexpr const char* kHairNode = "AttachNodeHair";

  std::string_view TypeName() const override { return "RoleSkinnedMeshCombine"; }

  engine::Ref<engine::SkinnedMeshRenderer> skinnedAvatarRenderer;
  engine::Ref<engine::Animator> headAnimator;
  engine::SkinnedMeshRenderer* SkinnedAvatarRenderer() const;
  engine::Animator* HeadAnimator() const;

  void Awake() override { EnsueAvatarRenderer(); }

  // parts[0] is the head part, parts[1] the hair part; with skinnedHair the hair is combined as a
  // skinned part only, without an attachment copy.
  void CombineParts(const std::vector<engine::Transform*>& parts, bool skinnedHair);
  void ClearParts();
  void EnsueAvatarRenderer();
  // A copy of `part` without its skinned objects, named `rename`, under the bone `attachBoneName`
  // in place of an earlier one. Throws when the bone is missing.
  engine::SceneObject* CheckAnimBone(engine::Transform* part, const std::string& attachBoneName, const std::string& rename);
};
