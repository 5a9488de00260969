// What the two skinned mesh combiners share: the avatar child, the bone lookup table, merging
// combine instances into one mesh, and emptying the avatar.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/core/scene_object.h"

namespace engine {
class SkinnedMeshRenderer;
}

namespace combine {

inline constexpr const char* kAvatarName = "SkinnedAvatar";
// Pre-sized as the combiners have always sized them.
inline constexpr size_t kMaterialCapacity = 5, kBoneCapacity = 128, kInstanceCapacity = 16;

// One sub-mesh of a mesh, as an input of MergeInstances.
struct CombineInstance {
  std::shared_ptr<engine::Mesh> mesh;
  int subMeshIndex = 0;
};

// A renderer's materials: the material objects and, beside them, the names the engine falls back to.
struct MaterialList {
  std::vector<std::shared_ptr<engine::Material>> shared;
  std::vector<std::string> names;
  void Reserve(size_t n) {
    shared.reserve(n);
    names.reserve(n);
  }
  void Append(const engine::SkinnedMeshRenderer& r);
};

// The first transform named `name` at or below `from`, depth-first, inactive objects included.
engine::Transform* FindChild(engine::Transform* from, std::string_view name);
// The direct child of `parent` named `name`, or null.
engine::SceneObject* DirectChild(const engine::SceneObject& parent, std::string_view name);

// Every active transform at or below `root` by name; of two with one name the later in
// depth-first order wins.
std::unordered_map<std::string, engine::Transform*> BoneLookup(engine::Transform* root);

// The skinned renderer on the direct child "SkinnedAvatar" of `owner`, made when missing.
engine::SkinnedMeshRenderer* EnsureAvatar(engine::SceneObject& owner);

// One mesh with one sub-mesh per instance, in order, nothing transformed: each instance brings all
// of its mesh's vertices and bind poses, with its bone indices moved past the earlier bind poses.
// Above 65 535 vertices the indices are 32-bit.
std::shared_ptr<engine::Mesh> MergeInstances(const std::vector<CombineInstance>& instances, std::string name);

// Replaces the avatar's mesh (the previous combined mesh is destroyed), bones and materials.
void FinishAvatar(engine::SkinnedMeshRenderer& avatar, const std::vector<CombineInstance>& instances,
                  std::vector<engine::Transform*> bones, MaterialList materials);

// No bones, no materials, and the combined mesh detached and destroyed.
void ClearAvatar(engine::SkinnedMeshRenderer& avatar);

// Position, normal and tangent sums of frame 0 of the given blend shapes (zero-sized deltas are
// skipped), added to a copy of `m`: texture coordinates, index format, bone weights, bind poses
// and sub-meshes with their topology are copied; colours only when `withColors`.
std::shared_ptr<engine::Mesh> BakeBlendShapes(const engine::Mesh& m, const std::vector<int>& shapes, bool withColors);

void LogError(const std::string& message);

}  // namespace combine
