/*
 * Runs coroutines owned by a component and checks in which frame each wait lets them go on.
 * StartRoutine runs the body up to its first wait, and after that only Engine::Step on the virtual
 * clock moves it forward. Bodies append to a shared log, so the tests see both the order and what
 * never ran. The later tests end routines early: by destroying or deactivating the owner, by an
 * exception, and by a handle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace {

using namespace engine;

// Needs no behaviour of its own; it is there to own routines.
class Host : public Behaviour {};

class RoutineTest : public ::testing::Test {
 protected:
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  // Declaration order matters: the clock goes into the engine, and the object is created once the
  // engine exists.
  Engine engine{clock};
  SceneObjectPtr obj = SceneObject::Create("Host");
  Host* host = obj->AddComponent<Host>();
  std::vector<std::string> log;
};

// Every entry carries the frame count at which the body resumed, so a wait that ends a frame early
// or late changes the text.
Routine Waits(std::vector<std::string>& log, Engine& e) {
  log.push_back("start@" + std::to_string(e.time().frameCount));
  co_await NextFrame();
  log.push_back("next@" + std::to_string(e.time().frameCount));
  co_await Seconds(0.5);
  log.push_back("seconds@" + std::to_string(e.time().frameCount));
  co_await EndOfFrame();
  log.push_back("eof@" + std::to_string(e.time().frameCount));
}

TEST_F(RoutineTest, WaitsOnTheVirtualClock) {
  host->StartRoutine(Waits(log, engine));
  EXPECT_EQ(log, (std::vector<std::string>{"start@0"})) << "runs at once up to the first wait";
  engine.Step(0.1);  // frame 1
  engine.Step(0.1);  // frame 2: 0.2 s
  EXPECT_EQ(log.back(), "next@1");
  for (int i = 0; i < 3; ++i) engine.Step(0.1);  // the 0.5 s wait began at 0.1 s, in frame 1
  EXPECT_EQ(log.back(), "next@1");
  engine.Step(0.1);  // frame 6: time 0.6 >= 0.1 + 0.5
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "seconds@6");
  EXPECT_EQ(log[3], "eof@6") << "end of frame resumes within the same frame";
}

TEST_F(RoutineTest, RealSecondsIgnoreTimeScaleAndUntilChecksEachFrame) {
  // Game time stands still from here, so only a wait on real time can end.
  engine.time().timeScale = 0;
  bool flag = false;
  // The captures live in the lambda object, not in the coroutine's frame, so the lambda is a named
  // local that outlives the routine.
  auto r = [&]() -> Routine {
    co_await RealSeconds(0.25);
    log.push_back("real");
    co_await Until([&] { return flag; });
    log.push_back("until");
  };
  host->StartRoutine(r());
  engine.Step(0.2);
  EXPECT_TRUE(log.empty());
  // Real time is now 0.3, past the 0.25 asked for; after the first step it was 0.2.
  engine.Step(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"real"}));
  engine.Step(0.1);
  flag = true;
  // Setting the flag resumes nothing by itself. The condition is looked at again in the next Step.
  EXPECT_EQ(log.size(), 1u);
  engine.Step(0.1);
  EXPECT_EQ(log.back(), "until");
}

Routine Child(std::vector<std::string>& log) {
  log.push_back("child-begin");
  co_await NextFrame();
  log.push_back("child-end");
}

Routine Parent(std::vector<std::string>& log) {
  co_await Child(log);
  log.push_back("parent-after");
}

TEST_F(RoutineTest, AwaitingAnotherRoutineContinuesWhenItEnds) {
  host->StartRoutine(Parent(log));
  EXPECT_EQ(log, (std::vector<std::string>{"child-begin"}));
  // One step is enough for both: the parent goes on in the same frame in which its child ends.
  engine.Step(0.0);
  EXPECT_EQ(log, (std::vector<std::string>{"child-begin", "child-end", "parent-after"}));
  EXPECT_EQ(engine.routines().RunningCount(), 0u);
}

Routine Immediate(std::vector<std::string>& log) {
  log.push_back("immediate");
  co_return;
}

Routine ParentOfImmediate(std::vector<std::string>& log) {
  co_await Immediate(log);
  log.push_back("after-immediate");
  co_await NextFrame();
  log.push_back("next");
}

TEST_F(RoutineTest, AChildThatNeverWaitsLetsTheParentGoOnAtOnce) {
  host->StartRoutine(ParentOfImmediate(log));
  EXPECT_EQ(log, (std::vector<std::string>{"immediate", "after-immediate"}));
  engine.Step(0.0);
  EXPECT_EQ(log.back(), "next");
}

// Its destructor shows that the suspended coroutine's frame was destroyed, which the log cannot
// show because the body never resumes.
struct Guard {
  bool* flag;
  ~Guard() { *flag = true; }
};

TEST_F(RoutineTest, DestroyedOrDeactivatedOwnerStopsItsRoutines) {
  bool cleaned = false;
  auto r = [&]() -> Routine {
    Guard g{&cleaned};
    co_await Seconds(10);
    log.push_back("never");
  };
  host->StartRoutine(r());
  engine.Step(0.1);
  Destroy(obj.get());
  engine.Step(0.1);
  EXPECT_TRUE(cleaned) << "the routine's frame is destroyed with its owner";
  // 20 s in all, well past the 10 s wait, so a routine still scheduled would have logged.
  for (int i = 0; i < 200; ++i) engine.Step(0.1);
  EXPECT_TRUE(log.empty());

  auto other = SceneObject::Create("Other");
  auto* h2 = other->AddComponent<Host>();
  auto r2 = [&]() -> Routine {
    co_await NextFrame();
    log.push_back("ran");
  };
  auto handle = h2->StartRoutine(r2());
  EXPECT_TRUE(handle.IsRunning());
  other->SetActive(false);
  EXPECT_FALSE(handle.IsRunning());
  // Activating the object again does not bring back a routine that deactivation stopped.
  other->SetActive(true);
  engine.Step(0.1);
  EXPECT_TRUE(log.empty());
}

TEST_F(RoutineTest, ErrorInRoutineIsLoggedAndOthersGoOn) {
  auto bad = []() -> Routine {
    // Waiting first makes the exception come out during Step and not inside StartRoutine.
    co_await NextFrame();
    throw std::runtime_error("boom");
  };
  auto good = [&]() -> Routine {
    co_await NextFrame();
    co_await NextFrame();
    log.push_back("good");
  };
  host->StartRoutine(bad());
  // Started after the failing routine and waiting two frames, so it must survive the step with the
  // error and the one after.
  host->StartRoutine(good());
  engine.Step(0.0);
  engine.Step(0.0);
  EXPECT_EQ(log, (std::vector<std::string>{"good"}));
}

TEST_F(RoutineTest, StopFromInsideTheRoutineEndsItAfterItSuspends) {
  RoutineHandle handle;
  auto r = [&]() -> Routine {
    // The handle is assigned only when StartRoutine returns, so the body must wait once before
    // using it.
    co_await NextFrame();
    // The body is still executing, so it carries on to its next wait and is ended there.
    handle.Stop();
    log.push_back("after-stop");
    co_await NextFrame();
    log.push_back("never");
  };
  handle = host->StartRoutine(r());
  engine.Step(0.0);
  engine.Step(0.0);
  EXPECT_EQ(log, (std::vector<std::string>{"after-stop"}));
  EXPECT_FALSE(handle.IsRunning());
}

}  // namespace
