// Forwards the frame phases to the Lua side: one call into the bootstrap's dispatcher per phase.
// A Lua error is logged with its traceback and the next frame runs as usual.
#pragma once

namespace engine::lua {

class State;

class FrameDriver {
 public:
  explicit FrameDriver(State& state) : state_(&state) {}
  void Update(double deltaTime, double unscaledDeltaTime);
  void LateUpdate();
  void FixedUpdate(double fixedDeltaTime);

 private:
  State* state_;
};

}  // namespace engine::lua
