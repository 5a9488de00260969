/*
 * Passes frame callbacks to a driver that exists only while a state is set, and runs script waits
 * as coroutines that call resume when the wait is over.
 */
#include "engine/lua/looper.h"

#include "engine/core/engine.h"
#include "engine/lua/state.h"

namespace engine::lua {

namespace {
const FrameTime* Time() {
  Engine* e = Engine::Current();
  return e ? &e->time() : nullptr;
}

Routine WaitSeconds(double seconds, std::function<void()> resume) {
  co_await Seconds(seconds);
  resume();
}

Routine WaitFrames(int frames, std::function<void()> resume) {
  // A count of 0 or less still waits for one frame; 3 waits for three.
  for (int i = 0; i < (frames < 1 ? 1 : frames); ++i) co_await NextFrame();
  resume();
}
}  // namespace

void LuaLooper::SetState(State* state) {
  if (state)
    driver_.emplace(*state);
  else
    driver_.reset();
}

void LuaLooper::Update() {
  if (!driver_) return;
  // Without a current engine the driver still ticks, with deltas of 0.
  const FrameTime* t = Time();
  driver_->Update(t ? t->deltaTime : 0, t ? t->unscaledDeltaTime : 0);
}

void LuaLooper::LateUpdate() {
  if (driver_) driver_->LateUpdate();
}

void LuaLooper::FixedUpdate() {
  if (!driver_) return;
  const FrameTime* t = Time();
  driver_->FixedUpdate(t ? t->fixedDeltaTime : 0);
}

// The resume functions catch and log Lua errors themselves, so the routines never fail.
void RoutineWaits::AfterSeconds(double seconds, std::function<void()> resume) {
  // If the host is gone the wait is dropped and resume is not called.
  if (Behaviour* h = host_.get()) h->StartRoutine(WaitSeconds(seconds, std::move(resume)));
}

void RoutineWaits::AfterFrames(int frames, std::function<void()> resume) {
  if (Behaviour* h = host_.get()) h->StartRoutine(WaitFrames(frames, std::move(resume)));
}

}  // namespace engine::lua
