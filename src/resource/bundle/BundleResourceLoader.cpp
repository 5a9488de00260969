/*
 * Resolves a resource config to its bundles, loads the asset out of them and counts the holds on
 * it. A synchronous load goes through Internal_LoadResource, which has FillSet collect the bundles
 * into a set and CountHold register that set under the asset in BundlePool. Asynchronous opens
 * wait in m_vBundleAsyncDataDic; ForceAsyncEnd finishes them together when a synchronous load
 * needs one of them. The destroy methods find the set again through BundlePool and give the hold
 * back. Init has to run before LoadSceneAsync.
 */
#include "resource/bundle/BundleResourceLoader.h"

#include <algorithm>

#include "engine/scene/scene_loading.h"
#include "resource/ResourceManager.h"
#include "resource/ResourceUtils.h"
#include "resource/bundle/BundlePool.h"
#include "resource/bundle/SceneLoader.h"
#include "util/log/LogSystem.h"

namespace com::corvel::plugin::res::loader::bundle {

using com::Log::plugin::log::LogSystem;
constexpr std::string_view kTag = ResDefine::LOG_TAG;

BundleResourceLoader::BundleResourceLoader() {
  m_AsyncResourceDataList.reserve(kPriorityBatch + 2);
  m_Completing.reserve(kPriorityBatch + 2);
  m_GivenUpBundles.reserve(8);
}

BundleResourceLoader::~BundleResourceLoader() {
  // Another loader may have run Init since and taken over s_Instance; its pointer must survive
  // this destructor.
  if (s_Instance == this) s_Instance = nullptr;
}

void BundleResourceLoader::Init() {
  if (m_bInited) return;
  m_SceneLoader = std::make_unique<SceneLoader>(this);
  if (auto& opener = ResourceManager::m_AssetBundleLoader) opener->Init();
  auto cleanup = std::make_unique<CleanupTask>();
  cleanup->SetResourceLoader(this);
  m_CleanupTask = std::move(cleanup);
  // Indexing with a new key creates an empty pipe, so the three pipes -1, 0 and 1 exist before
  // anything is queued.
  for (int p : {-1, 0, 1}) {
    m_MultiPipeLoadResourceDic[p];
    m_MultiPipeGenerateIndexDic[p] = 0;
  }
  m_bInited = true;
  s_Instance = this;
}

void BundleResourceLoader::Release() {
  // Counters and pipes are emptied in place, so the keys made by Init remain. Init would not make
  // them again, because m_bInited stays set.
  for (auto& [p, key] : m_MultiPipeGenerateIndexDic) key = 0;
  for (auto& [p, pipe] : m_MultiPipeLoadResourceDic) pipe.clear();
  m_ResouceDic.clear();
  m_InstantiateSceneAsyncResourceList.clear();
  m_StopResourceSet.clear();
  m_LoadedResourceDataList.clear();
  // Must come before BundlePool::Release: ForceAsyncEnd adds its records to the pool, and in the
  // other order they would land in a pool just cleared.
  ForceAsyncEnd();
  ResourceData::ClearPool();
  if (m_CleanupTask) m_CleanupTask->Release();
  BundlePool::Release();
}

void BundleResourceLoader::Tick(uint32_t uDeltaTimeMS) {
  if (m_CleanupTask) m_CleanupTask->TickCleanup(uDeltaTimeMS);
  if (m_SceneLoader) m_SceneLoader->Tick();
  TickRemoveResource();
  TickResource();
}

void BundleResourceLoader::LoadSceneAsync(const ResConfigPtr& res, LoadSceneMode mode) {
  if (!m_SceneLoader) throw std::logic_error("BundleResourceLoader: Init has not been called");
  m_SceneLoader->LoadSceneAsync(res, mode);
}

void BundleResourceLoader::MemClean() {
  if (m_CleanupTask) m_CleanupTask->Cleanup();
}

void BundleResourceLoader::ForceMemClean() {
  // Settles the opens on the waiting list before the clean goes over the records. MemClean leaves
  // this out and goes through the cleanup task.
  ForceAsyncEnd();
  BundlePool::ClearUnuseAsset();
}

// ---- bundle resolution

std::shared_ptr<engine::BundleOpenRequest> BundleResourceLoader::LoadBundleAsync(const std::string& path) {
  auto& opener = ResourceManager::m_AssetBundleLoader;
  return opener ? opener->LoadBundleAsync(path) : nullptr;
}

std::shared_ptr<BundleData> BundleResourceLoader::FindAsync(const std::string& name) const {
  // The list keeps the order in which opens were started, so a name is found by walking it.
  for (const auto& [n, rec] : m_vBundleAsyncDataDic)
    if (n == name) return rec;
  return nullptr;
}

// Tries the cheapest source first: an open already waiting, a pooled record with its bundle, a
// pooled record whose open still runs, and then a new open. The result may not have its bundle
// yet.
std::shared_ptr<BundleData> BundleResourceLoader::LoadBundleAsync(const BundleResConfig& config, int index) {
  const std::string& name = config.BundleNameArray[static_cast<size_t>(index)];
  if (auto rec = FindAsync(name)) return rec;
  auto rec = BundlePool::GetBundleData(name);
  if (rec) {
    // The open has finished but nobody has taken its bundle over; IsDone is asked first so that
    // this path does not wait for a running one.
    if (!rec->HasBundle() && rec->BundleRequest && rec->BundleRequest->IsDone())
      rec->SetBundle(rec->BundleRequest->Bundle());
    if (rec->HasBundle()) {
      rec->BundleRequest.reset();
      return rec;
    }
    if (rec->RequestInFlight()) {
      // An open another loader started: the queue waits for it like for its own.
      m_vBundleAsyncDataDic.emplace_back(name, rec);
      return rec;
    }
  }
  auto request = LoadBundleAsync(name);
  if (!request) {
    LogSystem::ErrorT(kTag, "Failed to LoadBundleAsync: {0}", name);
    return nullptr;
  }
  // A pooled record without a bundle is reused, so sets already pointing at it get the new request
  // too. AddBundleData would not replace it anyway.
  if (!rec) {
    rec = ResourceUtils::InstantiateBundleData();
    BundlePool::AddBundleData(name, rec);
  }
  rec->BundleName = name;
  rec->BundleRequest = std::move(request);
  rec->ReloadCount = 0;
  m_vBundleAsyncDataDic.emplace_back(name, rec);
  return rec;
}

std::shared_ptr<BundleData> BundleResourceLoader::LoadBundle(const BundleResConfig& config, int index) {
  const std::string& name = config.BundleNameArray[static_cast<size_t>(index)];
  // Ends every waiting open, not just this one. The record is in the pool afterwards, where the
  // next lookup finds it.
  if (FindAsync(name)) ForceAsyncEnd();
  auto rec = BundlePool::GetBundleData(name);
  if (rec && rec->HasBundle()) return rec;
  if (rec && rec->BundleRequest && !rec->HasBundle()) {
    // An open still running elsewhere (the scene loader's) is finished rather than repeated.
    rec->SetBundle(rec->BundleRequest->Bundle());
    if (rec->HasBundle()) return rec;
  }
  auto& opener = ResourceManager::m_AssetBundleLoader;
  std::shared_ptr<engine::AssetBundle> bundle = opener ? opener->LoadBundle(name) : nullptr;
  if (!bundle) LogSystem::ErrorT(kTag, "Failed to AssetBundleLoader.LoadBundle: {0}", name);
  // A failed open still leaves a pooled record, so a non-null result does not mean an open bundle;
  // FillSet tests HasBundle for that.
  if (!rec) {
    rec = ResourceUtils::InstantiateBundleData();
    BundlePool::AddBundleData(name, rec);
  }
  rec->SetBundle(bundle);
  rec->BundleName = name;
  return rec;
}

namespace {
// Resolves the dependencies before the main bundle: for names {m, a, b} the indices run 1, 2, 0.
// The first unusable dependency ends the work, and the main bundle is then not tried. Callers
// choose what usable means: the synchronous one needs a bundle, the asynchronous one also accepts
// a request.
template <class Resolve, class Usable>
std::shared_ptr<BundleData> FillSet(const BundleResConfig& config, ObjectBundleData& rData, Resolve&& resolve,
                                    Usable&& usable) {
  // A cached set is filled again on each load; without this its dependencies would pile up.
  rData.ClearDepBundleData();
  const auto& names = config.BundleNameArray;
  if (names.empty()) return nullptr;
  for (size_t i = 1; i < names.size(); ++i) {
    auto dep = resolve(static_cast<int>(i));
    if (!dep || !usable(*dep)) {
      LogSystem::ErrorT(kTag, "资源加载失败1 ！！{0} ", names[i]);
      return nullptr;
    }
    rData.AddDepBundleData(names[i], std::move(dep));
  }
  rData.mainBundle = resolve(0);
  if (rData.mainBundle && usable(*rData.mainBundle)) return rData.mainBundle;
  LogSystem::ErrorT(kTag, "资源加载失败2 ！！{0} ", names[0]);
  return nullptr;
}
}  // namespace

std::shared_ptr<BundleData> BundleResourceLoader::LoadBundlesForObjectAsync(const BundleResConfig& config,
                                                                          ObjectBundleData& rData) {
  return FillSet(
      config, rData, [&](int i) { return LoadBundleAsync(config, i); },
      [](const BundleData& b) { return b.HasBundle() || b.HasRequest(); });
}

std::shared_ptr<BundleData> BundleResourceLoader::LoadBundlesForObject(const BundleResConfig& config,
                                                                     ObjectBundleData& rData) {
  return FillSet(
      config, rData, [&](int i) { return LoadBundle(config, i); }, [](const BundleData& b) { return b.HasBundle(); });
}

void BundleResourceLoader::DropSet(std::shared_ptr<ObjectBundleData>& set, const std::string& path) {
  if (!set) return;
  auto it = m_vKeyBundleDataDic.find(path);
  // The path may point to a different set by now, which must stay. The entry goes before use_count
  // is read, since the map's own reference would keep the count above 1.
  if (it != m_vKeyBundleDataDic.end() && it->second == set) m_vKeyBundleDataDic.erase(it);
  // A set still registered for a handed-out asset, or carried by another request, stays as it is.
  if (set.use_count() == 1) ResourceUtils::DeleteObjectBundleData(set);
  set.reset();
}

void BundleResourceLoader::CountHold(const engine::ObjectPtr& asset, const std::shared_ptr<ObjectBundleData>& set) {
  // An asset has one registered set, and further holds count on that one even if the caller brings
  // another. Two loads of one asset thus make one registration and raise its count by two.
  if (auto registered = BundlePool::GetObjectBundleDataByAsset(asset)) {
    registered->IncrRef();
  } else {
    set->IncrRef();
    BundlePool::AddObjectBundleDataByAsset(asset, set);
  }
}

engine::ObjectPtr BundleResourceLoader::Internal_LoadResource(const ResConfigPtr& rc) {
  auto config = RequireConfig<BundleResConfig>(rc);
  const std::string path = config->AssetPath;
  std::shared_ptr<ObjectBundleData> set;
  if (auto it = m_vKeyBundleDataDic.find(path); it != m_vKeyBundleDataDic.end()) {
    set = it->second;
    // Even a cached set has its bundles resolved again, which reopens those that are no longer
    // open.
    if (!LoadBundlesForObject(*config, *set)) {
      DropSet(set, path);
      return nullptr;
    }
  } else {
    set = ResourceUtils::NewObjectBundleData();
    set->Key = path;
    if (!LoadBundlesForObject(*config, *set)) {
      ResourceUtils::DeleteObjectBundleData(set);
      return nullptr;
    }
    // Stored once the bundles are resolved, so a failed load leaves no entry for its path.
    m_vKeyBundleDataDic.emplace(path, set);
  }
  engine::ObjectPtr asset = set->Load(path, config->LoadType);
  if (!asset) {
    DropSet(set, path);
    return nullptr;
  }
  // Each asset returned carries one hold, to be given back by one DestroyResource.
  CountHold(asset, set);
  return asset;
}

engine::ObjectPtr BundleResourceLoader::LoadResource(const ResConfigPtr& rc) { return Internal_LoadResource(rc); }

engine::SceneObjectPtr BundleResourceLoader::InstantiateGameObject(const ResConfigPtr& rc, bool isActive) {
  engine::ObjectPtr asset = Internal_LoadResource(rc);
  if (!asset) return nullptr;
  // Taken from the pool rather than by path, because CountHold may have counted on a set
  // registered earlier.
  auto set = BundlePool::GetObjectBundleDataByAsset(asset);
  engine::SceneObjectPtr clone;
  try {
    clone = engine::InstantiateObject(asset);
  } catch (...) {
    // Without a clone nobody would give back the hold taken by the load, so it is released here
    // before the exception goes on. On success the hold passes to the clone and DestoryGameObject
    // returns it.
    DestroyResource(asset);
    throw;
  }
  if (!clone) {
    DestroyResource(asset);
    return nullptr;
  }
  clone->SetActive(isActive);
  if (set->mainBundle) set->mainBundle->IncrRefGameObject(clone, asset);
  BundlePool::AddObjectBundleDataGameObj(clone, set);
  // Points the path at the set that carries the count, so later loads of it share that set.
  m_vKeyBundleDataDic[rc->AssetPath] = set;
  return clone;
}

void BundleResourceLoader::DestroyResource(const engine::ObjectPtr& obj) {
  if (!obj) return;
  auto set = BundlePool::GetObjectBundleDataByAsset(obj);
  if (!set) return;
  // Read before DecrRef lowers it: at 1 this is the last hold and the registration goes, at 2 it
  // stays and the count drops to 1. The local set keeps the object alive after the removal.
  if (set->RefCount == 1) BundlePool::RemoveObjectBundleDataByAsset(obj);
  if (set->mainBundle) set->mainBundle->DestroyResource(obj);
  set->DecrRef();
}

void BundleResourceLoader::DestoryGameObject(const engine::ObjectPtr& obj) {
  if (!obj) return;
  auto set = BundlePool::GetObjectBundleDataByGameObj(obj);
  if (!set) return;
  // A clone is registered once, so its entry goes whatever the count, which may include other
  // holds on the set.
  BundlePool::RemoveObjectBundleDataByGameObj(obj);
  if (set->mainBundle) set->mainBundle->DestroyGameObject(obj);
  set->DecrRef();
}

void BundleResourceLoader::ForceAsyncEnd() {
  LogSystem::WarnT(kTag, "ForceAsyncEnd,m_vBundleAsyncDataDic.Count = {0}", m_vBundleAsyncDataDic.size());
  if (m_vBundleAsyncDataDic.empty()) return;
  // The list is moved out and emptied before the loop, so FindAsync no longer reports these opens
  // and later additions do not disturb the iteration.
  auto inFlight = std::move(m_vBundleAsyncDataDic);
  m_vBundleAsyncDataDic.clear();
  for (auto& [name, rec] : inFlight) {
    if (rec->BundleRequest && !rec->HasBundle()) rec->SetBundle(rec->BundleRequest->Bundle());
    if (!rec->HasBundle()) LogSystem::ErrorT(kTag, "ForceAsyncEnd, but rBData.Bundle = null ,BundleName:{0}", name);
    // Does nothing for a name still pooled, and puts back a record that was removed while its open
    // ran.
    BundlePool::AddBundleData(name, rec);
  }
  internalLoadResourceAsyncData();
}

}  // namespace com::corvel::plugin::res::loader::bundle
