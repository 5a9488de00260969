/*
 * Runs the frame loop: Tick moves the times, takes hooks, component callbacks and routines through
 * a fixed order of phases, and then carries out the destructions queued so far. Components wait in
 * a queue for Start and get their updates only after it has been called. Standard exceptions from
 * hooks and component callbacks are logged, so one failure does not end the frame. Engines nest: a
 * new one becomes current and restores the previous one when it is destroyed while current.
 */
#include "engine/core/engine.h"

#include <algorithm>

#include "engine/core/console.h"
#include "engine/core/random.h"

namespace engine {

namespace {
Engine* g_current = nullptr;
uint64_t g_serial = 0;
}

Engine::Engine(std::shared_ptr<Clock> clock) : clock_(clock ? std::move(clock) : std::make_shared<RealClock>()) {
  virtual_ = dynamic_cast<VirtualClock*>(clock_.get());
  // A fixed seed on a virtual clock makes random numbers repeat from run to run.
  Random::InitState(virtual_ ? Random::kVirtualClockSeed : std::random_device{}());
  start_ = clock_->Now();
  wall_start_ = std::chrono::system_clock::now();
  thread_ = std::this_thread::get_id();
  last_frame_ = start_;
  routines_ = std::make_unique<RoutineScheduler>(*this);
  persistent_ = std::make_unique<Scene>("DontDestroyOnLoad");
  persistent_->handle_ = -1;
  serial_ = ++g_serial;
  previous_ = g_current;
  g_current = this;
  active_ = CreateScene("Untitled");
}

Engine::~Engine() {
  // Routines stop before the objects go. The engine stays current throughout the teardown, so code
  // run by it can still reach Current().
  routines_->StopEverything();
  for (auto& s : scenes_) s->DestroyAll();
  persistent_->DestroyAll();
  components_.clear();
  if (g_current == this) g_current = previous_;
}

Engine* Engine::Current() { return g_current; }

bool DeterministicResults() { return g_current && g_current->virtualClock(); }

std::chrono::system_clock::time_point Engine::WallClock() {
  if (!g_current || !g_current->virtual_ || std::this_thread::get_id() != g_current->thread_)
    return std::chrono::system_clock::now();
  auto since = std::chrono::duration<double>(g_current->realtimeSinceStartup());
  return g_current->wall_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(since);
}

Scene* Engine::CreateScene(const std::string& name) {
  scenes_.push_back(std::make_unique<Scene>(name));
  scenes_.back()->handle_ = next_scene_handle_++;
  return scenes_.back().get();
}

void Engine::SetActiveScene(Scene* scene) {
  if (scene) active_ = scene;
}

void Engine::UnloadScene(Scene* scene) {
  if (!scene || scene == persistent_.get()) return;
  scene->DestroyAll();
  scene->loaded_ = false;
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& p) { return p.get() == scene; });
  if (it == scenes_.end()) return;
  // Keeps the scene alive until return, after active_ has moved off it; callers' pointers to it
  // are invalid from then on. Unloading the last active scene creates an empty one, so active_ is
  // not left null.
  std::unique_ptr<Scene> dead = std::move(*it);
  scenes_.erase(it);
  if (active_ == scene) active_ = scenes_.empty() ? CreateScene("Untitled") : scenes_.front().get();
}

std::vector<Scene*> Engine::loadedScenes() const {
  std::vector<Scene*> out;
  for (auto& s : scenes_) out.push_back(s.get());
  out.push_back(persistent_.get());
  return out;
}

Scene* Engine::FindScene(const std::string& name) const {
  // The persistent scene is not searched, and among equal names the earliest created wins.
  for (auto& s : scenes_)
    if (s->name() == name) return s.get();
  return nullptr;
}

int Engine::AddHook(Phase phase, std::function<void()> fn) {
  int id = next_hook_++;
  hooks_.push_back({id, phase, std::move(fn)});
  return id;
}

void Engine::RemoveHook(int id) {
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [&](auto& h) { return h.id == id; }), hooks_.end());
}

void Engine::RunHooks(Phase phase) {
  // Copy: a hook may add or remove hooks.
  std::vector<std::function<void()>> run;
  // A hook removed by an earlier one in the same phase therefore still runs this time, and an
  // added one waits for the phase's next run.
  for (auto& h : hooks_)
    if (h.phase == phase) run.push_back(h.fn);
  for (auto& fn : run) {
    try {
      fn();
    } catch (const std::exception& e) {
      Console::Exception(std::string("Error in frame step: ") + e.what(), {});
    }
  }
}

void Engine::RegisterComponent(const ComponentPtr& c) { components_.push_back(c); }

void Engine::QueueStart(Component* c) { pending_start_.push_back(std::static_pointer_cast<Component>(c->shared_from_this())); }

void Engine::QueueDestroy(Object* obj) {
  if (obj && !obj->IsDestroyed()) pending_destroy_.push_back(obj->weak_from_this());
}

