/*
 * Treats one asset's main bundle and its dependencies as a unit: each step on the set's count is
 * passed on to the bundle records in it, so a bundle shared by several sets is counted once for
 * each hold. Loading and the bookkeeping of clones go to the main bundle alone.
 */
#include "resource/bundle/ObjectBundleData.h"

#include <algorithm>

#include "resource/ResourceTypes.h"
#include "resource/bundle/BundleData.h"
#include "resource/bundle/BundlePool.h"
#include "util/log/LogSystem.h"

namespace com::corvel::plugin::res::loader::bundle {

using com::Log::plugin::log::LogSystem;
constexpr std::string_view kTag = ResDefine::LOG_TAG;

void ObjectBundleData::IncrRef() {
  ++RefCount;
  if (mainBundle) mainBundle->IncrRef();
  // The list has to stay the same between IncrRef and its matching DecrRef: a dependency added in
  // between would be lowered without ever having been raised. An empty entry is logged and skipped
  // so that the others still get their step.
  for (auto& dep : DependBundleList) {
    if (!dep) {
      LogSystem::ErrorT(kTag, "IncrRef关联资源丢失????");
      continue;
    }
    dep->IncrRef();
  }
}

void ObjectBundleData::DecrRef() {
  --RefCount;
  if (RefCount < 0) LogSystem::ErrorT(kTag, "资源引用计数小于0 ??");
  if (mainBundle) mainBundle->DecrRef();
  for (auto& dep : DependBundleList) {
    if (!dep) {
      LogSystem::ErrorT(kTag, "DecrRef关联资源丢失????");
      continue;
    }
    dep->DecrRef();
  }
}

engine::ObjectPtr ObjectBundleData::Load(const std::string& asset, const engine::AssetType* loadType) {
  // A dependency that is absent, unregistered or not open is reported, but the load still goes
  // ahead; here only a missing main bundle gives null.
  for (auto& dep : DependBundleList) {
    bool ok = dep && BundlePool::ContainBundleData(dep->BundleName) && dep->HasBundle();
    if (!ok)
      LogSystem::ErrorT(kTag, "依赖包丢失， DependBundle:{0}, Load asset: {1} ", dep ? dep->BundleName : std::string(),
                        asset);
  }
  if (!mainBundle) return nullptr;
  return mainBundle->Load(asset, loadType);
}

void ObjectBundleData::IncrRefGameObject(const engine::ObjectPtr& gameObject, const engine::ObjectPtr& asset) {
  if (mainBundle) mainBundle->IncrRefGameObject(gameObject, asset);
}

void ObjectBundleData::DestroyResource(const engine::ObjectPtr& asset) {
  if (mainBundle) mainBundle->DestroyResource(asset);
}

void ObjectBundleData::DestroyGameObject(const engine::ObjectPtr& gameObj) {
  if (mainBundle) mainBundle->DestroyGameObject(gameObj);
}

// Drops the pointers without calling DecrRef, so steps already passed to the bundles stay there. A
// holder gives its references back first.
ObjectBundleData& ObjectBundleData::Release() {
  RefCount = 0;
  mainBundle.reset();
  Key.clear();
  DependBundleList.clear();
  Valid = false;
  return *this;
}

// Compares record addresses, not bundle names. A null argument matches a set that has no main
// bundle.
bool ObjectBundleData::Uses(const BundleData* b) const {
  if (mainBundle.get() == b) return true;
  return std::any_of(DependBundleList.begin(), DependBundleList.end(), [&](const auto& d) { return d.get() == b; });
}

}  // namespace com::corvel::plugin::res::loader::bundle
