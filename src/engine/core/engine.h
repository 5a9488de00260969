// The frame loop: one Tick runs the phases of a frame in a fixed order.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/async_results.h"
#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace engine {

enum class Phase {
  FrameStart,   // asynchronous results are handed over (async_results.h)
  Input,        // input and UI events
  FixedUpdate,  // after the fixed-step behaviours
  Update,       // after the per-frame behaviours, before routines (per-frame pumps: assets, web)
  LateUpdate,   // after late updates
  Layout,       // UI layout and mesh rebuilds
  Render,
  EndOfFrame,   // after end-of-frame routines
};

class Engine {
 public:
  explicit Engine(std::shared_ptr<Clock> clock = nullptr);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The running engine (the last one constructed and not yet destroyed), or null.
  static Engine* Current();
  // Unique for the process: engines built one after another may share an address.
  uint64_t serial() const { return serial_; }

  Clock& clock() { return *clock_; }
  // Non-null when the engine runs on a virtual clock.
  VirtualClock* virtualClock() { return virtual_; }
  FrameTime& time() { return time_; }
  const FrameTime& time() const { return time_; }
  double realtimeSinceStartup() const { return clock_->Now() - start_; }
  // The date and time as the running engine's frames see it: the system clock, or on a virtual
  // clock the system clock's reading when the engine was built plus the virtual time since then,
  // so stamps and their order follow the frames. Without a running engine, or on another thread
  // than the engine's, the system clock.
  static std::chrono::system_clock::time_point WallClock();

  // One frame. The frame count and times move first, then the phases run in order.
  void Tick();
  // Virtual clock: advance by dt (the frame's duration) and run one frame.
  void Step(double dt);
  // Real clock: waits for the next frame slot of the target frame rate, then ticks.
  void TickPaced();

  int AddHook(Phase phase, std::function<void()> fn);
  void RemoveHook(int id);

  // Scenes. The persistent scene holds objects that survive scene loads.
  Scene* activeScene() { return active_; }
  Scene* persistentScene() { return persistent_.get(); }
  Scene* CreateScene(const std::string& name);
  void SetActiveScene(Scene* scene);
  // Destroys the scene's objects and drops it.
  void UnloadScene(Scene* scene);
  std::vector<Scene*> loadedScenes() const;
  Scene* FindScene(const std::string& name) const;
  Event<Scene*, bool /*additive*/>& sceneLoaded() { return scene_loaded_; }
  void RaiseSceneLoaded(Scene* scene, bool additive) { scene_loaded_.Invoke(scene, additive); }

  RoutineScheduler& routines() { return *routines_; }

  // Application events, relayed to the active behaviours.
  void SendApplicationPause(bool paused);
  void SendApplicationFocus(bool focused);
  // Sends the quit event once and marks the engine as quitting.
  void Quit();
  bool quitting() const { return quitting_; }

  // Used by scene objects and components.
  void RegisterComponent(const ComponentPtr& c);
  void QueueDestroy(Object* obj);
  void QueueStart(Component* c);
  // Runs the deferred destruction now (also done at the end of every frame).
  void FlushDestroyed();

 private:
  void RunHooks(Phase phase);
  void RunPendingStarts();
  template <class F>
  void ForEachActive(F&& f);

  std::shared_ptr<Clock> clock_;
  VirtualClock* virtual_ = nullptr;
  double start_ = 0;
  std::chrono::system_clock::time_point wall_start_;
  std::thread::id thread_;  // the one that built the engine and runs its frames
  double last_frame_ = 0;
  FrameTime time_;
  std::unique_ptr<RoutineScheduler> routines_;
  struct Hook {
    int id;
    Phase phase;
    std::function<void()> fn;
  };
  std::vector<Hook> hooks_;
  int next_hook_ = 1;
  std::vector<std::unique_ptr<Scene>> scenes_;
  std::unique_ptr<Scene> persistent_;
  Scene* active_ = nullptr;
  Event<Scene*, bool> scene_loaded_;
  std::vector<ComponentPtr> components_;  // in creation order, for the update phases
  std::vector<std::weak_ptr<Component>> pending_start_;
  std::vector<std::weak_ptr<Object>> pending_destroy_;
  bool quitting_ = false;
  Engine* previous_ = nullptr;
  int next_scene_handle_ = 1;
  uint64_t serial_ = 0;
};

}  // namespace engine
