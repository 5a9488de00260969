/*
 * Tests how work reaches the main thread and which thread runs it. A task waits in the mailbox
 * until a drain is given a time that reaches its due time, and then runs on the draining thread. A
 * CallbackThread sits on top of a mailbox: its callbacks run on another thread, but the drain
 * still decides when, which ties them to the virtual clock. The last test covers the process-wide
 * platform handlers.
 */
#include "engine/platform/mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine.h"
#include "engine/platform/platform.h"

namespace {

using engine::CallbackThread;
using engine::MainThreadMailbox;

TEST(MainThreadMailbox, RunsDueTasksInDueThenPostingOrder) {
  MainThreadMailbox box;
  std::vector<std::string> log;
  box.PostAt(2.0, [&] { log.push_back("late"); });
  box.PostAt(1.0, [&] { log.push_back("a"); });
  box.PostAt(1.0, [&] {
    log.push_back("b");
    box.Post([&] { log.push_back("posted while draining"); });  // due now: same drain
    box.PostAt(1.5, [&] { log.push_back("not yet"); });
  });
  box.Post([&] { log.push_back("now"); });

  EXPECT_EQ(box.Drain(0.5), 1);
  // Three run here: "a", "b" and the task that "b" posts. The tasks due at 1.5 and 2.0 stay
  // behind, hence two pending.
  EXPECT_EQ(box.Drain(1.0), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"now", "a", "b", "posted while draining"}));
  EXPECT_EQ(box.Pending(), 2u);
  box.Drain(2.0);
  EXPECT_EQ(log.back(), "late");
  EXPECT_EQ(box.Pending(), 0u);
}

TEST(MainThreadMailbox, TasksPostedFromManyThreadsAllRunOnTheDrainingThread) {
  MainThreadMailbox box;
  std::atomic<int> posted{0};
  // Plain variables are enough because only the draining thread touches them; the counter the
  // workers share is atomic.
  int ran = 0;
  bool allOnMain = true;
  const auto main = std::this_thread::get_id();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        box.Post([&] {
          ++ran;
          allOnMain = allOnMain && std::this_thread::get_id() == main;
        });
        ++posted;
      }
    });
  while (posted < 400) box.Drain(0);
  for (auto& t : threads) t.join();
  // The loop can end with tasks still queued, since the last posts may come after its last drain.
  // Each post is counted after it returns, so this drain finds whatever is left.
  box.Drain(0);
  EXPECT_EQ(ran, 400);
  EXPECT_TRUE(allOnMain);
}

// A simulated SDK answers 0.25 s after it is asked, from its own thread. Under the virtual clock
// the answer must land in the same frame on every machine: the frame whose time reaches 0.25 s.
TEST(CallbackThread, AnswersLandAtTheDueFrameOnTheCallbackThread) {
  auto clock = std::make_shared<engine::VirtualClock>();
  engine::Engine e(clock);
  MainThreadMailbox box;
  engine::DrainMailboxEachFrame(e, box);
  CallbackThread sdk(box);

  std::atomic<int64_t> answeredFrame{-1};
  std::atomic<bool> offMain{false};
  int64_t seenInUpdate = -1;
  const auto main = std::this_thread::get_id();
  // Keeps the first frame whose update sees the answer. It equals the answering frame only if the
  // mailbox drains before Update.
  e.AddHook(engine::Phase::Update, [&] {
    if (seenInUpdate < 0 && answeredFrame >= 0) seenInUpdate = e.time().frameCount;
  });
  e.Step(0.1);
  sdk.Schedule(0.25, [&] {
    offMain = std::this_thread::get_id() != main;
    answeredFrame = e.time().frameCount;
  });
  for (int i = 0; i < 5; ++i) e.Step(0.1);
  // Asked at t=0.1: due at 0.35, reached by the frame stepped to t=0.4 (the fourth frame).
  EXPECT_EQ(answeredFrame, 4);
  EXPECT_EQ(seenInUpdate, 4) << "the answer is drained before the updates of its frame";
  EXPECT_TRUE(offMain);
}

TEST(CallbackThread, AnAnswerDueAfterItsThreadIsGoneIsDropped) {
  MainThreadMailbox box;
  bool ran = false;
  {
    CallbackThread sdk(box);
    // Due at once, but nothing drains the box inside this block, so the callback is still waiting
    // when its thread is destroyed.
    sdk.Schedule(0, [&] { ran = true; });
  }
  box.Drain(1e9);
  EXPECT_FALSE(ran);
}

TEST(CallbackThread, AThrowingCallbackLeavesTheThreadUsable) {
  MainThreadMailbox box;
  CallbackThread sdk(box);
  int after = 0;
  // An exception escaping a thread's function would end the process, so the second callback
  // running shows the first was contained.
  sdk.Schedule(0, [] { throw std::runtime_error("boom"); });
  sdk.Schedule(0, [&] { ++after; });
  box.Drain(0);
  EXPECT_EQ(after, 1);
}

TEST(PlatformHooks, QuitOpenUrlAndRestartGoThroughTheirHandlers) {
  std::vector<std::string> opened;
  engine::Platform::SetOpenURLHandler([&](const std::string& u) { opened.push_back(u); });
  engine::Platform::OpenURL("https://example.org/store");
  // The handler holds a reference to a local, so it must be removed before the test returns.
  engine::Platform::SetOpenURLHandler(nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/store"});

  {
    engine::Engine e(std::make_shared<engine::VirtualClock>());
    engine::Platform::Quit();  // no handler: the running engine quits
    EXPECT_TRUE(e.quitting());
  }
  int quits = 0;
  engine::Platform::SetQuitHandler([&] { ++quits; });
  engine::Platform::Quit();
  engine::Platform::SetQuitHandler(nullptr);
  EXPECT_EQ(quits, 1);

  EXPECT_FALSE(engine::Platform::RestartRequested());
  engine::Platform::RequestRestart();
  EXPECT_TRUE(engine::Platform::RestartRequested());
  // The request outlives the test, so it is cleared for later ones.
  engine::Platform::ClearRestartRequest();
}

}  // namespace
