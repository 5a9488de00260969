// The cleanup tunables as one static class; its first use resets them to its own defaults.
#pragma once

#include <string>

namespace corvel::ResouceManager {

class ResouceManagerConfig {
 public:
  static int MemCleanSize();
  static void MemCleanSize(int v);
  static float MaxMono();
  static void MaxMono(float v);
  static int MemoryTimeInterval();
  static void MemoryTimeInterval(int v);
  static int MonoCleanSize();
  static void MonoCleanSize(int v);
  static std::string GCMonoKey();
  static void GCMonoKey(std::string v);
  static bool GCMono();
  static void GCMono(bool v);
  static float DropFrameTime();
  static void DropFrameTime(float v);
  static int DropFrame();
  static void DropFrame(int v);

 private:
  static void FirstUse();
};

}  // namespace corvel::ResouceManager
