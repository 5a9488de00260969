// The frame thread's mailbox: other threads (simulated SDKs, workers) hand it work, and the frame
// loop runs that work on the main thread at one point of the frame (the start of the input phase).
//
// Work can be due at a clock time. Under the virtual clock a simulation posts its answer for
// "now + delay" at the moment it is asked, so the answer lands at a frame fixed by virtual time,
// whatever the speed of the machine or of the thread that will produce it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace engine {

class Engine;

class MainThreadMailbox {
 public:
  using Task = std::function<void()>;

  MainThreadMailbox() = default;
  MainThreadMailbox(const MainThreadMailbox&) = delete;
  MainThreadMailbox& operator=(const MainThreadMailbox&) = delete;

  // The mailbox the frame loop drains.
  static MainThreadMailbox& Default();

  // Any thread: run at the next drain.
  void Post(Task task) { PostAt(-1e300, std::move(task)); }
  // Any thread: run at the first drain whose clock time is at or after dueTime. Tasks run in
  // order of due time, then of posting.
  void PostAt(double dueTime, Task task);

  // Main thread: runs every task due at `now`, including tasks those tasks post for `now`.
  // Returns how many ran. A task that throws is dropped and the exception goes to the caller.
  int Drain(double now);
  // Tasks waiting, due or not.
  size_t Pending() const;
  // Forgets every waiting task (a test's clean slate, or shutdown).
  void Clear();
  // The thread of the last drain: callbacks compare against it to learn where they run.
  bool OnDrainThread() const;

 private:
  mutable std::mutex mutex_;
  std::multimap<std::pair<double, uint64_t>, Task> tasks_;
  uint64_t next_ = 0;
  std::thread::id drainThread_ = std::this_thread::get_id();
};

// Drains the mailbox at the start of every frame's input phase (before input, updates and
// routines), with the engine's clock time. Returns the hook id.
int DrainMailboxEachFrame(Engine& engine, MainThreadMailbox& mailbox = MainThreadMailbox::Default());

// A thread of its own on which a simulated SDK calls back, the way a real SDK does.
// Schedule(delay, fn) posts to the mailbox for now + delay; when that frame drains, fn runs on
// this thread while the frame thread waits for it, so the order of events and the frame they land
// in are fixed, yet the code still runs off the main thread. Posted callbacks whose owner is gone
// must check for that themselves.
class CallbackThread {
 public:
  explicit CallbackThread(MainThreadMailbox& mailbox = MainThreadMailbox::Default());
  ~CallbackThread();
  CallbackThread(const CallbackThread&) = delete;
  CallbackThread& operator=(const CallbackThread&) = delete;

  void Schedule(double delaySeconds, std::function<void()> fn);
  // Runs fn on this thread now and waits for it.
  void RunAndWait(const std::function<void()>& fn);
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void Loop();

  MainThreadMailbox& mailbox_;
  std::mutex mutex_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;
  bool done_ = false;
  bool stop_ = false;
  uint64_t generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread thread_;
};

}  // namespace engine
