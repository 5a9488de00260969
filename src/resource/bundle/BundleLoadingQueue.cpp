// The queued side of the bundle loader: pipes, batches, cloning and budgeted delivery.
#include <algorithm>
#include <stdexcept>

#include "engine/scene/scene_loading.h"
#include "resource/ResourceUtils.h"
#include "resource/bundle/BundlePool.h"
#include "resource/bundle/BundleResourceLoader.h"
#include "util/log/LogSystem.h"

namespace com::corvel::plugin::res::loader::bundle {

using com::Log::plugin::log::LogSystem;
constexpr std::string_view kTag = ResDefine::LOG_TAG;

// Priorities outside -1 to 1, or without a pipe, fall back to the Async pipe. So 2, the Max value,
// lands in Async rather than in a faster pipe.
ResourcePriority BundleResourceLoader::GetResourcePriority(int priority) const {
  if (priority < -1 || priority > 1 || !m_MultiPipeLoadResourceDic.count(priority)) return ResourcePriority_Async;
  return static_cast<ResourcePriority>(priority);
}

// Returns 0 when the priority has no counter, which Queue reports as -1. Otherwise the counter is
// raised first and the new value is the key.
uint64_t BundleResourceLoader::GenerateIndex(ResourcePriority priority) {
  auto it = m_MultiPipeGenerateIndexDic.find(priority);
  if (it == m_MultiPipeGenerateIndexDic.end()) return 0;
  return ++it->second;
}

// Common path of the four async calls; exactly one of single and array is non-null. The key orders
// a request within its pipe, while the returned index identifies it to callbacks and StopLoading.
int BundleResourceLoader::Queue(const ResConfigPtr* single, const ResConfigArray* array, bool isInstantiate,
                                bool isActive, int priority) {
  ResourcePriority pipe = GetResourcePriority(priority);
  uint64_t key = GenerateIndex(pipe);
  if (key == 0) return -1;
  std::shared_ptr<BundleResConfig> config;
  std::vector<std::shared_ptr<BundleResConfig>> configs;
  // All configs are checked before an index is drawn or a record made. A null or wrong-class
  // element throws here and leaves nothing half queued.
  if (array) {
    configs.reserve(array->size());
    for (const auto& rc : *array) configs.push_back(RequireConfig<BundleResConfig>(rc));
  } else {
    config = RequireConfig<BundleResConfig>(*single);
  }
  int index = ResourceUtils::GetCounter();
  auto rec = ResourceData::InstantiateResourceData();
  m_ResouceDic[index] = rec;
  if (array) {
    // Sized now because loading fills the slots by position, so results keep the order of the
    // configs.
    rec->assetArray.assign(configs.size(), nullptr);
    rec->configArray = std::move(configs);
  } else {
    rec->config = std::move(config);
  }
  rec->isInstantiate = isInstantiate;
  rec->isActive = isActive;
  rec->index = index;
  // LoadingQueueReplace may have put a request on a key the counter has not reached. If one was
  // moved to 5 while the counter stood at 4, the next key 5 is taken and 6 is used.
  auto& p = m_MultiPipeLoadResourceDic[pipe];
  while (p.count(key)) key = GenerateIndex(pipe);
  p.emplace(key, std::move(rec));
  return index;
}

int BundleResourceLoader::LoadResourceAsync(const ResConfigPtr& rc, int priority) {
  return Queue(&rc, nullptr, false, false, priority);
}
int BundleResourceLoader::InstantiateGameObjectAsync(const ResConfigPtr& rc, bool isActive, int priority) {
  return Queue(&rc, nullptr, true, isActive, priority);
}
int BundleResourceLoader::LoadResourceAsync(const ResConfigArray& rcArray, int priority) {
  return Queue(nullptr, &rcArray, false, false, priority);
}
int BundleResourceLoader::InstantiateGameObjectAsync(const ResConfigArray& rcArray, bool isActive, int priority) {
  return Queue(nullptr, &rcArray, true, isActive, priority);
}

// Only notes the wish; TickRemoveResource does the work. Lists being walked at the moment, for
// example during a callback, are therefore not changed. Unknown indices are ignored.
void BundleResourceLoader::StopLoading(int index) {
  if (m_ResouceDic.count(index)) m_StopResourceSet.insert(index);
}

// Returns false when srcIndex holds no request, and true without a change when both keys are
// equal.
bool BundleResourceLoader::LoadingQueueReplace(int priority, uint64_t srcIndex, uint64_t destIndex) {
  auto pit = m_MultiPipeLoadResourceDic.find(GetResourcePriority(priority));
  if (pit == m_MultiPipeLoadResourceDic.end()) return false;
  auto& pipe = pit->second;
  auto it = pipe.find(srcIndex);
  if (it == pipe.end()) return false;
  if (srcIndex == destIndex) return true;
  // Checked before anything moves, so a refused move loses no request.
  if (pipe.count(destIndex)) throw std::invalid_argument("LoadingQueueReplace: key " + std::to_string(destIndex) + " is taken");
  auto rec = std::move(it->second);
  pipe.erase(it);
  pipe.emplace(destIndex, std::move(rec));
  return true;
}

void BundleResourceLoader::Recycle(std::shared_ptr<ResourceData>& rec) {
  ResourceData::RecycleResourceData(std::move(rec));
  rec.reset();
}

// ---- stop step

void BundleResourceLoader::ReleaseWaiting(ResourceData& rec) {
  // A stopped request gives back what it holds: the clone (and with it the hold) or the asset's hold.
  if (rec.isInstantiate) {
    if (rec.gameObject) DestoryGameObject(rec.gameObject);
    for (auto& o : rec.gameObjectArray) DestoryGameObject(o);
  } else {
    if (rec.gameObject) DestroyResource(rec.gameObject);
    for (auto& o : rec.gameObjectArray) DestroyResource(o);
  }
}

void BundleResourceLoader::TickRemoveResource() {
  if (m_StopResourceSet.empty()) return;
  // Taken out first, because releasing objects below could call StopLoading again; such stops then
  // wait for the next round.
  auto stops = std::move(m_StopResourceSet);
  m_StopResourceSet.clear();
  for (int index : stops) {
    auto match = [index](const std::shared_ptr<ResourceData>& r) { return r && r->index == index; };
    // The three places are searched from the most finished stage back to the least, since each
    // stage holds something different to give back.
    auto& waiting = m_LoadedResourceDataList;
    auto w = std::find_if(waiting.rbegin(), waiting.rend(), match);
    if (w != waiting.rend()) {
      auto rec = *w;
      // base() of a reverse iterator points one element further on, so the iterator is advanced
      // first. With one element, rbegin().base() is end(), and after the advance it is that
      // element.
      waiting.erase(std::next(w).base());
      ReleaseWaiting(*rec);
      Recycle(rec);
      continue;
    }
    auto& cloning = m_InstantiateSceneAsyncResourceList;
    auto c = std::find_if(cloning.begin(), cloning.end(), match);
    if (c != cloning.end()) {
      auto rec = *c;
      cloning.erase(c);
      // Assets are loaded here but not yet cloned, so the holds on the assets go back and there is
      // no clone to destroy.
      if (rec->asset) DestroyResource(rec->asset);
      for (auto& a : rec->assetArray) DestroyResource(a);
      Recycle(rec);
      continue;
    }
    bool found = false;
    for (int p : {-1, 0, 1}) {
      auto pit = m_MultiPipeLoadResourceDic.find(p);
      if (pit == m_MultiPipeLoadResourceDic.end()) continue;
      auto& pipe = pit->second;
      auto q = std::find_if(pipe.begin(), pipe.end(), [&](const auto& e) { return match(e.second); });
      if (q == pipe.end()) continue;
      // A request still in a pipe has started nothing, so removing and recycling the record is
      // enough.
      auto rec = std::move(q->second);
      pipe.erase(q);
      Recycle(rec);
      found = true;
      break;
    }
    if (!found) LogSystem::WarnT(kTag, "RemoveResource {0} Not Find!!", index);
  }
}

// ---- completion and batch start

void BundleResourceLoader::TickResource() {
  // Completion comes first because its result decides whether a new batch may start. A request
  // whose bundles are ready can pass through loading, cloning and delivery in one tick, while a
  // batch started below is completed in a later one.
  bool asyncDone = internal_TickLoadResourceAsyncDone();
  TickPriorityLoadResource(asyncDone);
  TickLoadResource(asyncDone);
  TickInstantiateResource();
  TickLoadedResource();
}

// Returns true when another open was tried and the caller should wait, false when the limit is
// reached. In that case the entry is erased, so the caller must not advance its position.
bool BundleResourceLoader::RetryOpen(size_t entry) {
  auto rec = m_vBundleAsyncDataDic[entry].second;
  if (rec->ReloadCount >= kMaxBundleReloads) {
    LogSystem::ErrorT(kTag, "Bundle {0} gave no bundle after {1} reopens; the requests that need it are dropped",
                      rec->BundleName, rec->ReloadCount);
    // Remembered until internalLoadResourceAsyncData has dropped the requests that use this
    // bundle.
    m_GivenUpBundles.push_back(rec.get());
    m_vBundleAsyncDataDic.erase(m_vBundleAsyncDataDic.begin() + static_cast<std::ptrdiff_t>(entry));
    return false;
  }
  rec->ReloadAsync();
  return true;
}

// Returns true when no bundle is pending and the finished batch has been processed, so a new one
// may start. One bundle still opening holds back the whole batch.
bool BundleResourceLoader::internal_TickLoadResourceAsyncDone() {
  if (!m_vBundleAsyncDataDic.empty()) {
    // First pass: only wait or retry, publish nothing. An entry with neither a request nor a
    // bundle had an open that never started, so it is tried again.
    for (size_t i = 0; i < m_vBundleAsyncDataDic.size();) {
      auto& rec = *m_vBundleAsyncDataDic[i].second;
      if (!rec.HasRequest() && !rec.HasBundle()) {
        if (RetryOpen(i)) return false;
        continue;  // given up: the entry is gone
      }
      if (!rec.HasBundle() && rec.RequestInFlight()) return false;
      ++i;
    }
    // Second pass: no open is in flight any more, so each result is collected and published. If a
    // reopen is needed, the entries already published are gone from the list and the next tick
    // continues with the rest.
    while (!m_vBundleAsyncDataDic.empty()) {
      auto& [name, rec] = m_vBundleAsyncDataDic.front();
      // A finished request may still carry no bundle; the check after this one catches that.
      if (!rec->HasBundle() && rec->BundleRequest) rec->SetBundle(rec->BundleRequest->Bundle());
      if (!rec->HasBundle()) {
        LogSystem::ErrorT(kTag, "Error!!6!! key{0}", name);
        if (RetryOpen(0)) return false;
        continue;
      }
      // Must come before the erase, because name and rec refer into the front entry.
      BundlePool::AddBundleData(name, rec);
      m_vBundleAsyncDataDic.erase(m_vBundleAsyncDataDic.begin());
    }
  }
  internalLoadResourceAsyncData();
  return true;
}

// Turns each request of the finished batch into loaded assets and sends it on to cloning or
// delivery. A request that fails is recycled here and goes no further.
void BundleResourceLoader::internalLoadResourceAsyncData() {
  m_Completing.swap(m_AsyncResourceDataList);  // re-entrant safe, and both keep their room
  for (auto& rec : m_Completing) {
    // Matches the IncrRef made when the batch was started.
    rec->DecrRef();
    if (!m_GivenUpBundles.empty()) {
      // A request is dropped if one of its sets uses a bundle that was given up, even if its other
      // bundles did open.
      auto uses = [&](const std::shared_ptr<ObjectBundleData>& s) {
        return s && std::any_of(m_GivenUpBundles.begin(), m_GivenUpBundles.end(), [&](auto* b) { return s->Uses(b); });
      };
      bool hit = uses(rec->obData) || std::any_of(rec->obDataArray.begin(), rec->obDataArray.end(), uses);
      if (hit) {
        LogSystem::ErrorT(kTag, "Load Resource Failed!! a bundle could not be opened, index = {0}", rec->index);
        Recycle(rec);
        continue;
      }
    }
    if (rec->config) {
      engine::ObjectPtr asset = rec->obData->Load(rec->config->AssetPath, rec->config->LoadType);
      if (!asset) {
        DropSet(rec->obData, rec->config->AssetPath);
        Recycle(rec);
        continue;
      }
      // Runs only after a successful load, so a failed one has no hold to return.
      CountHold(asset, rec->obData);
      rec->asset = std::move(asset);
    } else {
      // An array succeeds or fails as a whole. If element 2 cannot be loaded, elements 0 and 1
      // give back their holds and the request is dropped.
      bool failed = false;
      for (size_t i = 0; i < rec->configArray.size(); ++i) {
        const auto& cfg = rec->configArray[i];
        engine::ObjectPtr asset = rec->obDataArray[i]->Load(cfg->AssetPath, cfg->LoadType);
        if (!asset) {
          DropSet(rec->obDataArray[i], cfg->AssetPath);
          // The elements loaded before this one give their holds back.
          for (size_t j = 0; j < i; ++j) DestroyResource(rec->assetArray[j]);
          failed = true;
          break;
        }
        CountHold(asset, rec->obDataArray[i]);
        rec->assetArray[i] = std::move(asset);
      }
      if (failed) {
        Recycle(rec);
        continue;
      }
    }
    // Clone requests need one more step. For plain loads the asset itself is the result, so it is
    // copied to the fields that Deliver reads.
    if (rec->isInstantiate) {
      m_InstantiateSceneAsyncResourceList.push_back(std::move(rec));
    } else {
      rec->gameObject = rec->asset;
      rec->gameObjectArray = rec->assetArray;
      m_LoadedResourceDataList.push_back(std::move(rec));
    }
  }
  m_Completing.clear();
  // Cleared only after the whole batch, since several requests may depend on the same failed
  // bundle.
  m_GivenUpBundles.clear();
}

void BundleResourceLoader::TickPriorityLoadResource(bool asyncDone) {
  // The batch size goes in less one, because the loop in internal_TickLoadResourceAsync adds it
  // back.
  if (asyncDone && !m_MultiPipeLoadResourceDic[ResourcePriority_Self].empty())
    internal_TickLoadResourceAsync(ResourcePriority_Self, kPriorityBatch - 1);
}

// The Async pipe gets a turn only when the Def pipe is empty. If the Self pipe has just started a
// batch, the call below returns without doing anything.
void BundleResourceLoader::TickLoadResource(bool asyncDone) {
  if (!asyncDone) return;
  if (!m_MultiPipeLoadResourceDic[ResourcePriority_Def].empty())
    internal_TickLoadResourceAsync(ResourcePriority_Def, kDefaultBatch - 1);
  else if (!m_MultiPipeLoadResourceDic[ResourcePriority_Async].empty())
    internal_TickLoadResourceAsync(ResourcePriority_Async, kDefaultBatch - 1);
}

// Starts up to count + 1 requests from the front of a pipe: a count of 3 gives at most 4. A
// request that cannot start is recycled and ends the batch early; those behind it wait for a later
// tick.
void BundleResourceLoader::internal_TickLoadResourceAsync(ResourcePriority pipeId, int count) {
  // Only one batch is in flight at a time, because completion handles the pending bundles and this
  // list together.
  if (!m_AsyncResourceDataList.empty()) return;
  auto& pipe = m_MultiPipeLoadResourceDic[pipeId];
  for (int n = 0; n < count + 1 && !pipe.empty(); ++n) {
    auto first = pipe.begin();
    // A copy of the pointer, so the record survives the erase from the pipe.
    auto rec = first->second;
    if (rec->config) {
      if (!Internal_LoadResourceAsync(rec->config, rec->obData)) {
        LogSystem::ErrorT(kTag, "4Load Resource Failed!! resPath = {0}", rec->config->AssetPath);
        pipe.erase(first);
        Recycle(rec);
        return;
      }
    } else {
      rec->obDataArray.assign(rec->configArray.size(), nullptr);
      for (size_t i = 0; i < rec->configArray.size(); ++i) {
        if (!Internal_LoadResourceAsync(rec->configArray[i], rec->obDataArray[i])) {
          LogSystem::ErrorT(kTag, "3Load Resource Failed!! resPath = {0}", rec->configArray[i]->AssetPath);
          pipe.erase(first);
          Recycle(rec);
          return;
        }
      }
    }
    pipe.erase(first);
    // Held while the batch is in flight; internalLoadResourceAsyncData takes it back.
    rec->IncrRef();
    m_AsyncResourceDataList.push_back(std::move(rec));
  }
}

// Requests for the same path share one bundle set through m_vKeyBundleDataDic. On success rData is
// the set to load from, and on failure the request must not proceed.
bool BundleResourceLoader::Internal_LoadResourceAsync(const std::shared_ptr<BundleResConfig>& rc,
                                                      std::shared_ptr<ObjectBundleData>& rData) {
  const std::string& path = rc->AssetPath;
  if (auto it = m_vKeyBundleDataDic.find(path); it != m_vKeyBundleDataDic.end()) {
    rData = it->second;
    if (!LoadBundlesForObjectAsync(*rc, *rData)) {
      DropSet(rData, path);
      return false;
    }
    return true;
  }
  // A new set enters the table only after its opens have started. On failure it goes straight back
  // to the pool, so no later request can find it.
  rData = ResourceUtils::NewObjectBundleData();
  rData->Key = path;
  if (!LoadBundlesForObjectAsync(*rc, *rData)) {
    ResourceUtils::DeleteObjectBundleData(rData);
    return false;
  }
  m_vKeyBundleDataDic.emplace(path, rData);
  return true;
}

// ---- cloning and delivery

void BundleResourceLoader::TickInstantiateResource() {
  if (m_InstantiateSceneAsyncResourceList.empty()) return;
  // Makes one clone and ties it to its asset, so that destroying the clone later gives back the
  // hold. It returns null when there is no asset, no clone or no set.
  auto clone = [this](ResourceData& rec, const engine::ObjectPtr& asset) -> engine::ObjectPtr {
    if (!asset) return nullptr;
    auto set = BundlePool::GetObjectBundleDataByAsset(asset);
    engine::SceneObjectPtr go;
    // A throwing instantiate is logged and then handled like a null clone, so the other requests
    // in the list still get their turn.
    try {
      go = engine::InstantiateObject(asset);
    } catch (const std::exception& e) {
      LogSystem::ErrorT(kTag, std::string(e.what()) + " ");
    }
    if (!go || !set) {
      // Not a scene-object template: the load's hold goes back and nothing is cloned.
      DestroyResource(asset);
      return nullptr;
    }
    go->SetActive(rec.isActive);
    // Lets BundleData release the asset together with its last clone.
    if (set->mainBundle) set->mainBundle->IncrRefGameObject(go, asset);
    BundlePool::AddObjectBundleDataGameObj(go, set);
    return go;
  };
  for (size_t i = 0; i < m_InstantiateSceneAsyncResourceList.size(); ++i) {
    auto rec = m_InstantiateSceneAsyncResourceList[i];
    if (rec->config) {
      rec->gameObject = clone(*rec, rec->asset);
      // Marks a failed single clone. Without the flag, Deliver would take the null object for an
      // array request and call the array callback.
      rec->deliverNull = !rec->gameObject;
    } else {
      // A failed element stays null at its position, so the caller can match clones to configs by
      // index.
      rec->gameObjectArray.assign(rec->assetArray.size(), nullptr);
      for (size_t k = 0; k < rec->assetArray.size(); ++k) rec->gameObjectArray[k] = clone(*rec, rec->assetArray[k]);
    }
    m_LoadedResourceDataList.push_back(std::move(rec));
  }
  m_InstantiateSceneAsyncResourceList.clear();
}

// Picks the callback by what the record holds: null for a failed clone, the object when it is
// live, and the array otherwise.
void BundleResourceLoader::Deliver(ResourceData& rec) {
  if (rec.deliverNull) {
    if (ResourceCallBack) ResourceCallBack(rec.index, nullptr);
    return;
  }
  // Array requests leave gameObject unset, so they fail this test and go on to the array callback.
  if (IsLive(rec.gameObject)) {
    if (ResourceCallBack) ResourceCallBack(rec.index, rec.gameObject);
    return;
  }
  // Clones destroyed before delivery (a scene change) give back their holds here.
  if (rec.isInstantiate) {
    if (rec.gameObject) DestoryGameObject(rec.gameObject);
    for (auto& o : rec.gameObjectArray)
      if (o && o->IsDestroyed()) DestoryGameObject(o);
  }
  if (ResourceArrayCallBack) ResourceArrayCallBack(rec.index, rec.gameObjectArray);
}

// Hands results to callbacks from the back of the list until the time budget is used up; the rest
// stays for the next tick. Going backwards keeps the remaining positions valid when the current
// entry is erased.
void BundleResourceLoader::TickLoadedResource() {
  auto& list = m_LoadedResourceDataList;
  if (list.empty()) return;
  if (list.size() >= 30) LogSystem::InfoT(kTag, "回调队列长度:{0}", list.size());
  ResourceAsyncTime = ResourceUtils::RealTime();
  for (size_t i = list.size(); i-- > 0;) {
    // Checked between callbacks only, so one long callback can overrun the budget but is not
    // interrupted.
    if (ResourceUtils::RealTime() - ResourceAsyncTime >= kCallbackBudget) break;
    // Example: entry 4 of 5 is delivered and its callback shrinks the list to 2. The next i is 3,
    // so i is set to 2 and the loop step makes it 1, the last entry left.
    if (i >= list.size()) {  // a callback released the loader
      if (list.empty()) break;
      i = list.size();
      continue;
    }
    // Holds the record during the callback, even if the list is cleared meanwhile.
    auto rec = list[i];
    // An exception from a callback is logged and the entry is still removed below, so a failing
    // callback is not called again next tick.
    try {
      Deliver(*rec);
    } catch (const std::exception& e) {
      LogSystem::ErrorT(kTag, std::string(e.what()) + " ");
    } catch (...) {
      LogSystem::ErrorT(kTag, "unknown error ");
    }
    // The callback may have changed the list, so the position is trusted only if it still holds
    // this record. Otherwise the record is searched for, and if it is gone nothing is erased.
    if (i < list.size() && list[i] == rec) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (auto it = std::find(list.begin(), list.end(), rec); it != list.end()) {
      list.erase(it);
    }
    Recycle(rec);
  }
}

}  // namespace com::corvel::plugin::res::loader::bundle
