// The loader used on devices: assets out of bundles, with counted holds, a prioritised queue of
// asynchronous requests and scene loading.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "resource/ResourceLoader.h"
#include "resource/bundle/BundleData.h"
#include "resource/bundle/CleanupTask.h"
#include "resource/bundle/ObjectBundleData.h"
#include "resource/bundle/ResourceData.h"

namespace com::corvel::plugin::res::loader::bundle {

class SceneLoader;

class BundleResourceLoader : public ResourceLoader {
 public:
  BundleResourceLoader();
  ~BundleResourceLoader() override;

  // The initialised loader (set by Init), or null.
  static BundleResourceLoader* Instance() { return s_Instance; }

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
  void MemClean() override;
  void ForceMemClean() override;
  void ForceAsyncEnd() override;

  // Bundle resolution, shared with the scene loader and the bundle records.
  std::shared_ptr<engine::BundleOpenRequest> LoadBundleAsync(const std::string& path);
  std::shared_ptr<BundleData> LoadBundleAsync(const BundleResConfig& config, int index);
  std::shared_ptr<BundleData> LoadBundle(const BundleResConfig& config, int index);
  std::shared_ptr<BundleData> LoadBundlesForObjectAsync(const BundleResConfig& config, ObjectBundleData& rData);
  std::shared_ptr<BundleData> LoadBundlesForObject(const BundleResConfig& config, ObjectBundleData& rData);
  bool Internal_LoadResourceAsync(const std::shared_ptr<BundleResConfig>& rc, std::shared_ptr<ObjectBundleData>& rData);
  engine::ObjectPtr Internal_LoadResource(const ResConfigPtr& rc);

  // The queue.
  ResourcePriority GetResourcePriority(int priority) const;
  uint64_t GenerateIndex(ResourcePriority priority);
  void TickRemoveResource();
  void TickResource();
  bool internal_TickLoadResourceAsyncDone();
  void TickPriorityLoadResource(bool asyncDone);
  void TickLoadResource(bool asyncDone);
  void TickInstantiateResource();
  void TickLoadedResource();

  CleanupTask* cleanupTask() const { return dynamic_cast<CleanupTask*>(m_CleanupTask.get()); }

  // A bundle whose open keeps producing no bundle is reopened this often, then given up.
  static constexpr int kMaxBundleReloads = 3;
  static constexpr int kPriorityBatch = 6;
  static constexpr int kDefaultBatch = 1;
  static constexpr double kCallbackBudget = 0.005;

  bool m_bInited = false;
  std::unique_ptr<SceneLoader> m_SceneLoader;
  std::unique_ptr<ICleanupTask> m_CleanupTask;
  std::unordered_map<std::string, std::shared_ptr<ObjectBundleData>> m_vKeyBundleDataDic;
  // In the order the opens were started.
  std::vector<std::pair<std::string, std::shared_ptr<BundleData>>> m_vBundleAsyncDataDic;
  double ResourceAsyncTime = 0;
  std::vector<std::shared_ptr<ResourceData>> m_AsyncResourceDataList;
  std::unordered_map<int, std::shared_ptr<ResourceData>> m_ResouceDic;
  std::map<int, uint64_t> m_MultiPipeGenerateIndexDic;
  std::map<int, std::map<uint64_t, std::shared_ptr<ResourceData>>> m_MultiPipeLoadResourceDic;
  std::vector<std::shared_ptr<ResourceData>> m_InstantiateSceneAsyncResourceList;
  std::vector<std::shared_ptr<ResourceData>> m_LoadedResourceDataList;
  std::set<int> m_StopResourceSet;

 private:
  int Queue(const ResConfigPtr* single, const ResConfigArray* array, bool isInstantiate, bool isActive, int priority);
  void internal_TickLoadResourceAsync(ResourcePriority pipe, int count);
  void internalLoadResourceAsyncData();
  void CountHold(const engine::ObjectPtr& asset, const std::shared_ptr<ObjectBundleData>& set);
  // Forgets the path's set and returns it to the free queue unless something else still uses it.
  void DropSet(std::shared_ptr<ObjectBundleData>& set, const std::string& path);
  std::shared_ptr<BundleData> FindAsync(const std::string& name) const;
  // Reopens a bundle whose open gave nothing; false once it has been given up.
  bool RetryOpen(size_t asyncEntry);
  void ReleaseWaiting(ResourceData& rec);
  void Deliver(ResourceData& rec);
  void Recycle(std::shared_ptr<ResourceData>& rec);

  std::vector<std::shared_ptr<ResourceData>> m_Completing;  // scratch, keeps its room
  std::vector<const BundleData*> m_GivenUpBundles;
  static inline BundleResourceLoader* s_Instance = nullptr;
};

}  // namespace com::corvel::plugin::res::loader::bundle
