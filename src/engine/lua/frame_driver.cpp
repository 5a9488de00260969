/*
 * Runs the bootstrap's Lua function for each frame phase, found by the phase name. A closed state
 * or an absent function skips the phase; a std::exception is logged here instead of reaching the
 * host's loop.
 */
#include "engine/lua/frame_driver.h"

#include "engine/lua/state.h"

namespace engine::lua {

namespace {
template <class... A>
void Run(State* s, const char* phase, A... args) {
  if (!s->IsOpen()) return;
  const Function& f = s->bootFunction(phase);
  if (!f) return;
  try {
    f.Call(args...);
  } catch (const std::exception& e) {
    State::LogError(e, phase);
  }
}
}  // namespace

void FrameDriver::Update(double deltaTime, double unscaledDeltaTime) { Run(state_, "Update", deltaTime, unscaledDeltaTime); }
void FrameDriver::LateUpdate() { Run(state_, "LateUpdate"); }
void FrameDriver::FixedUpdate(double fixedDeltaTime) { Run(state_, "FixedUpdate", fixedDeltaTime); }

}  // namespace engine::lua
