// The critically damped smoothing shared by cameras and cursors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/math.h"

namespace smooth_damp_test {

constexpr float kNoCap = std::numeric_limits<float>::infinity();

// Runs n frames of dt from `from` toward `to`; returns the value and the largest value seen.
struct Settled {
  float value, peak;
};
Settled Smooth(float from, float to, float smoothTime, float dt, int n, float maxSpeed = kNoCap) {
  float v = 0, x = from, peak = from;
  for (int i = 0; i < n; ++i) {
    x = engine::SmoothDamp(x, to, v, smoothTime, maxSpeed, dt);
    peak = std::max(peak, x);
  }
  return {x, peak};
}

TEST(SmoothDamp, SettlesOnTheTargetInAboutTheSmoothTimeWithoutOvershooting) {
  struct Case {
    float smoothTime, dt;
  } cases[] = {{0.1f, 1 / 60.0f}, {0.5f, 1 / 60.0f}, {0.3f, 0.1f}, {0.01f, 1 / 30.0f}};
  for (const Case& c : cases) {
    const int frames = static_cast<int>(std::ceil(c.smoothTime / c.dt));
    const Settled early = Smooth(0, 1, c.smoothTime, c.dt, frames);
    const Settled late = Smooth(0, 1, c.smoothTime, c.dt, frames * 8);
    EXPECT_GT(early.value, 0.4f) << c.smoothTime;  // well on its way after one smooth time
    EXPECT_NEAR(late.value, 1.0f, 1e-3f) << c.smoothTime;
    EXPECT_LE(late.peak, 1.0f) << c.smoothTime;
  }
}

TEST(SmoothDamp, FollowsTheFrameTimeAndAZeroFrameChangesNothing) {
  // Two frames of 1/60 s land close to one frame of 1/30 s.
  EXPECT_NEAR(Smooth(0, 10, 0.2f, 1 / 60.0f, 2).value, Smooth(0, 10, 0.2f, 1 / 30.0f, 1).value, 0.05f);
  float v = 3;
  EXPECT_EQ(engine::SmoothDamp(2, 5, v, 0.1f, kNoCap, 0), 2.0f);
  EXPECT_EQ(v, 3.0f);
  EXPECT_LE(engine::SmoothDamp(2, 5, v, 0.0f, kNoCap, 1 / 60.0f), 5.0f);  // a smooth time of 0 does not divide by it
  EXPECT_TRUE(std::isfinite(v));
}

TEST(SmoothDamp, MaxSpeedCapsTheMovement) {
  const Settled capped = Smooth(0, 100, 0.1f, 1 / 60.0f, 60, 10);  // one second at most 10 per second
  EXPECT_LE(capped.value, 10.5f);
  EXPECT_GT(capped.value, 5.0f);
}

}  // namespace smooth_damp_test
