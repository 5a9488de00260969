/*
 * Keeps a table of bones by name and writes each one's uniform scale again in every LateUpdate,
 * until the bone is removed and set back to 1.
 */
#include "visuals/combine/BoneScaler.h"

#include <vector>

#include "util/log/LogSystem.h"
#include "visuals/combine/CombineShared.h"

void BoneScaler::AddSacleBone(const std::string& boneName, float scale) {
  // The first scale wins: to change it, call DelScaleBone and then add the bone again.
  if (dictBone.count(boneName)) return;
  engine::Transform* bone = combine::FindChild(transform(), boneName);
  if (!bone) {
    com::Log::plugin::log::LogSystem::WarnT("", "{0}", "===>> dog bone not found:" + boneName);
    return;
  }
  dictBone.emplace(boneName, BoneInfo{engine::Ref<engine::Transform>(bone), scale});
}

void BoneScaler::DelScaleBone(const std::string& boneName) {
  auto it = dictBone.find(boneName);
  if (it == dictBone.end()) return;
  if (engine::Transform* t = it->second.bone.get()) t->localScale = {1, 1, 1};
  dictBone.erase(it);
}

void BoneScaler::Clear() {
  // Names are copied first because DelScaleBone erases from dictBone, which would invalidate an
  // iterator over it.
  std::vector<std::string> names;
  names.reserve(dictBone.size());
  for (const auto& [name, info] : dictBone) names.push_back(name);
  for (const auto& name : names) DelScaleBone(name);
}

void BoneScaler::LateUpdate() {
  for (auto& [name, info] : dictBone)
    if (engine::Transform* t = info.bone.get()) t->localScale = {info.scale, info.scale, info.scale};
}
