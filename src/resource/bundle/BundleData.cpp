/*
 * Tracks what has been taken out of one bundle and decides when it can go. Load answers from the
 * loaded map, then from the map of released assets, and only then reads the bundle.
 * DestroyResource moves an asset from the first map to the second, and CleanBundleData later
 * empties the second or, with no holds left, unloads the whole bundle. Clones are recorded against
 * their asset, so the asset is released along with its last clone.
 */
#include "resource/bundle/BundleData.h"

#include <algorithm>

#include "engine/core/console.h"
#include "resource/ResourceManager.h"
#include "resource/ResourceTypes.h"
#include "resource/bundle/BundlePool.h"
#include "resource/bundle/BundleResourceLoader.h"
#include "util/log/LogSystem.h"

namespace com::corvel::plugin::res::loader::bundle {

using com::Log::plugin::log::LogSystem;
constexpr std::string_view kTag = ResDefine::LOG_TAG;

// The count never goes below zero: a release without a matching hold is logged and leaves it at 0,
// where CleanBundleData may unload.
void BundleData::DecrRef() {
  if (RefCount <= 0) {
    RefCount = 0;
    LogSystem::ErrorT(kTag, "引用计数出错！！！{0} {1} {2}", RefCount, BundleName,
                      m_Bundle ? m_Bundle->Name() : std::string("null"));
    return;
  }
  --RefCount;
}

// Returns null, with a log entry, when the bundle is not open, the path is empty or the bundle has
// no such asset. RefCount is not touched; holds are the caller's business.
engine::ObjectPtr BundleData::Load(const std::string& assetPath, const engine::AssetType* loadType) {
  if (!HasBundle()) {
    LogSystem::ErrorT(kTag, "Bundle不存在@！！！！{0} {1} ", BundleName, assetPath);
    return nullptr;
  }
  if (assetPath.empty()) {
    LogSystem::ErrorT(kTag, "name不存在@！！！！{0} {1} ", BundleName, assetPath);
    return nullptr;
  }
  const engine::AssetType& type = loadType ? *loadType : engine::AssetType::Object();
  // The maps are keyed by path only: a cached object answers only a request for its own type.
  auto fits = [&](const engine::ObjectPtr& o) {
    // An object that is not an engine::Asset has no type to compare, so it answers only a request
    // for the base type.
    auto* a = dynamic_cast<const engine::Asset*>(o.get());
    return a ? a->IsA(type) : &type == &engine::AssetType::Object();
  };
  if (auto it = m_vLoadedResObjDic.find(assetPath); it != m_vLoadedResObjDic.end()) {
    if (fits(it->second)) return it->second;
  } else if (auto it = m_vRemoveResObjDic.find(assetPath); it != m_vRemoveResObjDic.end() && fits(it->second)) {
    // The asset was released but not yet cleaned, so it returns to the loaded map without another
    // read from the bundle. A later clean then drops only the released entry.
    m_LoadedNodes.Insert(m_vLoadedResObjDic, assetPath, it->second);
    return it->second;
  }
  std::string why;
  engine::ObjectPtr asset = m_Bundle->LoadAsset(assetPath, type, &why);
  if (!asset) {
    LogSystem::ErrorT(kTag, "{0} 资源不存在 {1} ！！！", BundleName, assetPath);
    return nullptr;
  }
  m_vLoadedResObjDic.emplace(assetPath, asset);
  return asset;
}

// Releases by identity, which needs a linear search because the map is keyed by path. The object
// stays referenced in the released map until CleanBundleData runs; an asset not loaded from here
// is ignored.
void BundleData::DestroyResource(const engine::ObjectPtr& asset) {
  if (!asset) return;
  auto it = std::find_if(m_vLoadedResObjDic.begin(), m_vLoadedResObjDic.end(),
                         [&](const auto& e) { return e.second == asset; });
  if (it == m_vLoadedResObjDic.end()) return;
  if (!m_vRemoveResObjDic.count(it->first)) m_vRemoveResObjDic.emplace(it->first, it->second);
  // Logged before the erase, since the path is read from the entry about to go.
  LogSystem::InfoT(kTag, "卸载资源:{0} {1} ", BundleName, it->first);
  m_LoadedNodes.Erase(m_vLoadedResObjDic, it);
}

// Records a clone in both directions, clone to asset and asset to clones. Despite the name it
// leaves RefCount alone. A clone already known is refused before either map changes.
void BundleData::IncrRefGameObject(const engine::ObjectPtr& gameObject, const engine::ObjectPtr& asset) {
  if (!gameObject || !asset) return;
  int id = gameObject->GetInstanceID();
  if (m_vInstanceGoAssetMap.count(id)) {
    LogSystem::ErrorT(kTag, "IncrRefGameObject error ");
    return;
  }
  m_vInstanceGoAssetMap.emplace(id, InstanceEntry{gameObject, asset});
  m_vInstanceGoMap[asset->GetInstanceID()].push_back(id);
}

void BundleData::DestroyGameObject(const engine::ObjectPtr& gameObj) {
  if (!gameObj) return;
  auto it = m_vInstanceGoAssetMap.find(gameObj->GetInstanceID());
  if (it == m_vInstanceGoAssetMap.end()) {
    LogSystem::ErrorT(kTag, "DestroyGameObject error,can not find gameobject ");
    return;
  }
  // A copy, so the asset stays alive while the maps that refer to it are changed.
  engine::ObjectPtr asset = it->second.asset;
  auto list = m_vInstanceGoMap.find(asset->GetInstanceID());
  if (list == m_vInstanceGoMap.end()) {
    LogSystem::ErrorT(kTag, "DestroyGameObject error,can not find asset map ");
    return;
  }
  auto& clones = list->second;
  clones.erase(std::remove(clones.begin(), clones.end(), gameObj->GetInstanceID()), clones.end());
  // Example: asset 7 has clones 20 and 21. Destroying 20 leaves 21 in the list and the asset
  // loaded; destroying 21 empties the list, and only then is the asset released.
  if (clones.empty()) {
    m_vInstanceGoMap.erase(list);
    DestroyResource(asset);
  }
  engine::Destroy(gameObj.get());
}

// With no holds the record gives up everything and leaves BundlePool. With holds left, only the
// assets already released are dropped and the bundle stays open.
void BundleData::CleanBundleData() {
  if (RefCount == 0) {
    m_vLoadedResObjDic.clear();
    m_vRemoveResObjDic.clear();
    m_vInstanceGoAssetMap.clear();
    m_vInstanceGoMap.clear();
    if (HasBundle()) {
      LogSystem::InfoT(kTag, "1卸载资源Bundle:{0}", BundleName);
      m_Bundle->Unload(true);
    }
    m_Bundle.reset();
    BundleRequest.reset();
    std::string name = BundleName;  // the record may die with its registry entry
    BundlePool::RemoveBundleData(name);
    return;
  }
  if (!m_vRemoveResObjDic.empty()) {
    for (const auto& [path, obj] : m_vRemoveResObjDic)
      LogSystem::InfoT(kTag, "卸载资源:BundleName:{0} ,asset path:{1} ", BundleName, path);
    m_vRemoveResObjDic.clear();
  }
}

// Closes what is open and starts a new open. The result is true even if no request could be
// started, so callers must look at BundleRequest; the queue treats a null one as a reason to
// retry.
bool BundleData::ReloadAsync() {
  if (m_Bundle) {
    if (HasBundle()) m_Bundle->Unload(true);
    m_Bundle.reset();
  }
  // Counted before the attempt, so opens that cannot even start also use up the limit checked in
  // RetryOpen.
  ++ReloadCount;
  if (BundleResourceLoader* loader = BundleResourceLoader::Instance())
    BundleRequest = loader->LoadBundleAsync(BundleName);
  else if (auto& opener = ResourceManager::m_AssetBundleLoader)
    BundleRequest = opener->LoadBundleAsync(BundleName);
  else
    BundleRequest.reset();
  if (!BundleRequest) LogSystem::ErrorT(kTag, "Failed to Reload, BundleName{0}", BundleName);
  return true;
}

}  // namespace com::corvel::plugin::res::loader::bundle
