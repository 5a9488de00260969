// The abstract loader behind the facade, and the component that opens bundles by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/core/scene_object.h"
#include "resource/ResourceTypes.h"

namespace com::corvel::plugin::res::loader {

// Contract between ResourceManager and a concrete loader. The manager assigns the three callbacks
// first and then calls Init, so an implementation can already report through them while Init runs.
class ResourceLoader {
 public:
  virtual ~ResourceLoader() = default;

  // Gets the index that the async call returned, so the receiver can match a completion to its
  // request. The array form below does the same for a whole array request.
  DelegateResourceCallBack ResourceCallBack;
  DelegateResourceArrayCallBack ResourceArrayCallBack;
  DelegateSceneLoadedCallback SceneLoadedCallBack;

  virtual void Init() = 0;
  virtual void Release() = 0;
  virtual void Tick(uint32_t uDeltaTimeMS) = 0;
  virtual engine::ObjectPtr LoadResource(const ResConfigPtr& rc) = 0;
  virtual engine::SceneObjectPtr InstantiateGameObject(const ResConfigPtr& rc, bool isActive) = 0;
  virtual void LoadSceneAsync(const ResConfigPtr& res, LoadSceneMode mode) = 0;
  virtual void StopLoading(int index) = 0;
  // Moves a waiting request from one queue key to another within the same priority. These keys are
  // not the request indices that the async calls return.
  virtual bool LoadingQueueReplace(int priority, uint64_t srcIndex, uint64_t destIndex) = 0;
  virtual int InstantiateGameObjectAsync(const ResConfigPtr& rc, bool isActive, int priority) = 0;
  virtual int LoadResourceAsync(const ResConfigPtr& rc, int priority) = 0;
  virtual int InstantiateGameObjectAsync(const ResConfigArray& rcArray, bool isActive, int priority) = 0;
  virtual int LoadResourceAsync(const ResConfigArray& rcArray, int priority) = 0;
  virtual void DestroyResource(const engine::ObjectPtr& obj) = 0;
  virtual void DestoryGameObject(const engine::ObjectPtr& obj) = 0;
  // Empty defaults let a loader with nothing to clean or to wait for leave these three out.
  virtual void MemClean() {}
  virtual void ForceMemClean() {}
  virtual void ForceAsyncEnd() {}
};

}  // namespace com::corvel::plugin::res::loader

namespace com::corvel::plugin::res::loader::bundle {

// Opens bundles by name. BundleData::ReloadAsync turns to it when there is no BundleResourceLoader
// instance.
class IAssetBundlerLoader {
 public:
  virtual ~IAssetBundlerLoader() = default;
  virtual void Init() = 0;
  // The opened bundle, or null.
  virtual std::shared_ptr<engine::AssetBundle> LoadBundle(const std::string& bundleName) = 0;
  // An open in flight, or null when none could be started.
  virtual std::shared_ptr<engine::BundleOpenRequest> LoadBundleAsync(const std::string& bundleName) = 0;
};

}  // namespace com::corvel::plugin::res::loader::bundle
