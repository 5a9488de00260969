// The process-wide registry of bundle records, and the maps from handed-out assets and clones
// back to the bundle sets that hold them open.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "engine/core/object.h"

namespace com::corvel::plugin::res::loader::bundle {

class BundleData;
class ObjectBundleData;

class BundlePool {
 public:
  static void AddBundleData(const std::string& bundleName, const std::shared_ptr<BundleData>& rBData);
  static void RemoveBundleData(const std::string& bundleName);
  static bool ContainBundleData(const std::string& bundleName);
  // Null when absent.
  static std::shared_ptr<BundleData> GetBundleData(const std::string& bundleName);

  // The clean: unloads count-0 bundles with their objects and forgets released assets.
  static void ClearUnuseAsset();
  // Forgets every record and unloads every bundle of the process with its objects.
  static void Release();

  static void AddObjectBundleDataGameObj(const engine::ObjectPtr& obj, const std::shared_ptr<ObjectBundleData>& obd);
  static void RemoveObjectBundleDataByGameObj(const engine::ObjectPtr& obj);
  static bool FindGameObjBundleDataByGameObj(const engine::ObjectPtr& obj);
  static std::shared_ptr<ObjectBundleData> GetObjectBundleDataByGameObj(const engine::ObjectPtr& obj);

  static void AddObjectBundleDataByAsset(const engine::ObjectPtr& asset, const std::shared_ptr<ObjectBundleData>& obd);
  static void RemoveObjectBundleDataByAsset(const engine::ObjectPtr& asset);
  static bool FindGameObjBundleDataByAsset(const engine::ObjectPtr& asset);
  static std::shared_ptr<ObjectBundleData> GetObjectBundleDataByAsset(const engine::ObjectPtr& asset);

  static std::unordered_map<std::string, std::shared_ptr<BundleData>>& m_vBundleDataDic();
  // Keyed by instance id.
  static std::unordered_map<int, std::shared_ptr<ObjectBundleData>>& m_vGameObjBundleDataDic();
  static std::unordered_map<int, std::shared_ptr<ObjectBundleData>>& m_vAssetObjectBundleDataDic();

  // Tests: forget everything without unloading.
  static void ResetForTests();
};

}  // namespace com::corvel::plugin::res::loader::bundle
