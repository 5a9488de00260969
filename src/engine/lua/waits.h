// Frame-spanning waits for scripts. The binding layer asks a scheduler to resume a script
// coroutine later; the frame loop (or a test) drives the scheduler.
#pragma once

#include <functional>
#include <vector>

namespace engine::lua {

class WaitScheduler {
 public:
  virtual ~WaitScheduler() = default;
  // Calls resume once `seconds` of game time have passed, at the earliest on the next frame.
  virtual void AfterSeconds(double seconds, std::function<void()> resume) = 0;
  // Calls resume on the `frames`-th frame from now (1: the next frame).
  virtual void AfterFrames(int frames, std::function<void()> resume) = 0;
};

// A scheduler stepped once per frame by whoever owns it.
class StepScheduler : public WaitScheduler {
 public:
  void AfterSeconds(double seconds, std::function<void()> resume) override;
  void AfterFrames(int frames, std::function<void()> resume) override;
  // One frame: advances the clock by dt, then runs the waits that came due, in the order they
  // were started. Waits started meanwhile wait for a later frame.
  void Step(double dt);
  size_t Pending() const { return waits_.size(); }
  void Clear() { waits_.clear(); }
  double Now() const { return now_; }

 private:
  struct Wait {
    bool timed;
    double due;
    long long frame;
    std::function<void()> resume;
  };
  double now_ = 0;
  long long frame_ = 0;
  std::vector<Wait> waits_;
};

}  // namespace engine::lua
