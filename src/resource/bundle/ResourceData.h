// The pooled record of one queued request of the bundle loader.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/object.h"
#include "resource/FreeQueue.h"
#include "resource/ResourceTypes.h"

namespace com::corvel::plugin::res::loader::bundle {

class ObjectBundleData;

class ResourceData {
 public:
  engine::ObjectPtr asset;
  ObjectArray assetArray;
  engine::ObjectPtr gameObject;
  ObjectArray gameObjectArray;
  std::shared_ptr<ObjectBundleData> obData;
  std::vector<std::shared_ptr<ObjectBundleData>> obDataArray;
  std::shared_ptr<BundleResConfig> config;
  std::vector<std::shared_ptr<BundleResConfig>> configArray;
  bool isInstantiate = false;
  bool isActive = false;
  // A single instantiate whose asset could not be cloned: delivered as null to the single callback.
  bool deliverNull = false;
  int index = -1;
  bool Valid = false;

  static std::shared_ptr<ResourceData> InstantiateResourceData();
  static void RecycleResourceData(std::shared_ptr<ResourceData> rData);
  static void ClearPool() { m_RecycleResourceDataQueue.clear(); }
  static size_t PoolSize() { return m_RecycleResourceDataQueue.size(); }

  ResourceData& Release();
  void IncrOrDecrRef(bool isIncr);
  void IncrRef() { IncrOrDecrRef(true); }
  void DecrRef() { IncrOrDecrRef(false); }
  bool isValid() const { return Valid; }
  ResourceData& Valided() {
    Valid = true;
    return *this;
  }

 private:
  static inline FreeQueue<std::shared_ptr<ResourceData>> m_RecycleResourceDataQueue;
};

}  // namespace com::corvel::plugin::res::loader::bundle
