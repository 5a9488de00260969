// The Lua runtime inside the frame loop: the looper behaviour and waits on routines, with the
// engine's virtual clock.
#include "engine/lua/looper.h"

#include "engine/core/engine.h"
#include "lua_fixture.h"

namespace testlua {
namespace {

class LooperTest : public LuaTest {
 protected:
  LooperTest() {
    looper = obj->AddComponent<engine::lua::LuaLooper>();
    waits.emplace(*looper);
    state.SetWaitScheduler(&*waits);
    state.Start();
    looper->SetState(&state);
  }
  // This runs before any member is destroyed. The waits go next, while state belongs to the base
  // class and stays open until the base destructor closes it, so the pointer to the waits has to
  // be cleared here.
  ~LooperTest() override { state.SetWaitScheduler(nullptr); }
  std::string Trace() {
    state.DoString("trace_text = table.concat(trace, ',')");
    lua_getglobal(state.L(), "trace_text");
    std::string s = lua_tostring(state.L(), -1);
    lua_pop(state.L(), 1);
    return s;
  }
  std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
  engine::Engine engine{clock};
  engine::SceneObjectPtr obj = engine::SceneObject::Create("LuaManager");
  engine::lua::LuaLooper* looper = nullptr;
  std::optional<engine::lua::RoutineWaits> waits;
};

TEST_F(LooperTest, FramesAndWaitsRunOnTheEngine) {
  Run(R"lua(
    trace = {}
    UpdateBeat:Add(function(dt) if #trace < 2 then trace[#trace + 1] = "update " .. dt end end)
    coroutine.start(function()
      coroutine.wait(0.1)
      trace[#trace + 1] = "waited"
      coroutine.step()
      trace[#trace + 1] = "stepped"
    end)
  )lua");
  engine.Step(0.05);
  EXPECT_EQ(Trace(), "update 0.05");
  // The elapsed time reaches 0.1 in this frame. The beat's entry stands before "waited", so the
  // update listener ran ahead of the resumed coroutine.
  engine.Step(0.05);
  EXPECT_EQ(Trace(), "update 0.05,update 0.05,waited");
  // The trace already holds three entries, so the listener's #trace < 2 test keeps it quiet and
  // the new entry comes from the coroutine alone.
  engine.Step(0.05);
  EXPECT_EQ(Trace(), "update 0.05,update 0.05,waited,stepped");
}

TEST_F(LooperTest, WaitsEndWithTheirBehaviour) {
  Run("trace = {} coroutine.start(function() coroutine.wait(0.1) trace[#trace + 1] = 'woke' end)");
  engine::DestroyImmediate(obj.get());
  // 0.2 is past the 0.1 wait, so a wait that outlived its looper would leave "woke" in the trace.
  engine.Step(0.2);
  EXPECT_EQ(Trace(), "");
}

}  // namespace
}  // namespace testlua
