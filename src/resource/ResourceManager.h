// The one resource facade: resolves ids and paths to configs through the host's providers, hands
// them to the active loader and forwards every completion to the callback registered for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "resource/ResourceLoader.h"
#include "resource/ResourceTypes.h"

namespace com::corvel::plugin::res {

// Set the providers, call Init, then call Tick each frame. Singleton hands out the only instance,
// and results of async requests arrive through callbacks registered by index.
class ResourceManager {
 public:
  using DelegateIdToPath = std::function<std::string(int resID)>;
  // std::nullopt is the provider's null.
  using DelegateIdToPathArray = std::function<std::optional<std::vector<std::string>>(const std::vector<int>& resIDArray)>;
  using DelegateGetResConfig = std::function<ResConfigPtr(const std::string& resPath)>;
  using DelegateGetResConfigArray =
      std::function<std::optional<ResConfigArray>(const std::vector<std::string>& resPathArray)>;

  static ResourceManager& Singleton();

  // The four providers are supplied by the host and may be left empty. A request that needs a
  // missing one fails with null, -1 or, for scenes, no action.
  DelegateIdToPath IdToPath;
  DelegateIdToPathArray IdToPathArray;
  // Returns null for an unknown path. The overloads with a loadType write to the returned object,
  // so the provider should expect LoadType to change.
  DelegateGetResConfig GetResConfig;
  DelegateGetResConfigArray GetResConfigArray;
  // Run by OnMemClean; when it is empty, OnMemClean does nothing.
  std::function<void()> MemCleanCallBack;
  // Shows or hides the debugger overlay; installed by the overlay's module.
  static inline std::function<void(bool visible)> ShowDebugerHandler;

  // Null until Init, and replaced by a later Init. Inside the class it is reached through
  // Loader(), which checks for null.
  std::unique_ptr<loader::ResourceLoader> m_ResourceLoader;
  bool m_UseBundle = false;
  // Callbacks waiting for a single object, keyed by request index. An entry is removed once its
  // callback has run, so the map holds only requests that have not been answered.
  std::unordered_map<int, DelegateResourceCallBack> m_vResourceCallBackDic;
  // Second, independent set of single-object callbacks. It is served after the one above, and its
  // null results are not logged by the dispatcher.
  std::unordered_map<int, DelegateResourceCallBack> m_vDontDestroyResourceCallBackDic;
  std::unordered_map<int, DelegateResourceArrayCallBack> m_vResourceArrayCallBackDic;
  std::unordered_map<int, DelegateResourceArrayCallBack> m_vDontDestroyResourceArrayCallBackDic;
  DelegateSceneLoadedCallback m_vSceneLoadedCallback;
  // Frame of the last tick. It starts at -1 so that frame 0 is not mistaken for one already done.
  int64_t renderedFrame = -1;
  // Static, so it is shared beyond the instance and can be reached without it; ResetForTests
  // clears it separately.
  static inline std::shared_ptr<loader::bundle::IAssetBundlerLoader> m_AssetBundleLoader;

  void Init(bool useBundle);
  // Starts with a loader made elsewhere (the loose-asset loader with its source, say).
  void Init(std::unique_ptr<loader::ResourceLoader> resourceLoader, bool useBundle);
  // Tells which mode was passed to Init. With the overload that takes a loader this is just the
  // caller's word and is not checked against the loader's class.
  bool IsUseBundle() const { return m_UseBundle; }
  void Tick(uint32_t uDeltaTimeMS);
  void Release();
  void ShowDebuger(bool visible);
  void OnMemClean();
  void ForceMemClean();
  void ForceAsyncEnd();

  // The blocking calls return null when the id or path cannot be resolved. The id form converts to
  // a path and calls the path form.
  engine::ObjectPtr LoadResource(int resID);
  engine::ObjectPtr LoadResource(const std::string& resPath);
  engine::SceneObjectPtr InstantiateGameObject(int resID, bool isActive);
  engine::SceneObjectPtr InstantiateGameObject(const std::string& resPath, bool isActive);
  // The async calls return a request index, or -1 when nothing was queued. Keep the index to
  // register a callback or to call StopLoading.
  int LoadResourceAsync(int resID, int priority);
  int LoadResourceAsync(const std::string& resPath, int priority);
  int LoadResourceAsync(const std::string& resPath, const engine::AssetType* loadType, int priority);
  int LoadResourceAsync(const std::vector<int>& resIDArray, int priority);
  int LoadResourceAsync(const std::vector<std::string>& resPathArray, int priority);
  // One loadType applies to all elements, and null means the engine's base object type.
  int LoadResourceAsync(const std::vector<std::string>& resPathArray, const engine::AssetType* loadType, int priority);
  int InstantiateGameObjectAsync(int resID, bool isActive, int priority);
  int InstantiateGameObjectAsync(const std::string& resPath, bool isActive, int priority);
  int InstantiateGameObjectAsync(const std::vector<int>& resIDArray, bool isActive, int priority);
  int InstantiateGameObjectAsync(const std::vector<std::string>& resPathArray, bool isActive, int priority);
  void LoadSceneAsync(int resID, LoadSceneMode mode);
  void LoadSceneAsync(const std::string& resPath, LoadSceneMode mode);
  void StopLoading(int index);
  // Takes queue keys, not request indices. With the bundle loader it returns false when srcIndex
  // holds no request and throws std::invalid_argument when destIndex is taken.
  bool LoadingQueueReplace(int priority, uint64_t srcIndex, uint64_t destIndex);
  void DestroyResource(const engine::ObjectPtr& asset);
  void DestroyResourceArray(const ObjectArray* objArray);
  void DestoryGameObject(const engine::ObjectPtr& obj);
  void DestoryGameObjectArray(const ObjectArray* objArray);

  void RegisterCallBack(int index, DelegateResourceCallBack callBack);
  void RegisterDontDestroyCallBack(int index, DelegateResourceCallBack callBack);
  void RegisterArrayCallBack(int index, DelegateResourceArrayCallBack callBack);
  void RegisterArrayDontDestroyCallBack(int index, DelegateResourceArrayCallBack callBack);
  void RegisterSceneLoadedCallBack(DelegateSceneLoadedCallback callBack);

  // The dispatchers installed as the loader's callbacks.
  void DefaultResourceCallBack(int index, const engine::ObjectPtr& obj);
  void DefaultResourceArrayCallBack(int index, const ObjectArray& objArray);
  void DefaultSceneLoadedCallBack(const std::string& sceneName, LoadSceneState state, float progress, int errorCode);

  // Tests: a fresh facade (indices keep counting).
  static void ResetForTests();

 private:
  // Private, so an instance can only come from Singleton.
  ResourceManager() = default;
  loader::ResourceLoader& Loader();
  std::optional<ResConfigArray> ConfigsFor(const std::vector<std::string>& paths);
  std::optional<std::vector<std::string>> PathsFor(const std::vector<int>& ids);
};

}  // namespace com::corvel::plugin::res
