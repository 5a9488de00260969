/*
 * Holds three process-wide maps: bundle records by name, and bundle sets by the instance id of a
 * scene object or of an asset. The static methods share them through accessors that build each map
 * on first use. The loader pools a record when it opens a bundle and registers a set when it hands
 * out an asset or clone, so that a later destroy can get from the object back to its set.
 * Duplicates are treated differently: a second record under a name is ignored, while a second set
 * for an object throws.
 */
#include "resource/bundle/BundlePool.h"

#include <stdexcept>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "resource/NodePool.h"
#include "resource/ResourceTypes.h"
#include "resource/bundle/BundleData.h"
#include "resource/bundle/ObjectBundleData.h"
#include "util/log/LogSystem.h"

namespace com::corvel::plugin::res::loader::bundle {

using com::Log::plugin::log::LogSystem;

std::unordered_map<std::string, std::shared_ptr<BundleData>>& BundlePool::m_vBundleDataDic() {
  // The lambda runs on the first call alone, so the room for 15000 entries is reserved once and
  // filling up to that size causes no rehash.
  static auto* dic = [] {
    static std::unordered_map<std::string, std::shared_ptr<BundleData>> d;
    d.reserve(15000);
    return &d;
  }();
  return *dic;
}

std::unordered_map<int, std::shared_ptr<ObjectBundleData>>& BundlePool::m_vGameObjBundleDataDic() {
  static std::unordered_map<int, std::shared_ptr<ObjectBundleData>> d;
  return d;
}

std::unordered_map<int, std::shared_ptr<ObjectBundleData>>& BundlePool::m_vAssetObjectBundleDataDic() {
  static std::unordered_map<int, std::shared_ptr<ObjectBundleData>> d;
  return d;
}

void BundlePool::AddBundleData(const std::string& bundleName, const std::shared_ptr<BundleData>& rBData) {
  // emplace keeps a record already stored under the name, which lets ForceAsyncEnd add records
  // again that LoadBundleAsync has pooled before.
  m_vBundleDataDic().emplace(bundleName, rBData);
}

void BundlePool::RemoveBundleData(const std::string& bundleName) {
  if (m_vBundleDataDic().erase(bundleName) == 0)
    LogSystem::ErrorT(ResDefine::LOG_TAG, "Cann't find bundle from pool ,bundleName {0}", bundleName);
}

bool BundlePool::ContainBundleData(const std::string& bundleName) { return m_vBundleDataDic().count(bundleName) > 0; }

std::shared_ptr<BundleData> BundlePool::GetBundleData(const std::string& bundleName) {
  auto it = m_vBundleDataDic().find(bundleName);
  return it == m_vBundleDataDic().end() ? nullptr : it->second;
}

void BundlePool::ClearUnuseAsset() {
  // Names are copied first, so no iterator into the map is held while records are cleaned, and a
  // clean that removes entries cannot break the loop.
  std::vector<std::string> names;
  names.reserve(m_vBundleDataDic().size());
  for (const auto& [name, rec] : m_vBundleDataDic()) names.push_back(name);
  // Each name is looked up again: a record gone by then is skipped, and rec keeps a found one
  // alive during its own clean.
  for (const auto& name : names)
    if (auto rec = GetBundleData(name)) rec->CleanBundleData();
  engine::AssetSystem::UnloadUnusedAssets();
}

void BundlePool::Release() {
  m_vBundleDataDic().clear();
  engine::AssetBundle::UnloadAllAssetBundles(true);
}

namespace {
// Null gets key 0, so removals and lookups need no null check before hashing. The adders reject
// null before they come here.
int IdOf(const engine::ObjectPtr& o) { return o ? o->GetInstanceID() : 0; }
using ObdMap = std::unordered_map<int, std::shared_ptr<ObjectBundleData>>;
NodePool<ObdMap>& AssetNodes() {
  static NodePool<ObdMap> pool(64);
  return pool;
}
}  // namespace

void BundlePool::AddObjectBundleDataGameObj(const engine::ObjectPtr& obj, const std::shared_ptr<ObjectBundleData>& obd) {
  if (!obj) throw std::invalid_argument("BundlePool: a null scene object");
  // On a duplicate id the first set stays registered and the new one is refused.
  if (!m_vGameObjBundleDataDic().emplace(IdOf(obj), obd).second)
    throw std::invalid_argument("BundlePool: the scene object '" + obj->Name() + "' is already registered");
}
void BundlePool::RemoveObjectBundleDataByGameObj(const engine::ObjectPtr& obj) { m_vGameObjBundleDataDic().erase(IdOf(obj)); }
bool BundlePool::FindGameObjBundleDataByGameObj(const engine::ObjectPtr& obj) {
  return obj && m_vGameObjBundleDataDic().count(IdOf(obj)) > 0;
}
std::shared_ptr<ObjectBundleData> BundlePool::GetObjectBundleDataByGameObj(const engine::ObjectPtr& obj) {
  auto it = m_vGameObjBundleDataDic().find(IdOf(obj));
  return it == m_vGameObjBundleDataDic().end() ? nullptr : it->second;
}

void BundlePool::AddObjectBundleDataByAsset(const engine::ObjectPtr& asset, const std::shared_ptr<ObjectBundleData>& obd) {
  if (!asset) throw std::invalid_argument("BundlePool: a null asset");
  // CountHold looks for a registered set first, so it gets here just for an asset's first hold;
  // later holds raise the count instead.
  if (!AssetNodes().Insert(m_vAssetObjectBundleDataDic(), IdOf(asset), obd))
    throw std::invalid_argument("BundlePool: the asset '" + asset->Name() + "' is already registered");
}
void BundlePool::RemoveObjectBundleDataByAsset(const engine::ObjectPtr& asset) {
  AssetNodes().Erase(m_vAssetObjectBundleDataDic(), IdOf(asset));
}
bool BundlePool::FindGameObjBundleDataByAsset(const engine::ObjectPtr& asset) {
  return asset && m_vAssetObjectBundleDataDic().count(IdOf(asset)) > 0;
}
std::shared_ptr<ObjectBundleData> BundlePool::GetObjectBundleDataByAsset(const engine::ObjectPtr& asset) {
  auto it = m_vAssetObjectBundleDataDic().find(IdOf(asset));
  return it == m_vAssetObjectBundleDataDic().end() ? nullptr : it->second;
}

void BundlePool::ResetForTests() {
  m_vBundleDataDic().clear();
  m_vGameObjBundleDataDic().clear();
  m_vAssetObjectBundleDataDic().clear();
}

}  // namespace com::corvel::plugin::res::loader::bundle
