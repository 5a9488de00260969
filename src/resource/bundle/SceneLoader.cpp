/*
 * Runs one scene load as a state machine driven by Tick: request the bundles, wait until they are
 * open, start the engine's load, then wait for its scene-loaded event. LoadSceneAsync only stores
 * the request, and accepts it only in Idle. A load ends either in SceneManager_sceneLoaded or in
 * LoadSceneErrorChangeStateToIdle, and both lead back to Idle. The current scene's bundle set
 * carries one reference; earlier sets wait in m_NeedDestorySceneBundleDatas until a load that
 * replaces the scenes has finished.
 */
#include "resource/bundle/SceneLoader.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/scene/scene_loading.h"
#include "resource/ResourceManager.h"
#include "resource/ResourceUtils.h"
#include "resource/bundle/BundleData.h"
#include "resource/bundle/BundlePool.h"
#include "resource/bundle/BundleResourceLoader.h"
#include "resource/bundle/ObjectBundleData.h"
#include "util/log/LogSystem.h"

namespace com::corvel::plugin::res::loader::bundle {

using com::Log::plugin::log::LogSystem;
constexpr std::string_view kTag = ResDefine::LOG_TAG;

SceneLoader::SceneLoader(BundleResourceLoader* owner) : m_BundleResourceLoader(owner) {
  // Without a current engine this gives null, which LoadScene reports as error 3.
  StartSceneLoad = [](const std::string& name, LoadSceneMode mode) -> std::shared_ptr<engine::AsyncOperation> {
    engine::Engine* e = engine::Engine::Current();
    return e ? engine::LoadSceneAsync(*e, name, mode) : nullptr;
  };
}

// The listener captures this, so it has to be removed before the object is gone.
SceneLoader::~SceneLoader() { Unsubscribe(); }

void SceneLoader::Unsubscribe() {
  if (m_SceneLoadedListener == 0) return;
  // The id is only meaningful to the engine that issued it. If another engine is current by now,
  // the id is just forgotten; the stored pointer is compared and never dereferenced.
  if (engine::Engine* e = engine::Engine::Current(); e && e == m_ListenerEngine)
    e->sceneLoaded().RemoveListener(m_SceneLoadedListener);
  m_SceneLoadedListener = 0;
  m_ListenerEngine = nullptr;
}

void SceneLoader::Report(LoadSceneState state, float progress, int errorCode) {
  if (m_BundleResourceLoader && m_BundleResourceLoader->SceneLoadedCallBack)
    m_BundleResourceLoader->SceneLoadedCallBack(m_CurrSceneName, state, progress, errorCode);
}

void SceneLoader::LoadSceneAsync(const ResConfigPtr& res, LoadSceneMode mode) {
  auto config = RequireConfig<BundleResConfig>(res);
  // A refused request is only logged: SceneLoadedCallBack is not called, and a load already
  // running keeps its name, mode and config.
  if (m_CurrLoadState != LoadState::Idle) {
    LogSystem::ErrorT(kTag, "One scene is loading,scene name {0}", config->AssetPath);
    return;
  }
  if (config->AssetPath.empty()) {
    LogSystem::ErrorT(kTag, "Failed to load sence ,scene name is null ");
    return;
  }
  if (config->BundleNameArray.empty()) {
    LogSystem::ErrorT(kTag, "Failed to load sence : {0} ", config->AssetPath);
    return;
  }
  m_CurrSceneBundleConfig = std::move(config);
  m_CurrSceneLoadSceneMode = mode;
  m_CurrSceneName = m_CurrSceneBundleConfig->AssetPath;
  m_CurrLoadState = LoadState::LoadBundles;
}

void SceneLoader::Tick() {
  switch (m_CurrLoadState) {
    case LoadState::Idle: break;
    case LoadState::LoadBundles: LoadSceneBundle(); break;
    case LoadState::TickLoadBundlesProgress: TickSceneBundlesProgress(); break;
    case LoadState::LoadScene: LoadScene(); break;
    case LoadState::TickLoadSceneProgress: TickLoadSceneProgress(); break;
  }
}

std::shared_ptr<BundleData> SceneLoader::LoadBundleAsync(const std::string& bundleName, const BundleResConfig&) {
  auto rec = BundlePool::GetBundleData(bundleName);
  // An open bundle or a running request is shared, so a bundle used by several scenes is not
  // requested twice.
  if (rec && (rec->HasBundle() || rec->RequestInFlight())) return rec;
  auto& opener = ResourceManager::m_AssetBundleLoader;
  auto request = opener ? opener->LoadBundleAsync(bundleName) : nullptr;
  if (!request) {
    LogSystem::ErrorT(kTag, "Failed to LoadBundleAsync: {0}", bundleName);
    return nullptr;
  }
  // The record is made only after the request has started, so a failed start leaves no empty
  // record in the pool. An existing record without bundle or running request is reused with the
  // new request.
  if (!rec) {
    rec = ResourceUtils::InstantiateBundleData();
    BundlePool::AddBundleData(bundleName, rec);
  }
  rec->BundleName = bundleName;
  rec->BundleRequest = std::move(request);
  return rec;
}

void SceneLoader::CalLoadBundleProgress(int readyBundleCnt, int allBundleCnt, float progress) {
  // Bundles fill the first 0.9 of the bar. With 4 bundles, 2 ready and the third half loaded, this
  // reports (2 + 0.5) * 0.9 / 4 = 0.5625.
  Report(LoadSceneState::Progress,
         (static_cast<float>(readyBundleCnt) + progress) * LOADING_PROGRESS_BUNDLE / static_cast<float>(allBundleCnt), 0);
}

// Leaves the bundle sets alone. After error 3 the new set stays current with its reference, and
// the next load queues it for release.
void SceneLoader::LoadSceneErrorChangeStateToIdle(int errorCode) {
  LogSystem::ErrorT(kTag, "Failed to load scene : sceneName,{0}, errorCode {1}", m_CurrSceneName, errorCode);
  Report(LoadSceneState::Error, 1, errorCode);
  m_CurrLoadState = LoadState::Idle;
}

void SceneLoader::UnloadLastSceneBundle() {
  auto sets = std::move(m_NeedDestorySceneBundleDatas);
  // A moved-from vector has unspecified contents; clearing it makes sure that no set is lowered a
  // second time.
  m_NeedDestorySceneBundleDatas.clear();
  for (auto& s : sets) s->DecrRef();
}

void SceneLoader::LoadSceneBundle() {
  // The current scene is queued once, however many loads fail before the next one succeeds.
  bool queuedNow = false;
  if (m_CurrSceneBundleData &&
      std::find(m_NeedDestorySceneBundleDatas.begin(), m_NeedDestorySceneBundleDatas.end(), m_CurrSceneBundleData) ==
          m_NeedDestorySceneBundleDatas.end()) {
    m_NeedDestorySceneBundleDatas.push_back(m_CurrSceneBundleData);
    queuedNow = true;
  }
  auto set = ResourceUtils::NewObjectBundleData();
  set->Key = m_CurrSceneName;
  auto fail = [&](int code) {
    // The scene that was current stays current and keeps its hold.
    if (queuedNow) m_NeedDestorySceneBundleDatas.pop_back();
    ResourceUtils::DeleteObjectBundleData(set);
    LoadSceneErrorChangeStateToIdle(code);
  };
  // Name 0 is the main bundle and the rest are dependencies: for a, b, c the requests go out as b,
  // c, a.
  const auto& names = m_CurrSceneBundleConfig->BundleNameArray;
  for (size_t i = 1; i < names.size(); ++i) {
    auto dep = LoadBundleAsync(names[i], *m_CurrSceneBundleConfig);
    if (!dep || (!dep->HasBundle() && !dep->HasRequest())) {
      LogSystem::ErrorT(kTag, "场景资源加载失败1 ！！{0} ", names[i]);
      fail(1);
      return;
    }
    set->AddDepBundleData(names[i], std::move(dep));
  }
  auto main = LoadBundleAsync(names[0], *m_CurrSceneBundleConfig);
  if (!main || (!main->HasBundle() && !main->HasRequest())) {
    LogSystem::ErrorT(kTag, "场景资源加载失败2 ！！{0} ", names[0]);
    fail(1);
    return;
  }
  set->mainBundle = std::move(main);
  // The set replaced here is already in the release queue, which keeps it alive so that its
  // reference can be returned later.
  m_CurrSceneBundleData = std::move(set);
  // Comes after the dependencies and the main bundle are in place, because IncrRef raises only
  // what the set holds at that moment. The failure exits above therefore have no counts to undo.
  m_CurrSceneBundleData->IncrRef();
  m_CurrLoadState = LoadState::TickLoadBundlesProgress;
}

bool SceneLoader::BundleReady(BundleData& b, int ready, int all) {
  // The record can have lost both since it was requested; it is then asked to reload, and the load
  // stays in this state until a later tick finds it ready.
  if (!b.HasRequest() && !b.HasBundle()) {
    LogSystem::ErrorT(kTag, "Reload AssetBundle 重新请求资源, 等待资源释放");
    b.ReloadAsync();
    return false;
  }
  if (!b.HasBundle() && b.RequestInFlight()) {
    CalLoadBundleProgress(ready, all, b.BundleRequest->Progress());
    return false;
  }
  // The request is no longer running here, so its bundle is handed to the record.
  if (!b.HasBundle()) b.SetBundle(b.BundleRequest->Bundle());
  return true;
}

void SceneLoader::TickSceneBundlesProgress() {
  if (!m_CurrSceneBundleData) {
    LogSystem::ErrorT(kTag, "Failed to load scene ,SceneBundleData == null ");
    LoadSceneErrorChangeStateToIdle(2);
    return;
  }
  auto& deps = m_CurrSceneBundleData->DependBundleList;
  int all = static_cast<int>(deps.size()) + 1;
  // Dependencies are polled in order and the first one not ready ends the tick, so the index i is
  // also the number of ready bundles to report. The main bundle is polled last.
  for (size_t i = 0; i < deps.size(); ++i)
    if (!deps[i] || !BundleReady(*deps[i], static_cast<int>(i), all)) return;
  CalLoadBundleProgress(static_cast<int>(deps.size()), all, 0);
  auto& main = m_CurrSceneBundleData->mainBundle;
  if (!main || !BundleReady(*main, static_cast<int>(deps.size()), all)) return;
  CalLoadBundleProgress(all, all, 0);
  m_CurrLoadState = LoadState::LoadScene;
}

void SceneLoader::LoadScene() {
  // There is room for one listener id only; overwriting a live id would leave a listener that can
  // no longer be removed.
  Unsubscribe();
  if (engine::Engine* e = engine::Engine::Current()) {
    m_ListenerEngine = e;
    m_SceneLoadedListener = e->sceneLoaded().AddListener([this](engine::Scene* scene, bool additive) {
      SceneManager_sceneLoaded(scene, additive ? LoadSceneMode::Additive : LoadSceneMode::Single);
    });
  }
  m_CurrSceneAsyncOperation = StartSceneLoad ? StartSceneLoad(m_CurrSceneName, m_CurrSceneLoadSceneMode) : nullptr;
  if (!m_CurrSceneAsyncOperation) {
    Unsubscribe();  // nothing will raise it for this load
    LoadSceneErrorChangeStateToIdle(3);
    return;
  }
  m_CurrLoadState = LoadState::TickLoadSceneProgress;
}

void SceneLoader::TickLoadSceneProgress() {
  if (m_CurrSceneAsyncOperation && m_CurrSceneAsyncOperation->IsDone()) {
    // Done without the scene-loaded event: the engine could not build the scene.
    Unsubscribe();
    m_CurrSceneAsyncOperation.reset();
    LoadSceneErrorChangeStateToIdle(3);
    return;
  }
  float p = m_CurrSceneAsyncOperation ? m_CurrSceneAsyncOperation->Progress() : 0;
  // The engine's load fills the last tenth: half done gives 0.5 * 0.1 + 0.9 = 0.95.
  Report(LoadSceneState::Progress, p * LOADING_PROGRESS_SCENE + LOADING_PROGRESS_BUNDLE, 0);
}

void SceneLoader::SceneManager_sceneLoaded(engine::Scene*, LoadSceneMode loadSceneMode) {
  Unsubscribe();
  // An additive load keeps the earlier scenes, so their sets stay queued. With A loaded single, B
  // additive and then C single, the queue holds A and B when C starts, and both are released once
  // C has finished.
  if (loadSceneMode != LoadSceneMode::Additive) UnloadLastSceneBundle();
  m_CurrSceneAsyncOperation.reset();
  // Set before the report, so the callback can already request the next scene.
  m_CurrLoadState = LoadState::Idle;
  Report(LoadSceneState::Finished, 1, 0);
}

}  // namespace com::corvel::plugin::res::loader::bundle
