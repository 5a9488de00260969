/*
 * Serves resource requests straight from a loose-asset source, with no bundles or reference
 * counts. An asynchronous request becomes a ResourceData record that moves from a waiting pipe to
 * the loading list, then, if it asks for a clone, through the instantiate list, and ends in the
 * loaded list, where its callback fires. Tick drives every stage, and one call can carry a record
 * through all of them. Scene loading is a separate state machine stepped by the same Tick. Init
 * must run before anything is queued, because it creates the pipes and key counters.
 */
#include "resource/editor/EditorResourceLoader.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/scene/scene_loading.h"
#include "resource/ResourceUtils.h"
#include "util/format.h"
#include "util/log/LogSystem.h"

namespace com::corvel::plugin::res::loader::editor {

using com::Log::plugin::log::LogSystem;
constexpr std::string_view kTag = ResDefine::LOG_TAG;

// Returns the record to its blank state for reuse. Each flag matters: a leftover remove would make
// TickLoad discard the next request that gets this record. Clearing Valid marks it as spare until
// Queue calls Valided again.
ResourceData& ResourceData::Release() {
  resObject.reset();
  resObjectArray.clear();
  remove = false;
  config.reset();
  configArray.clear();
  isInstantiate = false;
  isActive = false;
  index = -1;
  Valid = false;
  return *this;
}

EditorResourceLoader::EditorResourceLoader(std::shared_ptr<ILooseAssetSource> source) : m_Source(std::move(source)) {
  isEditor = engine::Platform::IsEditor();
  dataPath = engine::Platform::Current().dataPath;
}

// The scene listener captures this, so it has to be detached before the loader goes away.
EditorResourceLoader::~EditorResourceLoader() { Unsubscribe(); }

// Creates the entries for priorities -1, 0 and 1. GenerateIndex and LoadingQueueReplace look pipes
// up with find and throw for a missing one, so a priority of 2 is refused, as is any request made
// before Init.
void EditorResourceLoader::Init() {
  for (int p : {-1, 0, 1}) {
    m_MultiPipeLoadResourceDic[p];
    m_MultiPipeLoadingResourceDic[p];
    m_MultiPipeInstantiateResourceDic[p];
    m_MultiPipeGenerateIndexDic[p] = 0;
  }
  m_bInited = true;
}

// Drops pending requests without calling back. The pipe maps keep their keys and only their
// contents go, so requests can be queued again without another Init. A scene load in progress is
// not touched.
void EditorResourceLoader::Release() {
  for (auto& [p, k] : m_MultiPipeGenerateIndexDic) k = 0;
  for (auto& [p, pipe] : m_MultiPipeLoadResourceDic) pipe.clear();
  for (auto& [p, l] : m_MultiPipeLoadingResourceDic) l.clear();
  m_ResouceDic.clear();
  for (auto& [p, l] : m_MultiPipeInstantiateResourceDic) l.clear();
  m_StopResourceSet.clear();
  m_LoadedResourceDataList.clear();
  m_RecycleResourceDataQueue.clear();
}

// Increments before returning, so the first key in a pipe is 1 and key 0 is never handed out here.
uint64_t EditorResourceLoader::GenerateIndex(int priority) {
  auto it = m_MultiPipeGenerateIndexDic.find(priority);
  if (it == m_MultiPipeGenerateIndexDic.end())
    throw std::out_of_range(util::Format("{0}资源加载优先级错误！！！", priority));
  return ++it->second;
}

// Loads synchronously. A config with no LoadType asks for the base Object type; a null config or a
// loader without a source gives null.
engine::ObjectPtr EditorResourceLoader::LoadResource(const ResConfigPtr& rc) {
  if (!rc || !m_Source) return nullptr;
  return m_Source->Load(rc->AssetPath, rc->LoadType ? *rc->LoadType : engine::AssetType::Object());
}

// Loads and clones in the same call. An exception thrown by the cloning reaches the caller,
// whereas TickInstantiate logs it and goes on.
engine::SceneObjectPtr EditorResourceLoader::InstantiateGameObject(const ResConfigPtr& rc, bool isActive) {
  auto asset = LoadResource(rc);
  auto clone = engine::InstantiateObject(asset);
  if (clone) clone->SetActive(isActive);
  return clone;
}

// Destroys scene objects only. Other assets are left alone, since the source may have given the
// same object to other holders.
void EditorResourceLoader::DestroyResource(const engine::ObjectPtr& obj) {
  if (auto* so = dynamic_cast<engine::SceneObject*>(obj.get())) engine::Destroy(so);
}

void EditorResourceLoader::DestoryGameObject(const engine::ObjectPtr& obj) { DestroyResource(obj); }

// Common path of the four async calls; exactly one of single and array is non-null. Returns the
// request index used by StopLoading and the callbacks, which is a different number from the key
// that orders the record within its pipe.
int EditorResourceLoader::Queue(const ResConfigPtr* single, const ResConfigArray* array, bool isInstantiate,
                                bool isActive, int priority) {
  int index = ResourceUtils::GetCounter();
  std::shared_ptr<ResourceData> rec;
  if (!m_RecycleResourceDataQueue.empty()) {
    rec = m_RecycleResourceDataQueue.pop_front();
  } else {
    rec = std::make_shared<ResourceData>();
  }
  // A recycled record arrives with Valid false, and RecycleResourceData would refuse to take it
  // back if it were not set here.
  rec->Valided();
  m_ResouceDic[index] = rec;
  if (array) {
    for (const auto& rc : *array) rec->configArray.push_back(RequireConfig<EditorResConfig>(rc));
    // Sized up front because LoadRecord writes results by position, keeping each object at the
    // slot of its config.
    rec->resObjectArray.assign(array->size(), nullptr);
  } else {
    rec->config = std::dynamic_pointer_cast<EditorResConfig>(*single);
    if (!rec->config && *single) {  // any config names a path for loose assets
      rec->config = std::make_shared<EditorResConfig>();
      rec->config->AssetPath = (*single)->AssetPath;
      rec->config->LoadType = (*single)->LoadType;
    }
  }
  rec->isInstantiate = isInstantiate;
  rec->isActive = isActive;
  rec->index = index;
  int pipe = GetResourcePriority(priority);
  uint64_t key = GenerateIndex(pipe);
  auto& p = m_MultiPipeLoadResourceDic[pipe];
  while (p.count(key)) key = GenerateIndex(pipe);
  p.emplace(key, std::move(rec));
  return index;
}

int EditorResourceLoader::LoadResourceAsync(const ResConfigPtr& rc, int priority) {
  return Queue(&rc, nullptr, false, false, priority);
}
int EditorResourceLoader::InstantiateGameObjectAsync(const ResConfigPtr& rc, bool isActive, int priority) {
  return Queue(&rc, nullptr, true, isActive, priority);
}
int EditorResourceLoader::LoadResourceAsync(const ResConfigArray& rcArray, int priority) {
  return Queue(nullptr, &rcArray, false, false, priority);
}
int EditorResourceLoader::InstantiateGameObjectAsync(const ResConfigArray& rcArray, bool isActive, int priority) {
  return Queue(nullptr, &rcArray, true, isActive, priority);
}

// Only notes the wish; TickStop acts on it at the next Tick. An index that is unknown or already
// recycled is ignored.
void EditorResourceLoader::StopLoading(int index) {
  if (m_ResouceDic.count(index)) m_StopResourceSet.insert(index);
}

// Moves a waiting record to another key in its pipe. TickLoad takes the smallest key first, so
// moving key 7 to 0 puts that request ahead of those with keys from the counter. Both arguments
// are pipe keys, not request indexes. Returns false if nothing waits at srcIndex, for instance
// because it has already been loaded.
bool EditorResourceLoader::LoadingQueueReplace(int priority, uint64_t srcIndex, uint64_t destIndex) {
  int pipeId = priority == -1 ? 0 : priority;
  auto pit = m_MultiPipeLoadResourceDic.find(pipeId);
  if (pit == m_MultiPipeLoadResourceDic.end())
    throw std::out_of_range(util::Format("{0}资源加载优先级错误！！！", priority));
  auto& pipe = pit->second;
  auto it = pipe.find(srcIndex);
  if (it == pipe.end()) return false;
  // Must come before the check for a taken key, since here the record itself occupies destIndex.
  if (srcIndex == destIndex) return true;
  if (pipe.count(destIndex)) throw std::invalid_argument("LoadingQueueReplace: key " + std::to_string(destIndex) + " is taken");
  auto rec = std::move(it->second);
  pipe.erase(it);
  pipe.emplace(destIndex, std::move(rec));
  return true;
}

// Ends a request: forgets its index, optionally destroys its scene objects, then blanks the record
// and stores it for Queue. Pass bDestroy true when the result was never delivered, and false once
// a callback has received it.
void EditorResourceLoader::RecycleResourceData(std::shared_ptr<ResourceData> rData, bool bDestroy) {
  if (!rData) return;
  if (rData->index >= 0) m_ResouceDic.erase(rData->index);
  if (bDestroy) {
    // Scene objects are destroyed; assets are only let go (they may be shared with other holders).
    auto drop = [](const engine::ObjectPtr& o) {
      if (auto* so = dynamic_cast<engine::SceneObject*>(o.get())) engine::Destroy(so);
    };
    drop(rData->resObject);
    for (auto& o : rData->resObjectArray) drop(o);
  }
  // Keeps a record from entering the spare queue twice, which would let two requests share it.
  // Release clears Valid, so a second recycle stops here.
  if (!rData->isValid()) {
    LogSystem::ErrorT(kTag, "ResourceData Error!!");
    return;
  }
  rData->Release();
  m_RecycleResourceDataQueue.push_back(std::move(rData));
}

// The order matters. Stops are handled before loading, so a waiting request that was stopped is
// never read from the source, and a finished one is removed before its callback. Sorting must
// follow loading and precede instantiation for a request to complete within one Tick.
void EditorResourceLoader::Tick(uint32_t) {
  TickScene();
  TickStop();
  CurFrameScenePvwInstantiateNum = 0;
  TickLoad();
  TickSort();
  TickInstantiate();
  TickCallbacks();
}

// Looks for each stopped request from the last stage back to the first and removes it where it is
// found.
void EditorResourceLoader::TickStop() {
  if (m_StopResourceSet.empty()) return;
  // The set is taken over first, so a stop requested while these are processed goes into the
  // emptied member and waits for the next Tick.
  auto stops = std::move(m_StopResourceSet);
  m_StopResourceSet.clear();
  for (int index : stops) {
    auto match = [index](const std::shared_ptr<ResourceData>& r) { return r && r->index == index; };
    auto w = std::find_if(m_LoadedResourceDataList.rbegin(), m_LoadedResourceDataList.rend(), match);
    if (w != m_LoadedResourceDataList.rend()) {
      auto rec = *w;
      // A reverse iterator's base lies one element further on. For a match at position 3, w.base()
      // is position 4 and next(w).base() is 3, the one to erase.
      m_LoadedResourceDataList.erase(std::next(w).base());
      RecycleResourceData(std::move(rec), true);
      continue;
    }
    bool found = false;
    for (auto& [p, list] : m_MultiPipeInstantiateResourceDic) {
      auto c = std::find_if(list.begin(), list.end(), match);
      if (c == list.end()) continue;
      auto rec = *c;
      list.erase(c);
      RecycleResourceData(std::move(rec), true);
      found = true;
      break;
    }
    if (found) continue;
    for (auto& [p, list] : m_MultiPipeLoadingResourceDic) {
      auto c = std::find_if(list.begin(), list.end(), match);
      if (c == list.end()) continue;
      (*c)->remove = true;
      found = true;
      break;
    }
    if (found) continue;
    for (auto& [p, pipe] : m_MultiPipeLoadResourceDic) {
      auto q = std::find_if(pipe.begin(), pipe.end(), [&](const auto& e) { return match(e.second); });
      if (q == pipe.end()) continue;
      auto rec = std::move(q->second);
      pipe.erase(q);
      RecycleResourceData(std::move(rec), true);
      found = true;
      break;
    }
    if (!found) LogSystem::ErrorT(kTag, "RemoveResource {0} Not Find!!", index);
  }
}

// An array request succeeds only as a whole: the first config that yields nothing fails it.
// TickLoad then recycles the record, so a failed load is reported in the log and not through a
// callback.
bool EditorResourceLoader::LoadRecord(ResourceData& rec) {
  if (rec.config) {
    rec.resObject = LoadResource(rec.config);
    if (!rec.resObject) {
      LogSystem::ErrorT(kTag, "Load Resource Failed!! resPath = {0}", rec.config->AssetPath);
      return false;
    }
    return true;
  }
  for (size_t i = 0; i < rec.configArray.size(); ++i) {
    rec.resObjectArray[i] = LoadResource(rec.configArray[i]);
    if (!rec.resObjectArray[i]) {
      LogSystem::ErrorT(kTag, "Load Resource Failed!! resPath = {0}",
                        rec.configArray[i] ? rec.configArray[i]->AssetPath : std::string());
      return false;
    }
  }
  return true;
}

void EditorResourceLoader::TickLoad() {
  for (int p : {-1, 0, 1}) {
    auto& pipe = m_MultiPipeLoadResourceDic[p];
    // A default pipe longer than ForceDefaultLoadCount is emptied in one go. Otherwise loading
    // pauses once the list exceeds FrameSceneLoadCount and the rest wait for a later Tick. Failed
    // records never join the list, so they do not use up the allowance.
    bool drain = p == 0 && pipe.size() > static_cast<size_t>(ResDefine::ForceDefaultLoadCount);
    auto& loading = m_MultiPipeLoadingResourceDic[p];
    while (!pipe.empty() && (drain || loading.size() <= static_cast<size_t>(ResDefine::FrameSceneLoadCount))) {
      auto first = pipe.begin();
      auto rec = std::move(first->second);
      pipe.erase(first);
      if (rec->remove) {
        RecycleResourceData(std::move(rec), true);
        continue;
      }
      if (!LoadRecord(*rec)) {
        RecycleResourceData(std::move(rec), true);
        continue;
      }
      loading.push_back(std::move(rec));
    }
  }
}

void EditorResourceLoader::TickSort() {
  // Priority 1 goes first, so its records are placed ahead of those of priority 0 in the lists
  // filled here.
  for (int p : {1, 0}) {
    auto& loading = m_MultiPipeLoadingResourceDic[p];
    for (auto& rec : loading) {
      if (rec->isInstantiate) m_MultiPipeInstantiateResourceDic[p].push_back(std::move(rec));
      else m_LoadedResourceDataList.push_back(std::move(rec));
    }
    // The loop has moved the records out, leaving null pointers that later searches must not meet.
    loading.clear();
  }
}

void EditorResourceLoader::TickInstantiate() {
  for (int p : {1, 0}) {
    auto& list = m_MultiPipeInstantiateResourceDic[p];
    for (auto& rec : list) {
      // A failed clone leaves a null in its slot and the other clones of the request go on.
      auto clone = [](const engine::ObjectPtr& o) -> engine::ObjectPtr {
        try {
          return engine::InstantiateObject(o);
        } catch (const std::exception& e) {
          LogSystem::ErrorT(kTag, std::string(e.what()) + " ");
          return nullptr;
        }
      };
      // The clone replaces the asset in the record, so a stop arriving later destroys the clone
      // and leaves the source asset alone.
      if (rec->config) rec->resObject = clone(rec->resObject);
      for (auto& o : rec->resObjectArray) o = clone(o);
      if (p == 0) ++CurFrameScenePvwInstantiateNum;
      m_LoadedResourceDataList.push_back(std::move(rec));
    }
    list.clear();
  }
}

// Delivers finished requests from the back of the list: with A, B and C in it, C is reported
// first. A callback may call back into the loader and change the list, so the position is checked
// again before each use.
void EditorResourceLoader::TickCallbacks() {
  auto& list = m_LoadedResourceDataList;
  for (size_t i = list.size(); i-- > 0;) {
    // A callback that calls Release, for example, shrinks the list below i. The scan then resumes
    // from the new end, or stops if nothing is left.
    if (i >= list.size()) {
      if (list.empty()) break;
      i = list.size();
      continue;
    }
    // A copy of the pointer keeps the record alive even if the callback clears the list.
    auto rec = list[i];
    if (rec->isActive) {
      auto activate = [](const engine::ObjectPtr& o) {
        if (!o) return;
        auto* so = dynamic_cast<engine::SceneObject*>(o.get());
        if (!so) {
          LogSystem::ErrorT(kTag, std::string("cannot activate ") + std::string(o->TypeName()) + " '" + o->Name() + "'");
          return;
        }
        so->SetActive(true);
      };
      activate(rec->resObject);
      for (auto& o : rec->resObjectArray) activate(o);
    }
    try {
      // Array requests leave resObject null, which is what sends them to the array callback.
      if (IsLive(rec->resObject)) {
        if (ResourceCallBack) ResourceCallBack(rec->index, rec->resObject);
      } else if (ResourceArrayCallBack) {
        ResourceArrayCallBack(rec->index, rec->resObjectArray);
      }
    } catch (const std::exception& e) {
      LogSystem::ErrorT(kTag, std::string(e.what()) + " ");
    }
    // The record is still at i unless the callback changed the list; in that case it is searched
    // for, and may already be gone.
    if (i < list.size() && list[i] == rec) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    else if (auto it = std::find(list.begin(), list.end(), rec); it != list.end()) list.erase(it);
    // Only the record's own references are dropped, so whoever received the objects must hold them
    // from here on.
    RecycleResourceData(std::move(rec), false);
  }
}

// ---- scenes

void EditorResourceLoader::Unsubscribe() {
  if (m_SceneLoadedListener == 0) return;
  // The listener number belongs to the engine it was issued by, so it is removed only if that
  // engine is still current. The stored pointer is compared but never dereferenced.
  if (engine::Engine* e = engine::Engine::Current(); e && e == m_ListenerEngine)
    e->sceneLoaded().RemoveListener(m_SceneLoadedListener);
  m_SceneLoadedListener = 0;
  m_ListenerEngine = nullptr;
}

// Records the request; TickScene starts it at the next Tick. One scene loads at a time, and a call
// made meanwhile, or without a path, is logged and dropped with no callback.
void EditorResourceLoader::LoadSceneAsync(const ResConfigPtr& res, LoadSceneMode mode) {
  if (m_CurrLoadState != LoadState::Idle) {
    LogSystem::ErrorT(kTag, "One scene is loading,scene name {0}", res ? res->AssetPath : std::string());
    return;
  }
  if (!res || res->AssetPath.empty()) {
    LogSystem::ErrorT(kTag, "Failed to load sence ,scene name is null ");
    return;
  }
  m_CurrSceneName = res->AssetPath;
  m_CurrSceneLoadSceneMode = mode;
  m_CurrLoadState = LoadState::LoadScene;
}

void EditorResourceLoader::TickScene() {
  if (m_CurrLoadState == LoadState::LoadScene) {
    engine::Engine* e = engine::Engine::Current();
    Unsubscribe();
    if (e) {
      m_ListenerEngine = e;
      m_SceneLoadedListener = e->sceneLoaded().AddListener([this](engine::Scene* scene, bool) {
        Unsubscribe();
        // Idle is set before the callback runs, so the callback may itself request the next scene.
        m_CurrLoadState = LoadState::Idle;
        m_CurrSceneAsyncOperation.reset();
        if (SceneLoadedCallBack) SceneLoadedCallBack(scene ? scene->name() : m_CurrSceneName, LoadSceneState::Finished, 1, 0);
      });
      // A loose scene file first, then a scene of that name in the open bundles.
      std::shared_ptr<engine::SceneAsset> asset;
      if (m_Source) asset = engine::AssetCast<engine::SceneAsset>(std::dynamic_pointer_cast<engine::Asset>(
                        m_Source->Load(m_CurrSceneName, engine::SceneAsset::StaticType())));
      m_CurrSceneAsyncOperation = asset ? engine::LoadSceneAsync(*e, asset, m_CurrSceneLoadSceneMode)
                                        : engine::LoadSceneAsync(*e, m_CurrSceneName, m_CurrSceneLoadSceneMode);
    }
    if (!m_CurrSceneAsyncOperation) {
      Unsubscribe();
      LogSystem::ErrorT(kTag, "Failed to load sence ,m_CurrSceneAsyncOperation is null ");
      m_CurrLoadState = LoadState::Idle;
      if (SceneLoadedCallBack) SceneLoadedCallBack(m_CurrSceneName, LoadSceneState::Error, 0, 0);
      return;
    }
    m_CurrLoadSceneProgress = 0;
    m_CurrLoadState = LoadState::TickLoadSceneProgress;
    return;
  }
  if (m_CurrLoadState == LoadState::TickLoadSceneProgress && m_CurrSceneAsyncOperation) {
    if (m_CurrSceneAsyncOperation->IsDone()) {
      // Done without the scene-loaded event: the engine could not build the scene. End the load
      // as the bundle scene loader does, so the next one is not refused for good.
      Unsubscribe();
      m_CurrSceneAsyncOperation.reset();
      m_CurrLoadState = LoadState::Idle;
      LogSystem::ErrorT(kTag, "Failed to load scene : sceneName,{0}, errorCode {1}", m_CurrSceneName, 3);
      if (SceneLoadedCallBack) SceneLoadedCallBack(m_CurrSceneName, LoadSceneState::Error, 1, 3);
      return;
    }
    float p = m_CurrSceneAsyncOperation->Progress();
    // Reported progress rises by at most 0.05 per Tick. If the operation jumps to 0.12, the
    // callbacks give 0.05, 0.10 and 0.12 on successive Ticks, then pause until it advances again.
    if (p > m_CurrLoadSceneProgress) {
      m_CurrLoadSceneProgress = std::min(p, m_CurrLoadSceneProgress + LOADING_SCENE_PROGRESS_STEP);
      if (SceneLoadedCallBack) SceneLoadedCallBack(m_CurrSceneName, LoadSceneState::Progress, m_CurrLoadSceneProgress, 0);
    }
  }
}

}  // namespace com::corvel::plugin::res::loader::editor
