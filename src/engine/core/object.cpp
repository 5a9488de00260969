#include "engine/core/object.h"

namespace engine {

namespace {
std::atomic<int> g_nextInstanceId{1};
std::atomic<int> g_liveObjects{0};
}  // namespace

Object::Object(std::string name) : name_(std::move(name)), instance_id_(g_nextInstanceId.fetch_add(1)) {
  g_liveObjects.fetch_add(1);
}

Object::~Object() { g_liveObjects.fetch_sub(1); }

int Object::LiveObjectCount() { return g_liveObjects.load(); }

void Object::DestroyNow() {
  if (destroyed_ || destroying_) return;
  destroying_ = true;
  // Keep the object alive while its tear-down detaches it from its owner.
  auto self = weak_from_this().lock();
  OnDestroyNow();
  destroyed_ = true;
}

}  // namespace engine
