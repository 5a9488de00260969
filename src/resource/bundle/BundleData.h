// One record per bundle name: the open bundle, its hold count and the assets handed out from it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "resource/NodePool.h"

namespace com::corvel::plugin::res::loader::bundle {

class BundleData {
 public:
  virtual ~BundleData() = default;

  std::string BundleName;
  std::shared_ptr<engine::BundleOpenRequest> BundleRequest;
  int RefCount = 0;
  // Reopens since the last open this loader started; bounds the queue's waiting on a bad bundle.
  int ReloadCount = 0;

  const std::shared_ptr<engine::AssetBundle>& Bundle() const { return m_Bundle; }
  void SetBundle(const std::shared_ptr<engine::AssetBundle>& b) {
    if (b != m_Bundle) m_Bundle = b;
  }
  // A bundle that is set and still open.
  bool HasBundle() const { return m_Bundle && !m_Bundle->IsDestroyed() && m_Bundle->IsOpen(); }
  bool HasRequest() const { return BundleRequest != nullptr; }
  bool RequestInFlight() const { return BundleRequest && !BundleRequest->IsDone(); }

  void IncrRef() { ++RefCount; }
  virtual void DecrRef();
  engine::ObjectPtr Load(const std::string& assetPath, const engine::AssetType* loadType);
  void DestroyResource(const engine::ObjectPtr& asset);
  void IncrRefGameObject(const engine::ObjectPtr& gameObject, const engine::ObjectPtr& asset);
  void DestroyGameObject(const engine::ObjectPtr& gameObj);
  void CleanBundleData();
  bool ReloadAsync();

  struct InstanceEntry {
    std::weak_ptr<engine::Object> gameObject;
    engine::ObjectPtr asset;
  };
  std::unordered_map<std::string, engine::ObjectPtr> m_vLoadedResObjDic;
  std::unordered_map<std::string, engine::ObjectPtr> m_vRemoveResObjDic;
  // Keyed by instance id: ids are never reused, addresses may be.
  std::unordered_map<int, InstanceEntry> m_vInstanceGoAssetMap;
  std::unordered_map<int, std::vector<int>> m_vInstanceGoMap;  // asset id -> clone ids

 private:
  std::shared_ptr<engine::AssetBundle> m_Bundle;
  NodePool<std::unordered_map<std::string, engine::ObjectPtr>> m_LoadedNodes{8};
};

}  // namespace com::corvel::plugin::res::loader::bundle
