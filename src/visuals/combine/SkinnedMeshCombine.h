// Merges the skinned meshes of the pet's parts into one skinned mesh on the child
// "SkinnedAvatar", baking one blend shape per part; the main body's bind poses rule.
#pragma once

#include <vector>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace engine {
class SkinnedMeshRenderer;
}

class SkinnedMeshCombine final : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "SkinnedMeshCombine"; }

  engine::Ref<engine::SkinnedMeshRenderer> skinnedAvatarRenderer;
  engine::SkinnedMeshRenderer* SkinnedAvatarRenderer() const;

  // `root`: the bone root; `main`: carries the reference skinned renderer; blendShapeIndex[i] is
  // the shape baked into part i (−1 or out of range: none). Missing bones are logged and left out.
  void CombineParts(engine::Transform* root, engine::Transform* main, const std::vector<engine::Transform*>& parts,
                    const std::vector<int>& blendShapeIndex);
  void ClearParts();
  void EnsueAvatarRenderer();
};
