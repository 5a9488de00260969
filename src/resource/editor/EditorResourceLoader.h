// The loader used without bundles: assets from a loose-asset source, no counting, a simpler queue
// and scene loading by name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "resource/FreeQueue.h"
#include "resource/ResourceLoader.h"
#include "resource/editor/LooseAssetFolder.h"

namespace com::corvel::plugin::res::loader::editor {

// One asynchronous request and its results. Either config and resObject are used, or configArray
// and resObjectArray, whose positions match. Records are pooled, so a new field must also be reset
// in Release.
class ResourceData {
 public:
  engine::ObjectPtr resObject;
  ObjectArray resObjectArray;
  // Tells TickLoad to discard the record instead of loading it.
  bool remove = false;
  std::shared_ptr<EditorResConfig> config;
  std::vector<std::shared_ptr<EditorResConfig>> configArray;
  bool isInstantiate = false;
  bool isActive = false;
  // The request index given to the caller, or -1 while the record is spare.
  int index = -1;
  // True from Queue until the record is recycled.
  bool Valid = false;

  bool isValid() const { return Valid; }
  ResourceData& Valided() {
    Valid = true;
    return *this;
  }
  ResourceData& Release();
};

// Call Init first, then Tick regularly: async results, stops and scene loads advance only there.
// Callbacks run inside Tick.
class EditorResourceLoader : public ResourceLoader {
 public:
  enum class LoadState { Idle = 0, LoadScene = 1, TickLoadSceneProgress = 2 };
  static constexpr float LOADING_SCENE_PROGRESS_STEP = 0.05f;

  // The source the facade's Init(false) gives a new loader (none: every load finds nothing).
  static inline std::shared_ptr<ILooseAssetSource> DefaultSource;

  explicit EditorResourceLoader(std::shared_ptr<ILooseAssetSource> source = nullptr);
  ~EditorResourceLoader() override;

  void Init() override;
  void Release() override;
  void Tick(uint32_t uDeltaTimeMS) override;
  engine::ObjectPtr LoadResource(const ResConfigPtr& rc) override;
  engine::SceneObjectPtr InstantiateGameObject(const ResConfigPtr& rc, bool isActive) override;
  void LoadSceneAsync(const ResConfigPtr& res, LoadSceneMode mode) override;
  void StopLoading(int index) override;
  bool LoadingQueueReplace(int priority, uint64_t srcIndex, uint64_t destIndex) override;
  int InstantiateGameObjectAsync(const ResConfigPtr& rc, bool isActive, int priority) override;
  int LoadResourceAsync(const ResConfigPtr& rc, int priority) override;
  int InstantiateGameObjectAsync(const ResConfigArray& rcArray, bool isActive, int priority) override;
  int LoadResourceAsync(const ResConfigArray& rcArray, int priority) override;
  void DestroyResource(const engine::ObjectPtr& obj) override;
  void DestoryGameObject(const engine::ObjectPtr& obj) override;

  // Maps the default priority -1 to pipe 0, so queued requests never land in pipe -1.
  int GetResourcePriority(int priority) const { return priority == -1 ? 0 : priority; }
  uint64_t GenerateIndex(int priority);

  bool m_bInited = false;
  bool isEditor = false;
  std::string dataPath;
  std::shared_ptr<ILooseAssetSource> m_Source;
  // Waiting requests per pipe, ordered by key; the smallest is loaded first.
  std::map<int, std::map<uint64_t, std::shared_ptr<ResourceData>>> m_MultiPipeLoadResourceDic;
  // The last key issued in each pipe.
  std::map<int, uint64_t> m_MultiPipeGenerateIndexDic;
  // Records whose assets were loaded in this Tick, until TickSort hands them on.
  std::map<int, std::vector<std::shared_ptr<ResourceData>>> m_MultiPipeLoadingResourceDic;
  std::map<int, std::vector<std::shared_ptr<ResourceData>>> m_MultiPipeInstantiateResourceDic;
  std::vector<std::shared_ptr<ResourceData>> m_LoadedResourceDataList;
  // Requests by index, from Queue until recycling; StopLoading uses it to ignore finished ones.
  std::unordered_map<int, std::shared_ptr<ResourceData>> m_ResouceDic;
  // Indexes to stop at the next Tick. Being a set, it absorbs repeated stops of one request.
  std::set<int> m_StopResourceSet;
  FreeQueue<std::shared_ptr<ResourceData>> m_RecycleResourceDataQueue;
  // Serves as the path for the loose source and, if that has no such scene, as the scene name for
  // the engine.
  std::string m_CurrSceneName;
  LoadSceneMode m_CurrSceneLoadSceneMode = LoadSceneMode::Single;
  std::shared_ptr<engine::AsyncOperation> m_CurrSceneAsyncOperation;
  // The progress last reported, which can lag behind that of the operation.
  float m_CurrLoadSceneProgress = 0;
  LoadState m_CurrLoadState = LoadState::Idle;
  // Counts the priority 0 records instantiated in the current Tick; an array request counts once.
  int CurFrameScenePvwInstantiateNum = 0;

 private:
  int Queue(const ResConfigPtr* single, const ResConfigArray* array, bool isInstantiate, bool isActive, int priority);
  void TickScene();
  void TickStop();
  void TickLoad();
  void TickSort();
  void TickInstantiate();
  void TickCallbacks();
  // False when the request failed (logged).
  bool LoadRecord(ResourceData& rec);
  void RecycleResourceData(std::shared_ptr<ResourceData> rData, bool bDestroy);
  void Unsubscribe();

  // 0 means no listener is attached.
  int m_SceneLoadedListener = 0;
  engine::Engine* m_ListenerEngine = nullptr;
};

}  // namespace com::corvel::plugin::res::loader::editor
