// The engine side of the Lua runtime: the per-frame driver as a behaviour on the Lua manager's
// scene object, and script waits run as routines of a behaviour.
#pragma once

#include <optional>

#include "engine/core/scene_object.h"
#include "engine/lua/frame_driver.h"
#include "engine/lua/waits.h"

namespace engine::lua {

class State;

// Forwards each frame's update, late update and fixed update to the Lua side.
class LuaLooper : public Behaviour {
 public:
  std::string_view TypeName() const override { return "LuaLooper"; }
  void SetState(State* state);
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;

 private:
  std::optional<FrameDriver> driver_;
};

// Script waits as routines of `host`; they end with it.
class RoutineWaits : public WaitScheduler {
 public:
  explicit RoutineWaits(Behaviour& host) : host_(Ref<Behaviour>(&host)) {}
  void AfterSeconds(double seconds, std::function<void()> resume) override;
  void AfterFrames(int frames, std::function<void()> resume) override;

 private:
  Ref<Behaviour> host_;
};

}  // namespace engine::lua
