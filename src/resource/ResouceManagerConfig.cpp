/*
 * Gives the cleanup settings a getter and a setter each, with the values themselves stored in
 * CleanupTask's static members.
 */
#include "resource/ResouceManagerConfig.h"

#include "resource/bundle/CleanupTask.h"

namespace corvel::ResouceManager {

using com::corvel::plugin::res::loader::bundle::CleanupTask;

// The static local runs the lambda once, even with several threads calling; later calls leave the
// values alone.
void ResouceManagerConfig::FirstUse() {
  static const bool once = [] {
    CleanupTask::MemCleanSize = 240;
    CleanupTask::MaxMono = 1024;
    CleanupTask::MemoryTimeInterval = 5;
    CleanupTask::MonoCleanSize = 100;
    CleanupTask::GCMonoKey = "GCMono";
    CleanupTask::GCMono = true;
    CleanupTask::DropFrameTime = 600;
    CleanupTask::DropFrame = 20;
    return true;
  }();
  (void)once;
}

// The setter calls FirstUse as well: without it, MaxMono(2048) as the first access would be undone
// by the next read, which would reset the value to 1024.
#define PETHOST_CONFIG_PROPERTY(Type, Name)        \
  Type ResouceManagerConfig::Name() {              \
    FirstUse();                                    \
    return CleanupTask::Name;                      \
  }                                                \
  void ResouceManagerConfig::Name(Type v) {        \
    FirstUse();                                    \
    CleanupTask::Name = std::move(v);              \
  }

// Type and name must match the declarations in the class and the member in CleanupTask.
PETHOST_CONFIG_PROPERTY(int, MemCleanSize)
PETHOST_CONFIG_PROPERTY(float, MaxMono)
PETHOST_CONFIG_PROPERTY(int, MemoryTimeInterval)
PETHOST_CONFIG_PROPERTY(int, MonoCleanSize)
PETHOST_CONFIG_PROPERTY(std::string, GCMonoKey)
PETHOST_CONFIG_PROPERTY(bool, GCMono)
PETHOST_CONFIG_PROPERTY(float, DropFrameTime)
PETHOST_CONFIG_PROPERTY(int, DropFrame)

#undef PETHOST_CONFIG_PROPERTY

}  // namespace corvel::ResouceManager
