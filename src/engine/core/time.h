// Clocks and frame time. The engine reads time only through a Clock, so tests drive a virtual one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary origin; never goes backwards.
  virtual double Now() const = 0;
  // Waits until Now() >= t (a virtual clock jumps there).
  virtual void WaitUntil(double t) = 0;
};

class RealClock final : public Clock {
 public:
  double Now() const override;
  void WaitUntil(double t) override;
};

// Time moves only when told: Advance(0.1) is exactly 0.1 s, also inside a callback that "costs" time.
class VirtualClock final : public Clock {
 public:
  double Now() const override { return now_; }
  void WaitUntil(double t) override {
    if (t > now_) now_ = t;
  }
  void Advance(double seconds) { now_ += seconds; }

 private:
  double now_ = 0;
};

// Frame time as the runtime sees it.
struct FrameTime {
  double time = 0;                 // scaled game time since start
  double unscaledTime = 0;
  double deltaTime = 0;            // scaled duration of the last frame
  double unscaledDeltaTime = 0;
  double fixedDeltaTime = 0.02;
  double fixedTime = 0;
  double maximumDeltaTime = 1.0 / 3.0;
  double timeScale = 1.0;
  int64_t frameCount = 0;
  int targetFrameRate = -1;        // -1: as fast as possible (headless) / display rate
  bool neverSleep = false;         // screen sleep timeout switched off
  bool inFixedStep = false;
};

}  // namespace engine
