// Loads one scene at a time out of bundles, holding the current scene's bundles until a later
// replacing load has finished.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "resource/ResourceTypes.h"

namespace engine {
class Scene;
class Engine;
}

namespace com::corvel::plugin::res::loader::bundle {

class BundleResourceLoader;
class BundleData;
class ObjectBundleData;

class SceneLoader {
 public:
  enum class LoadState { Idle = 0, LoadBundles = 1, TickLoadBundlesProgress = 2, LoadScene = 3, TickLoadSceneProgress = 4 };
  static constexpr float LOADING_PROGRESS_BUNDLE = 0.9f;
  static constexpr float LOADING_PROGRESS_SCENE = 0.1f;

  // Starts the engine's load of a named scene; null when the engine does not start it.
  using SceneLoadStarter = std::function<std::shared_ptr<engine::AsyncOperation>(const std::string& name, LoadSceneMode mode)>;

  explicit SceneLoader(BundleResourceLoader* owner);
  ~SceneLoader();
  SceneLoader(const SceneLoader&) = delete;
  SceneLoader& operator=(const SceneLoader&) = delete;

  void LoadSceneAsync(const ResConfigPtr& res, LoadSceneMode mode);
  void Tick();
  std::shared_ptr<BundleData> LoadBundleAsync(const std::string& bundleName, const BundleResConfig& config);
  void CalLoadBundleProgress(int readyBundleCnt, int allBundleCnt, float progress);
  void LoadSceneErrorChangeStateToIdle(int errorCode);
  void UnloadLastSceneBundle();
  void SceneManager_sceneLoaded(engine::Scene* scene, LoadSceneMode loadSceneMode);

  // The engine's scene load by default; tests put their own operations here.
  SceneLoadStarter StartSceneLoad;

  BundleResourceLoader* m_BundleResourceLoader;
  std::vector<std::shared_ptr<ObjectBundleData>> m_NeedDestorySceneBundleDatas;
  std::shared_ptr<ObjectBundleData> m_CurrSceneBundleData;
  std::string m_CurrSceneName;
  LoadSceneMode m_CurrSceneLoadSceneMode = LoadSceneMode::Single;
  std::shared_ptr<engine::AsyncOperation> m_CurrSceneAsyncOperation;
  std::shared_ptr<BundleResConfig> m_CurrSceneBundleConfig;
  LoadState m_CurrLoadState = LoadState::Idle;

 private:
  void LoadSceneBundle();
  void TickSceneBundlesProgress();
  void LoadScene();
  void TickLoadSceneProgress();
  void Report(LoadSceneState state, float progress, int errorCode);
  void Unsubscribe();
  // Whether a bundle of the scene is ready this tick; reports progress and returns false if not.
  bool BundleReady(BundleData& b, int ready, int all);

  int m_SceneLoadedListener = 0;
  engine::Engine* m_ListenerEngine = nullptr;
};

}  // namespace com::corvel::plugin::res::loader::bundle
