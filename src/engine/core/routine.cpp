/*
 * Runs coroutines across frames: each started routine gets a RoutineState, and the scheduler
 * resumes it once its wait is met. An awaitable writes its wait into that state as the coroutine
 * suspends, and the two phase steps test it with Ready. Waits on another routine are ended by
 * Finish instead, which resumes the parent and the waiters directly. From Adopt on, the coroutine
 * frame belongs to its state, and Finish or Kill destroys it. The phase steps walk a copy of the
 * state list, because resumed code may start further routines.
 */
#include "engine/core/routine.h"

#include <algorithm>
#include <string>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"

namespace engine {

namespace {
RoutineState& StateOf(Routine::Handle h) { return *h.promise().state; }
Engine& EngineOf(Routine::Handle) { return *Engine::Current(); }
// Stamps the earliest frame for the resume: a wait begun in frame 10 is not tested before frame
// 11.
void SetWait(Routine::Handle h, RoutineWait w) {
  w.notBeforeFrame = Engine::Current()->time().frameCount + 1;
  StateOf(h).wait = std::move(w);
}
std::string ErrorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}
}  // namespace

// ---- Routine

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (h_) h_.destroy();
    h_ = o.h_;
    o.h_ = {};
  }
  return *this;
}

Routine::~Routine() {
  if (h_) h_.destroy();
}

bool Routine::await_suspend(Handle awaiting) {
  RoutineState& parent = StateOf(awaiting);
  RoutineScheduler& sched = *parent.scheduler;
  Behaviour* owner = parent.hasOwner ? parent.owner.get() : nullptr;
  child_ = sched.Adopt(owner, release());
  // Adopt sets this only for a live owner. Copying it keeps the child bound to ownership even if
  // the owner has just died, so the next update step ends it.
  child_->hasOwner = parent.hasOwner;
  // The parent is known here only by reference; the weak link has to come from the shared_ptr in
  // the list.
  for (auto& s : sched.states_)
    if (s.get() == &parent) child_->parent = s;
  RoutineWait w;
  w.kind = RoutineWait::Kind::Child;
  w.child = child_;
  parent.wait = std::move(w);
  // If the child finishes inside this call, Finish tries to resume the parent, but the parent is
  // still marked running and that attempt returns. The false below then carries it on.
  sched.Resume(child_);
  if (child_->done) {
    // The child ended without waiting: the parent goes on at once instead of suspending.
    parent.wait = {};
    return false;
  }
  return true;
}

void Routine::await_resume() {
  if (child_ && child_->error) {
    // Finish does not log an error when there is a parent; it surfaces here, inside the awaiting
    // routine, which may catch it.
    auto e = child_->error;
    child_.reset();
    std::rethrow_exception(e);
  }
  child_.reset();
}

// ---- RoutineHandle

bool RoutineHandle::IsRunning() const {
  auto s = state_.lock();
  return s && !s->done;
}

void RoutineHandle::Stop() {
  if (auto s = state_.lock(); s && !s->done) s->scheduler->Kill(s);
}

// await_ready has just found the target running, so the lock yields it. Only a waiter link is
// added, not a parent link, so stopping this routine leaves the target running.
void RoutineHandle::await_suspend(Routine::Handle awaiting) {
  RoutineState& me = StateOf(awaiting);
  auto target = state_.lock();
  for (auto& s : me.scheduler->states_)
    if (s.get() == &me) target->waiters.push_back(s);
  RoutineWait w;
  w.kind = RoutineWait::Kind::Child;
  w.child = target;
  me.wait = std::move(w);
}

// ---- awaitables

void NextFrame::await_suspend(Routine::Handle h) const {
  RoutineWait w;
  w.kind = RoutineWait::Kind::NextFrame;
  SetWait(h, std::move(w));
}

void EndOfFrame::await_suspend(Routine::Handle h) const {
  RoutineWait w;
  w.kind = RoutineWait::Kind::EndOfFrame;
  SetWait(h, std::move(w));
  StateOf(h).wait.notBeforeFrame = EngineOf(h).time().frameCount;  // the end of this very frame
}

void Seconds::await_suspend(Routine::Handle h) const {
  RoutineWait w;
  w.kind = RoutineWait::Kind::Seconds;
  // Seconds(0.5) awaited at game time 2.0 gives 2.5, and the first update step at or past that
  // resumes the routine.
  w.until = EngineOf(h).time().time + seconds;
  SetWait(h, std::move(w));
}

void RealSeconds::await_suspend(Routine::Handle h) const {
  RoutineWait w;
  w.kind = RoutineWait::Kind::RealSeconds;
  w.until = EngineOf(h).realtimeSinceStartup() + seconds;
  SetWait(h, std::move(w));
}

void Until::await_suspend(Routine::Handle h) {
  RoutineWait w;
  w.kind = RoutineWait::Kind::Until;
  w.predicate = std::move(predicate);
  SetWait(h, std::move(w));
}

// ---- RoutineScheduler

RoutineScheduler::~RoutineScheduler() { StopEverything(); }

std::shared_ptr<RoutineState> RoutineScheduler::Adopt(Behaviour* owner, Routine::Handle h) {
  auto s = std::make_shared<RoutineState>();
  s->handle = h;
  s->scheduler = this;
  if (owner) {
    s->owner = Ref<Behaviour>(owner);
    s->hasOwner = true;
  }
  h.promise().state = s.get();
  states_.push_back(s);
  return s;
}

