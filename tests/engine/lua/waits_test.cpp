// The per-frame beats and script waits, driven frame by frame with explicit time steps.
#include "engine/lua/frame_driver.h"
#include "engine/lua/waits.h"
#include "lua_fixture.h"

namespace testlua {
namespace {

class WaitsTest : public LuaTest {
 protected:
  WaitsTest() : driver(state) {
    state.SetWaitScheduler(&scheduler);
    state.Start();
  }
  // One frame of the loop: waits, then the phases.
  void Frame(double dt) {
    // Waits are stepped ahead of the beats, so a coroutine resumed in this frame runs before the
    // frame's fixed, update and late listeners.
    scheduler.Step(dt);
    driver.FixedUpdate(dt);
    driver.Update(dt, dt);
    driver.LateUpdate();
  }
  std::string Trace() {
    state.DoString("trace_text = table.concat(trace, ',')");
    lua_getglobal(state.L(), "trace_text");
    // The text is copied into s before the pop, since Lua may collect a string once nothing in the
    // state refers to it.
    std::string s = lua_tostring(state.L(), -1);
    lua_pop(state.L(), 1);
    return s;
  }
  engine::lua::StepScheduler scheduler;
  engine::lua::FrameDriver driver;
};

TEST_F(WaitsTest, TimedWaitsResumeOnTheFirstFrameTheirTimeHasPassed) {
  Run(R"lua(
    trace = {}
    coroutine.start(function(tag)
      trace[#trace + 1] = tag
      coroutine.wait(0.1)
      trace[#trace + 1] = "after 0.1"
      coroutine.wait(0)
      trace[#trace + 1] = "next frame"
    end, "started")
  )lua");
  // No frame has run yet: coroutine.start runs the body at once up to its first wait and passes
  // the extra argument on as tag.
  EXPECT_EQ(Trace(), "started");
  Frame(0.05);
  EXPECT_EQ(Trace(), "started");
  Frame(0.05);
  EXPECT_EQ(Trace(), "started,after 0.1");
  // A zero time step is enough for wait(0). It did not resume within the step that started it, but
  // it needs a new frame rather than any elapsed time.
  Frame(0.0);
  EXPECT_EQ(Trace(), "started,after 0.1,next frame");
  EXPECT_EQ(scheduler.Pending(), 0u);
}

TEST_F(WaitsTest, FrameWaitsCountFrames) {
  Run(R"lua(
    trace = {}
    coroutine.start(function()
      coroutine.step()
      trace[#trace + 1] = "1"
      coroutine.step(3)
      trace[#trace + 1] = "4"
    end)
  )lua");
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    Frame(1.0 / 60);
    seen.push_back(Trace());
  }
  // step() resumes in frame 1 and step(3) counts on from there, so "4" first appears in the fourth
  // frame, at index 3.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "1", "1", "1,4", "1,4"}));
}

TEST_F(WaitsTest, StoppedCoroutinesDoNotResume) {
  Run(R"lua(
    trace = {}
    co = coroutine.start(function() coroutine.wait(1) trace[#trace + 1] = "woke" end)
    coroutine.stop(co)
  )lua");
  // Two seconds is well past the one-second wait, so an empty trace means the stop took effect and
  // not that the time was too short.
  Frame(2);
  EXPECT_EQ(Trace(), "");
}

TEST_F(WaitsTest, AFailingCoroutineIsLoggedAndTheFramesGoOn) {
  Run(R"lua(
    trace = {}
    coroutine.start(function() coroutine.wait(0.1) error("coroutine failed") end)
    coroutine.start(function() coroutine.wait(0.2) trace[#trace + 1] = "other ran" end)
  )lua");
  // The first coroutine is due and fails here. The second, due at 0.2, is still waiting and has to
  // resume normally in the next frame.
  Frame(0.1);
  EXPECT_NE(Logged().find("coroutine failed"), std::string::npos) << Logged();
  EXPECT_NE(Logged().find("stack traceback"), std::string::npos) << Logged();
  Frame(0.1);
  EXPECT_EQ(Trace(), "other ran");
}

TEST_F(WaitsTest, WaitingOutsideACoroutineIsAnError) {
  EXPECT_NE(ErrorOf("coroutine.wait(1)").find("inside a coroutine"), std::string::npos);
}

TEST_F(WaitsTest, BeatsRunEachPhaseAndSurviveFailingListeners) {
  // Passing obj to Add makes it the listener's first argument, ahead of dt. once is declared
  // before it is assigned so that the function can name itself when it removes itself, which
  // happens while UpdateBeat is still running its listeners.
  Run(R"lua(
    trace = {}
    local obj = { name = "obj" }
    function obj.Update(self, dt) trace[#trace + 1] = self.name .. ":" .. dt end
    UpdateBeat:Add(function() error("listener failed") end)
    UpdateBeat:Add(obj.Update, obj)
    LateUpdateBeat:Add(function() trace[#trace + 1] = "late" end)
    FixedUpdateBeat:Add(function(dt) trace[#trace + 1] = "fixed" end)
    local once
    once = function() trace[#trace + 1] = "once"; UpdateBeat:Remove(once) end
    UpdateBeat:Add(once)
  )lua");
  Frame(0.5);
  EXPECT_EQ(Trace(), "fixed,obj:0.5,once,late");
  EXPECT_NE(Logged().find("UpdateBeat: test:5: listener failed"), std::string::npos) << Logged();
  // once is gone and the other two remain. The failing listener is not dropped for its error,
  // which is why Count gives 2 and not 1.
  Frame(0.25);
  EXPECT_EQ(Trace(), "fixed,obj:0.5,once,late,fixed,obj:0.25,late");
  Run("assert(UpdateBeat:Count() == 2)");
}

TEST_F(WaitsTest, AClosedStateIgnoresItsPendingWaitsAndFrames) {
  Run("coroutine.start(function() coroutine.wait(1) end)");
  state.Close();
  // The step of 2 would make the one-second wait due, so this frame would resume the coroutine if
  // the wait were still live.
  Frame(2);  // neither the wait nor the driver touches the closed state
  EXPECT_EQ(scheduler.Pending(), 0u);
}

}  // namespace
}  // namespace testlua