void Engine::RunPendingStarts() {
  // Components added while these start wait for the next frame.
  auto batch = std::move(pending_start_);
  pending_start_.clear();
  for (size_t i = 0; i < batch.size(); ++i) {
    auto c = batch[i].lock();
    // Entries are dropped, not put back: a component that is inactive now gets its Start only if
    // it is queued again.
    if (!c || c->IsDestroyed() || c->started_ || !c->isActiveAndEnabled()) continue;
    // Set before the call, so a Start that throws is not repeated and the component still gets its
    // updates.
    c->started_ = true;
    try {
      c->Start();
    } catch (const std::exception& e) {
      Console::Exception(std::string(c->TypeName()) + ".Start: " + e.what(), {});
    }
  }
}

template <class F>
void Engine::ForEachActive(F&& f) {
  // Components added during this pass wait for their Start, so the count is fixed up front.
  size_t n = components_.size();
  // Indexing survives the vector growing when a callback adds components. Removal is left to
  // FlushDestroyed after the passes.
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i].get();
    if (!c->started_ || c->IsDestroyed() || !c->isActiveAndEnabled()) continue;
    try {
      f(*c);
    } catch (const std::exception& e) {
      Console::Exception(std::string(c->TypeName()) + ": " + e.what(), {});
    }
  }
}

void Engine::FlushDestroyed() {
  // Destroying may queue more (OnDestroy destroying others): loop until quiet.
  while (!pending_destroy_.empty()) {
    auto batch = std::move(pending_destroy_);
    pending_destroy_.clear();
    for (auto& w : batch)
      if (auto o = w.lock()) o->DestroyNow();
  }
  // Scans the whole list, so components destroyed without passing through the queue are released
  // too.
  components_.erase(std::remove_if(components_.begin(), components_.end(),
                                   [](const ComponentPtr& c) { return c->IsDestroyed(); }),
                    components_.end());
}

void Engine::Tick() {
  double now = clock_->Now();
  // A clock that steps back counts as no time. Long gaps are cut, not caught up later: with a
  // maximum of 0.3 and a time scale of 0.5, a 2 second stall gives an unscaled delta of 0.3 and a
  // delta of 0.15.
  double dt = std::max(0.0, now - last_frame_);
  last_frame_ = now;
  time_.frameCount += 1;
  time_.unscaledDeltaTime = std::min(dt, time_.maximumDeltaTime);
  time_.deltaTime = time_.unscaledDeltaTime * time_.timeScale;
  time_.unscaledTime += time_.unscaledDeltaTime;
  time_.time += time_.deltaTime;

  RunHooks(Phase::FrameStart);
  RunHooks(Phase::Input);
  RunPendingStarts();

  // Fixed steps catch up with game time.
  time_.inFixedStep = true;
  // With a step of 0.02 and game time going from 0 to 0.05, this runs at 0.02 and 0.04 and leaves
  // 0.01 for later frames. The small tolerance keeps rounding from delaying a step that is due,
  // and a step of zero must be kept out because the loop would never end.
  while (time_.fixedDeltaTime > 0 && time_.fixedTime + time_.fixedDeltaTime <= time_.time + 1e-9) {
    time_.fixedTime += time_.fixedDeltaTime;
    ForEachActive([](Component& c) { c.FixedUpdate(); });
    RunHooks(Phase::FixedUpdate);
  }
  time_.inFixedStep = false;

  ForEachActive([](Component& c) { c.Update(); });
  RunHooks(Phase::Update);
  routines_->ResumeAfterUpdate();
  ForEachActive([](Component& c) { c.LateUpdate(); });
  RunHooks(Phase::LateUpdate);
  RunHooks(Phase::Layout);
  RunHooks(Phase::Render);
  routines_->ResumeEndOfFrame();
  RunHooks(Phase::EndOfFrame);
  // Comes last, so objects queued for destruction during the frame exist through its remaining
  // phases.
  FlushDestroyed();
}

void Engine::Step(double dt) {
  // On a real clock dt is ignored and the frame takes its length from the clock.
  if (virtual_) virtual_->Advance(dt);
  Tick();
}

void Engine::TickPaced() {
  // Measured from the start of the last frame, so its work counts towards the slot: at 50 frames
  // per second, a frame that took 15 ms waits 5 ms more.
  if (time_.targetFrameRate > 0) clock_->WaitUntil(last_frame_ + 1.0 / time_.targetFrameRate);
  Tick();
}

void Engine::SendApplicationPause(bool paused) {
  ForEachActive([&](Component& c) { c.OnApplicationPause(paused); });
}

void Engine::SendApplicationFocus(bool focused) {
  ForEachActive([&](Component& c) { c.OnApplicationFocus(focused); });
}

void Engine::Quit() {
  if (quitting_) return;
  // Set before the event goes out, so a handler that calls Quit returns at once instead of sending
  // it again.
  quitting_ = true;
  ForEachActive([](Component& c) { c.OnApplicationQuit(); });
}

// ---- destruction entry points

void Destroy(Object* obj) {
  if (!obj) return;
  // Without an engine there is no end of frame to defer to, so the object is destroyed on the
  // spot.
  if (Engine* e = Engine::Current()) e->QueueDestroy(obj);
  else obj->DestroyNow();
}

void DestroyImmediate(Object* obj) {
  if (obj) obj->DestroyNow();
}

}  // namespace engine
