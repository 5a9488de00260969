/*
 * Each tick walks a fixed priority order and returns at the first step that applies: a forced
 * clean, the scheduling of one, the wait after a blocking collection, a new blocking collection,
 * and last a light collection on a timer. Cleanup and Release unload nothing themselves; they set
 * forceMemClean and the next TickCleanup does the work.
 */
#include "resource/bundle/CleanupTask.h"

#include "engine/assets/asset.h"
#include "engine/core/console.h"
#include "resource/ResourceLoader.h"
#include "resource/ResourceManager.h"
#include "resource/ResourceUtils.h"
#include "resource/bundle/BundlePool.h"
#include "util/log/LogSystem.h"

namespace com::corvel::plugin::res::loader::bundle {

namespace {
// Drops the fraction, so limits are compared in whole megabytes: with MaxMono at 1024 the heap has
// to reach about 1025 MB to count as over.
int ToMB(int64_t bytes) { return static_cast<int>(static_cast<float>(bytes) * (1.0f / 1048576.0f)); }
float Now() { return static_cast<float>(ResourceUtils::RealTime()); }
}  // namespace

bool CleanupTask::TickCleanup(uint32_t) {
  if (forceMemClean) {
    if (auto& cb = ResourceManager::Singleton().MemCleanCallBack) cb();
    if (m_ResourceLoader) m_ResourceLoader->ForceAsyncEnd();
    forceMemClean = false;
    BundlePool::ClearUnuseAsset();
    return true;
  }
  int now = static_cast<int>(Now());
  if (static_cast<float>(now) - memCleanTime > 10) {
    memClean = true;
    memCleanTime = static_cast<float>(now);
  }
  int heapMB = ToMB(ManagedHeapBytes ? ManagedHeapBytes() : 0);
  TotalReservedMemory = ToMB(engine::memory::ReservedBytes()) + heapMB;
  // Only sets the flag; the sweep runs on the next tick. The time stamp keeps high memory from
  // scheduling again at once: with an interval of 300, a clean scheduled at second 99 allows the
  // next at second 400, as 301 > 300.
  if (memClean && TotalReservedMemory > MemCleanSize && now - TotalReservedMemoryTime > MemoryTimeInterval) {
    forceMemClean = true;
    memClean = true;
    memCleanTime = Now();
    TotalReservedMemoryTime = now;
    return true;
  }
  if (waitMonoFrame > 0) {
    --waitMonoFrame;
    // Reached on the tenth countdown tick after a blocking collection. The value -1 means no wait
    // is running, so the next tick may collect again.
    if (waitMonoFrame == 0) {
      waitMonoFrame = -1;
      if (static_cast<float>(heapMB) > MaxMono && !engine::Console::Enabled())
        com::Log::plugin::log::LogSystem::ErrorT(ResDefine::LOG_TAG, "Mono Memory!");
    }
    return true;
  }
  if (static_cast<float>(heapMB) > MaxMono) {
    if (CollectManagedHeap) CollectManagedHeap(true);
    waitMonoFrame = 10;
    return true;
  }
  if (!GCMono) return false;
  if (Now() - lastGCTime > 60) {
    lastGCTime = Now();
    if (MonoCleanSize < 1) return true;
    if (CollectManagedHeap) CollectManagedHeap(false);
    return false;
  }
  return false;
}

void CleanupTask::Cleanup() {
  forceMemClean = true;
  memClean = true;
  memCleanTime = Now();
}

void CleanupTask::Release() {
  waitMonoFrame = -1;
  forceMemClean = true;
  // Lies 60 seconds ahead, and TickCleanup wants a difference above 60, so the next light
  // collection is over 120 seconds away.
  lastGCTime = Now() + 60;
  memClean = true;
  memCleanTime = Now();
}

void CleanupTask::ResetTunablesForTests() {
  MemCleanSize = 240;
  MaxMono = 1024;
  MemoryTimeInterval = 300;
  MonoCleanSize = 100;
  GCMonoKey = "GCMono";
  GCMono = true;
  DropFrameTime = 600;
  DropFrame = 20;
}

}  // namespace com::corvel::plugin::res::loader::bundle
