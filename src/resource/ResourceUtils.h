// The process-wide request counter, the pool of bundle sets and the real-time source.
#pragma once

#include <functional>
#include <memory>

#include "resource/FreeQueue.h"

namespace com::corvel::plugin::res::loader::bundle {
class ObjectBundleData;
class BundleData;
}  // namespace com::corvel::plugin::res::loader::bundle

namespace com::corvel::plugin::res {

class ResourceUtils {
 public:
  // The next request index: 0, 1, 2, ... for the life of the process. Throws std::overflow_error
  // once the largest int has been issued.
  static int GetCounter();

  static std::shared_ptr<loader::bundle::ObjectBundleData> NewObjectBundleData();
  static void DeleteObjectBundleData(std::shared_ptr<loader::bundle::ObjectBundleData>& rData);
  static std::shared_ptr<loader::bundle::BundleData> InstantiateBundleData();
  static size_t FreeObjectBundleDataCount() { return s_FreeObjectBundleData.size(); }

  // Real seconds since start: the running engine's clock, else the process's steady clock.
  static double RealTime();

  // Test hook: the value the counter continues from.
  static void SetCounterForTests(int last) { s_Counter = last; }

 private:
  static inline int s_Counter = -1;
  static inline FreeQueue<std::shared_ptr<loader::bundle::ObjectBundleData>> s_FreeObjectBundleData;
};

}  // namespace com::corvel::plugin::res
