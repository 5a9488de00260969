// A second host component a scene may carry: cleans the resource memory before its first frame
// and runs the per-frame step of an update flow assigned to it.
#pragma once

#include "engine/core/scene_object.h"

namespace BundleSolutionSDK {

class UpdateManagrHelper;

// The memory operations of the script-facing resource manager that UpdateMain calls; the
// resource manager implements them.
class IResourceCleaner {
 public:
  virtual ~IResourceCleaner() = default;
  virtual void ForceMemClean() = 0;
  virtual void MemClean() = 0;
  virtual void ForceAsyncEnd() = 0;
  virtual void MemCleanUp() = 0;
};

class UpdateMain : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "UpdateMain"; }
  engine::Ref<UpdateManagrHelper> updateManagrHelper;

  void Start() override;
  void Update() override;
  // Forgets the flow and calls Game.OnInitOK.
  void OnInitialize();
  void CheckExtractResource() {}
};

}  // namespace BundleSolutionSDK
