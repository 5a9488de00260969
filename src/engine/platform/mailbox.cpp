/*
 * Tasks posted from any thread wait in a map sorted by due time, and Drain runs the due ones on
 * its caller's thread. CallbackThread sends its scheduled work through that map, then hands each
 * job from the drain to its own thread and blocks until it ends. Each class guards its state with
 * its own mutex, and neither holds it while a task or job runs.
 */
#include "engine/platform/mailbox.h"

#include "engine/core/console.h"
#include "engine/core/engine.h"

namespace engine {

MainThreadMailbox& MainThreadMailbox::Default() {
  static MainThreadMailbox mailbox;
  return mailbox;
}

void MainThreadMailbox::PostAt(double dueTime, Task task) {
  if (!task) return;
  std::lock_guard lock(mutex_);
  // The counter breaks ties between equal due times: posts for 2.0, 1.0, 2.0 get keys (2.0, 0),
  // (1.0, 1), (2.0, 2) and run second, first, third.
  tasks_.emplace(std::make_pair(dueTime, next_++), std::move(task));
}

int MainThreadMailbox::Drain(double now) {
  {
    std::lock_guard lock(mutex_);
    drainThread_ = std::this_thread::get_id();
  }
  int ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      auto it = tasks_.begin();
      if (it == tasks_.end() || it->first.first > now) break;
      task = std::move(it->second);
      // Erased before it runs, so a task that throws is not run again by the next drain.
      tasks_.erase(it);
    }
    ++ran;
    task();  // outside the lock: a task may post more
  }
  return ran;
}

size_t MainThreadMailbox::Pending() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void MainThreadMailbox::Clear() {
  // Outlives the lock below, so captured objects are destroyed with the mutex free and their
  // destructors may use the mailbox.
  std::multimap<std::pair<double, uint64_t>, Task> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_);
  }
}

bool MainThreadMailbox::OnDrainThread() const {
  std::lock_guard lock(mutex_);
  return drainThread_ == std::this_thread::get_id();
}

int DrainMailboxEachFrame(Engine& engine, MainThreadMailbox& mailbox) {
  return engine.AddHook(Phase::Input, [&engine, &mailbox] { mailbox.Drain(engine.clock().Now()); });
}

CallbackThread::CallbackThread(MainThreadMailbox& mailbox) : mailbox_(mailbox), thread_([this] { Loop(); }) {}

CallbackThread::~CallbackThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void CallbackThread::Schedule(double delaySeconds, std::function<void()> fn) {
  Engine* engine = Engine::Current();
  const double now = engine ? engine->clock().Now() : 0.0;
  // Weak, so a waiting task does not keep the flag alive: after the owner is gone, lock() yields
  // null and the task does nothing.
  std::weak_ptr<bool> alive = alive_;
  // The thread is destroyed on the main thread, which is also where this task runs, so the check
  // and the use cannot race.
  mailbox_.PostAt(now + delaySeconds, [this, alive, fn = std::move(fn)] {
    if (alive.lock()) RunAndWait(fn);
  });
}

void CallbackThread::RunAndWait(const std::function<void()>& fn) {
  std::unique_lock lock(mutex_);
  job_ = &fn;
  done_ = false;
  // The new number tells Loop that a job is waiting, which a spurious wakeup cannot imitate.
  ++generation_;
  cv_.notify_all();
  cv_.wait(lock, [this] { return done_; });
  job_ = nullptr;
}

void CallbackThread::Loop() {
  std::unique_lock lock(mutex_);
  uint64_t seen = 0;
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
    // Checked before stop_, so a job already handed over still runs and its waiter is released.
    if (generation_ != seen) {
      seen = generation_;
      const auto* job = job_;
      lock.unlock();
      // An SDK callback that throws must not take the SDK thread down with it.
      try {
        (*job)();
      } catch (const std::exception& e) {
        Console::Error(std::string("SDK callback failed: ") + e.what());
      } catch (...) {
        Console::Error("SDK callback failed");
      }
      lock.lock();
      done_ = true;
      cv_.notify_all();
      continue;
    }
    if (stop_) return;
  }
}

}  // namespace engine