RoutineHandle RoutineScheduler::Start(Behaviour* owner, Routine routine) {
  Routine::Handle h = routine.release();
  // After release() nothing else frees the coroutine frame, so the refusal below has to destroy
  // it.
  if (!h) return {};
  if (owner && (owner->IsDestroyed() || !owner->sceneObject() || !owner->sceneObject()->activeInHierarchy())) {
    Console::Error("Routine couldn't be started because the behaviour's object is inactive or destroyed");
    h.destroy();
    return {};
  }
  auto s = Adopt(owner, h);
  RoutineHandle handle(s);
  // Runs the routine up to its first wait before Start returns; the handle may therefore already
  // report done.
  Resume(s);
  return handle;
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& s) {
  // Resuming a coroutine that is not suspended is undefined, so a nested call for a running one
  // must stop here.
  if (s->done || s->running) return;
  s->wait = {};
  s->running = true;
  s->handle.resume();
  s->running = false;
  // A routine stopped from within its own code cannot have its frame destroyed while executing;
  // Kill left a request, carried out now that control is back.
  if (s->killRequested) {
    Kill(s);
    return;
  }
  if (s->handle.done()) Finish(s);
}

void RoutineScheduler::Finish(const std::shared_ptr<RoutineState>& s) {
  s->done = true;
  // The promise lives in the coroutine frame, so the error is copied out before the frame is
  // destroyed.
  s->error = s->handle.promise().error;
  auto parent = s->parent.lock();
  if (s->error && !parent) Console::Exception("Error in routine: " + ErrorText(s->error), {});
  s->handle.destroy();
  s->handle = {};
  // Whoever awaited this routine continues at once, in the same frame.
  if (parent && !parent->done && parent->wait.kind == RoutineWait::Kind::Child) Resume(parent);
  auto waiters = std::move(s->waiters);
  for (auto& w : waiters)
    if (auto ws = w.lock(); ws && !ws->done && ws->wait.kind == RoutineWait::Kind::Child) Resume(ws);
}

void RoutineScheduler::Kill(const std::shared_ptr<RoutineState>& s) {
  if (s->done) return;
  if (s->running) {
    s->killRequested = true;  // destroyed once it next suspends
    return;
  }
  // Set before the frame goes, so a Stop reached from destructors of the coroutine's locals finds
  // nothing left to do.
  s->done = true;
  // A child awaited by this routine dies with it.
  if (s->wait.kind == RoutineWait::Kind::Child)
    if (auto c = s->wait.child.lock(); c && c->parent.lock() == s) Kill(c);
  if (s->handle) {
    s->handle.destroy();
    s->handle = {};
  }
}

void RoutineScheduler::StopAll(const Behaviour* owner) {
  auto snapshot = states_;
  for (auto& s : snapshot)
    if (s->hasOwner && !s->done) {
      // Uses the weak pointer because Ref::get() would hide a behaviour already marked destroyed.
      // Routines whose owner has gone entirely are killed too, whichever owner was passed.
      auto o = s->owner.weak().lock();
      if (!o || o.get() == owner) Kill(s);
    }
}

void RoutineScheduler::StopEverything() {
  auto snapshot = states_;
  for (auto& s : snapshot) {
    s->running = false;
    Kill(s);
  }
  states_.clear();
}

bool RoutineScheduler::Ready(const RoutineState& s, bool endOfFrame) const {
  const auto& w = s.wait;
  const FrameTime& t = engine_.time();
  // Tested first so that these waits pass only in the end-of-frame step and the other kinds only
  // in the update step.
  if (w.kind == RoutineWait::Kind::EndOfFrame) return endOfFrame && t.frameCount >= w.notBeforeFrame;
  if (endOfFrame || t.frameCount < w.notBeforeFrame) return false;
  switch (w.kind) {
    case RoutineWait::Kind::None:
    case RoutineWait::Kind::NextFrame: return true;
    case RoutineWait::Kind::Seconds: return t.time >= w.until;
    case RoutineWait::Kind::RealSeconds: return engine_.realtimeSinceStartup() >= w.until;
    case RoutineWait::Kind::Until: return w.predicate ? w.predicate() : true;
    case RoutineWait::Kind::Child: return false;  // resumed by the child's end
    default: return false;
  }
}

void RoutineScheduler::ResumeAfterUpdate() {
  auto snapshot = states_;
  for (auto& s : snapshot) {
    if (s->done || s->running) continue;
    if (s->hasOwner) {
      Behaviour* o = s->owner.get();
      // Checked before the wait condition, so a predicate that uses the owner is not called once
      // the owner is gone.
      if (!o || !o->sceneObject() || !o->sceneObject()->activeInHierarchy()) {
        Kill(s);
        continue;
      }
    }
    bool ready = false;
    // Only the condition needs the guard; exceptions from the routine's own body end up in its
    // promise.
    try {
      ready = Ready(*s, false);
    } catch (const std::exception& e) {
      Console::Exception(std::string("Error in routine wait condition: ") + e.what(), {});
      Kill(s);
      continue;
    }
    if (ready) Resume(s);
  }
  Compact();
}

void RoutineScheduler::ResumeEndOfFrame() {
  auto snapshot = states_;
  for (auto& s : snapshot)
    if (!s->done && !s->running && Ready(*s, true)) Resume(s);
  Compact();
}

void RoutineScheduler::Compact() {
  states_.erase(std::remove_if(states_.begin(), states_.end(), [](auto& s) { return s->done; }), states_.end());
}

size_t RoutineScheduler::RunningCount() const {
  // Ended routines stay listed until Compact, so the list's size would count too many.
  return static_cast<size_t>(std::count_if(states_.begin(), states_.end(), [](auto& s) { return !s->done; }));
}

}  // namespace engine
