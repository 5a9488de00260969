/*
 * Keeps script waits in one list and splits it into due and remaining before running any callback.
 */
#include "engine/lua/waits.h"

namespace engine::lua {

void StepScheduler::AfterSeconds(double seconds, std::function<void()> resume) {
  waits_.push_back(Wait{true, now_ + seconds, frame_ + 1, std::move(resume)});
}

void StepScheduler::AfterFrames(int frames, std::function<void()> resume) {
  waits_.push_back(Wait{false, 0, frame_ + (frames < 1 ? 1 : frames), std::move(resume)});
}

void StepScheduler::Step(double dt) {
  now_ += dt;
  ++frame_;
  std::vector<Wait> due;
  std::vector<Wait> rest;
  for (auto& w : waits_) {
    // The tolerance absorbs rounding: ten steps of 0.1 sum to just under 1.0, yet a one-second
    // wait is due.
    bool ready = frame_ >= w.frame && (!w.timed || now_ + 1e-9 >= w.due);
    (ready ? due : rest).push_back(std::move(w));
  }
  waits_ = std::move(rest);
  for (auto& w : due) w.resume();
}

}  // namespace engine::lua
