// For one asset path: the bundle that holds the asset and every bundle it needs, counted together.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/core/object.h"

namespace com::corvel::plugin::res::loader::bundle {

class BundleData;

class ObjectBundleData {
 public:
  std::string Key;
  int RefCount = 0;
  std::shared_ptr<BundleData> mainBundle;
  std::vector<std::shared_ptr<BundleData>> DependBundleList;
  bool Valid = false;

  const std::shared_ptr<BundleData>& MainBundle() const { return mainBundle; }

  void IncrRef();
  void DecrRef();
  engine::ObjectPtr Load(const std::string& asset, const engine::AssetType* loadType);
  void ClearDepBundleData() { DependBundleList.clear(); }
  void AddDepBundleData(const std::string& /*resName*/, std::shared_ptr<BundleData> bundleData) {
    DependBundleList.push_back(std::move(bundleData));
  }
  void IncrRefGameObject(const engine::ObjectPtr& gameObject, const engine::ObjectPtr& asset);
  void DestroyResource(const engine::ObjectPtr& asset);
  void DestroyGameObject(const engine::ObjectPtr& gameObj);
  ObjectBundleData& Release();
  bool isValid() const { return Valid; }
  ObjectBundleData& Valided() {
    Valid = true;
    return *this;
  }
  // Whether the set holds this record as main bundle or dependency.
  bool Uses(const BundleData* b) const;
};

}  // namespace com::corvel::plugin::res::loader::bundle
