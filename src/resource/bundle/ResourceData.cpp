/*
 * Hands out request records from one static pool and passes reference steps on to the bundle sets
 * a record names. A record is marked valid when taken and wiped before it is queued again, so a
 * pooled one keeps no asset or set alive.
 */
#include "resource/bundle/ResourceData.h"

#include "resource/bundle/ObjectBundleData.h"

namespace com::corvel::plugin::res::loader::bundle {

std::shared_ptr<ResourceData> ResourceData::InstantiateResourceData() {
  std::shared_ptr<ResourceData> r;
  if (!m_RecycleResourceDataQueue.empty()) {
    r = m_RecycleResourceDataQueue.pop_front();
  } else {
    r = std::make_shared<ResourceData>();
  }
  r->Valided();
  return r;
}

void ResourceData::RecycleResourceData(std::shared_ptr<ResourceData> rData) {
  if (!rData) return;
  rData->Release();
  m_RecycleResourceDataQueue.push_back(std::move(rData));
}

// Lets go of the sets without DecrRef; counts taken through IncrRef are returned before recycling.
ResourceData& ResourceData::Release() {
  Valid = false;
  asset.reset();
  assetArray.clear();
  gameObject.reset();
  gameObjectArray.clear();
  obData.reset();
  obDataArray.clear();
  config.reset();
  configArray.clear();
  isInstantiate = false;
  isActive = false;
  deliverNull = false;
  index = -1;
  return *this;
}

void ResourceData::IncrOrDecrRef(bool isIncr) {
  auto one = [&](const std::shared_ptr<ObjectBundleData>& d) {
    if (!d) return;
    if (isIncr) d->IncrRef();
    else d->DecrRef();
  };
  // A set that appears twice is stepped twice, in both directions alike.
  one(obData);
  for (auto& d : obDataArray) one(d);
}

}  // namespace com::corvel::plugin::res::loader::bundle
