/*
 * Issues request indices, recycles bundle sets through a free queue and reads the real-time clock.
 * All state is static and shared by the whole process, so indices stay unique across loaders and
 * facade resets.
 */
#include "resource/ResourceUtils.h"

#include <chrono>
#include <climits>
#include <stdexcept>

#include "engine/core/engine.h"
#include "resource/bundle/BundleData.h"
#include "resource/bundle/ObjectBundleData.h"
#include "util/format.h"

namespace com::corvel::plugin::res {

// The limit is tested before the increment because signed overflow is undefined. Starting from -1,
// the first call returns 0.
int ResourceUtils::GetCounter() {
  if (s_Counter == INT_MAX)
    throw std::overflow_error(util::Format("GetCounter Resource Totals > {0}  ??????????????????", INT_MAX));
  return ++s_Counter;
}

std::shared_ptr<loader::bundle::ObjectBundleData> ResourceUtils::NewObjectBundleData() {
  std::shared_ptr<loader::bundle::ObjectBundleData> d;
  if (!s_FreeObjectBundleData.empty()) {
    d = s_FreeObjectBundleData.pop_front();
  } else {
    d = std::make_shared<loader::bundle::ObjectBundleData>();
  }
  // Pooled and new sets both pass through here, so callers get them in the same state.
  d->Valided();
  return d;
}

// Clears the caller's pointer as well, so a repeated call with it does nothing and the set is not
// pooled twice.
void ResourceUtils::DeleteObjectBundleData(std::shared_ptr<loader::bundle::ObjectBundleData>& rData) {
  if (!rData) return;
  rData->Release();
  s_FreeObjectBundleData.push_back(std::move(rData));
  rData.reset();
}

std::shared_ptr<loader::bundle::BundleData> ResourceUtils::InstantiateBundleData() {
  return std::make_shared<loader::bundle::BundleData>();
}

double ResourceUtils::RealTime() {
  if (engine::Engine* e = engine::Engine::Current()) return e->realtimeSinceStartup();
  // Fixed at the first call made without an engine, so that reading is close to 0.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace com::corvel::plugin::res
