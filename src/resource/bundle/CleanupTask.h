// The memory watchdog: when count-0 bundles are really unloaded and when the managed heap is
// collected.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace com::corvel::plugin::res::loader {
class ResourceLoader;
}

namespace com::corvel::plugin::res::loader::bundle {

class ICleanupTask {
 public:
  virtual ~ICleanupTask() = default;
  virtual void SetResourceLoader(ResourceLoader* resourceLoader) = 0;
  virtual bool TickCleanup(uint32_t uDeltaTimeMS) = 0;
  virtual void Cleanup() = 0;
  virtual void Release() = 0;
};

class CleanupTask : public ICleanupTask {
 public:
  // Tunables (MB, seconds).
  static inline int MemCleanSize = 240;
  static inline float MaxMono = 1024;
  static inline int MemoryTimeInterval = 300;
  static inline int MonoCleanSize = 100;
  static inline std::string GCMonoKey = "GCMono";
  static inline bool GCMono = true;
  static inline float DropFrameTime = 600;
  static inline int DropFrame = 20;

  // The managed heap: its size in bytes, and a collection (blocking = a forced full collection,
  // else one the runtime may decline). The script host plugs itself in; unset means no heap.
  static inline std::function<int64_t()> ManagedHeapBytes;
  static inline std::function<void(bool blocking)> CollectManagedHeap;

  void SetResourceLoader(ResourceLoader* resourceLoader) override { m_ResourceLoader = resourceLoader; }
  bool TickCleanup(uint32_t uDeltaTimeMS) override;
  void Cleanup() override;
  void Release() override;

  bool memClean = false;
  float memCleanTime = -1;
  bool forceMemClean = false;
  int TotalReservedMemory = -1;
  int TotalReservedMemoryTime = -1;
  int waitMonoFrame = -1;
  float lastGCTime = -1;
  ResourceLoader* m_ResourceLoader = nullptr;

  static void ResetTunablesForTests();
};

}  // namespace com::corvel::plugin::res::loader::bundle
