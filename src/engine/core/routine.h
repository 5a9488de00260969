// Routines: frame-spanning work as C++20 coroutines, resumed by the frame loop.
//
//   engine::Routine Blink(Image* img) {
//     co_await engine::Seconds(0.5);
//     co_await engine::NextFrame();
//     co_await engine::Until([&] { return request.IsDone(); });
//   }
//   behaviour->StartRoutine(Blink(img));
//
// A routine started on a behaviour ends when the behaviour is destroyed or its object deactivated.
//
// GCC 12 destroys the temporaries of a co_await expression twice. Never put a temporary that owns
// something (a lambda capturing a shared_ptr or a string by value) into the co_await expression:
// name it first (`Until ready([req] { return req->IsDone(); }); co_await ready;`) or capture by
// reference.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class Behaviour;
class Engine;
struct RoutineState;

class Routine {
 public:
  struct promise_type {
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
    RoutineState* state = nullptr;
    std::exception_ptr error;
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  // co_await another routine: it starts at once as a child and the awaiting routine continues
  // when it has finished (an error in the child is rethrown here).
  bool await_ready() const noexcept { return !h_; }
  // Returns false (no suspension) when the child ended before its first wait.
  bool await_suspend(Handle awaiting);
  void await_resume();

  Handle release() {
    auto h = h_;
    h_ = {};
    return h;
  }

 private:
  explicit Routine(Handle h) : h_(h) {}
  Handle h_{};
  std::shared_ptr<RoutineState> child_;
};

// What a running routine waits for.
struct RoutineWait {
  enum class Kind { None, NextFrame, Seconds, RealSeconds, EndOfFrame, Until, Child } kind = Kind::None;
  double until = 0;                  // game or real time, by kind
  int64_t notBeforeFrame = 0;        // never resumed in the frame that started the wait
  std::function<bool()> predicate;
  std::weak_ptr<RoutineState> child;
};

// A handle to a started routine: query or stop it.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
  bool IsRunning() const;
  bool IsDone() const { return !IsRunning(); }
  void Stop();
  // co_await handle: wait until that routine has ended.
  bool await_ready() const noexcept { return IsDone(); }
  void await_suspend(Routine::Handle awaiting);
  void await_resume() const noexcept {}

 private:
  std::weak_ptr<RoutineState> state_;
};

// Awaitables.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
// Scaled game time.
struct Seconds {
  explicit Seconds(double s) : seconds(s) {}
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
// Unscaled real time since start.
struct RealSeconds {
  explicit RealSeconds(double s) : seconds(s) {}
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
// Checked once per frame after the updates, from the next frame on.
struct Until {
  template <class F>
  explicit Until(F&& p) : predicate(std::forward<F>(p)) {}
  std::function<bool()> predicate;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Runs the routines of one engine.
class RoutineScheduler {
 public:
  explicit RoutineScheduler(Engine& engine) : engine_(engine) {}
  ~RoutineScheduler();

  // owner may be null: the routine then lives until it ends or is stopped.
  RoutineHandle Start(Behaviour* owner, Routine routine);
  void StopAll(const Behaviour* owner);
  void StopEverything();
  // Phase steps of the frame loop.
  void ResumeAfterUpdate();
  void ResumeEndOfFrame();
  size_t RunningCount() const;

 private:
  friend class Routine;
  friend class RoutineHandle;
  void Resume(const std::shared_ptr<RoutineState>& s);
  void Finish(const std::shared_ptr<RoutineState>& s);
  void Kill(const std::shared_ptr<RoutineState>& s);
  bool Ready(const RoutineState& s, bool endOfFrame) const;
  void Compact();
  std::shared_ptr<RoutineState> Adopt(Behaviour* owner, Routine::Handle h);

  Engine& engine_;
  std::vector<std::shared_ptr<RoutineState>> states_;
};

struct RoutineState {
  Routine::Handle handle;
  RoutineScheduler* scheduler = nullptr;
  Ref<Behaviour> owner;
  bool hasOwner = false;
  bool running = false;   // inside resume right now
  bool done = false;
  bool killRequested = false;
  RoutineWait wait;
  std::weak_ptr<RoutineState> parent;
  std::vector<std::weak_ptr<RoutineState>> waiters;  // routines awaiting this one through a handle
  std::exception_ptr error;
};

}  // namespace engine
