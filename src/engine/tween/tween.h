// Tweens: values, positions, scales and rotations animated over time, with eases, loops,
// sequences and shakes. Driven once per frame by the engine (TweenManager installs the step).
//
//   auto t = tween::LocalMoveTo(card->transform(), {0, 120, 0}, 0.3f)->SetEase(tween::Ease::OutBack);
//   auto s = tween::NewSequence();
//   s->Append(tween::FloatTo(0, 100, 0.4f, [&](float v) { label->SetText(...); }));
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class Engine;
class Transform;
}  // namespace engine

namespace engine::tween {

enum class Ease {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InExpo, OutExpo, InOutExpo,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  InBounce, OutBounce, InOutBounce,
};
// The ease of a tween that sets none.
inline constexpr Ease kDefaultEase = Ease::OutQuad;
// Eased progress for t in [0, 1]; Evaluate(e, 0) == 0 and Evaluate(e, 1) == 1 for every ease.
float Evaluate(Ease ease, float t);

enum class LoopType { Restart, Yoyo, Incremental };

class Sequence;

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  using Ptr = std::shared_ptr<Tween>;
  virtual ~Tween() = default;

  Ptr SetEase(Ease e) { ease_ = e; return self(); }
  // loops < 0: forever.
  Ptr SetLoops(int loops, LoopType type = LoopType::Restart) { loops_ = loops; loop_type_ = type; return self(); }
  Ptr SetDelay(float seconds) { delay_ = seconds; return self(); }
  // Runs on real time instead of scaled game time.
  Ptr SetUpdate(bool ignoreTimeScale) { unscaled_ = ignoreTimeScale; return self(); }
  // The tween dies with its target.
  Ptr SetTarget(Ref<Object> target) { target_ = std::move(target); has_target_ = true; return self(); }
  Ptr SetAutoKill(bool on) { auto_kill_ = on; return self(); }
  Ptr OnStart(std::function<void()> f) { on_start_ = std::move(f); return self(); }
  Ptr OnUpdate(std::function<void()> f) { on_update_ = std::move(f); return self(); }
  Ptr OnComplete(std::function<void()> f) { on_complete_ = std::move(f); return self(); }

  void Pause() { playing_ = false; }
  void Play() { playing_ = true; }
  // Ends the tween; with complete it first jumps to its end (and runs OnComplete).
  void Kill(bool complete = false);
  bool IsActive() const { return !killed_; }
  bool IsPlaying() const { return playing_ && !killed_ && !complete_; }
  bool IsComplete() const { return complete_; }

  // One loop's length, and the whole length including loops (infinite loops count once).
  virtual float Duration() const { return duration_; }
  float FullDuration() const;
  float Elapsed() const { return elapsed_; }
  Ease ease() const { return ease_; }

  // Moves the tween to time t (seconds from its start, delay excluded) and applies it.
  void Goto(float t);
  // Advances by dt seconds; returns false once the tween is over.
  bool Advance(float dt);

  bool targetGone() const { return has_target_ && !target_; }
  bool HasTarget(const Object* o) const { return has_target_ && o && target_.get() == o; }
  bool unscaled() const { return unscaled_; }

 protected:
  Tween() = default;
  Ptr self() { return shared_from_this(); }
  // For constructors, where the chainable setters cannot hand out a shared pointer yet.
  void InitEase(Ease e) { ease_ = e; }
  void InitTarget(Ref<Object> target) { target_ = std::move(target); has_target_ = true; }
  // Called once, when the tween first moves: capture start values here.
  virtual void Begin() {}
  // Apply progress p (eased, 0..1 within the current loop) for loop number `loop`.
  virtual void Apply(float p, int loop) = 0;

  float duration_ = 0;

 private:
  friend class Sequence;
  void Fire(std::function<void()>& f);
  Ease ease_ = kDefaultEase;
  int loops_ = 1;
  LoopType loop_type_ = LoopType::Restart;
  float delay_ = 0;
  float elapsed_ = 0;   // time since the end of the delay
  float waited_ = 0;    // delay waited so far
  bool unscaled_ = false;
  bool playing_ = true;
  bool started_ = false;
  bool complete_ = false;
  bool killed_ = false;
  bool auto_kill_ = true;
  bool has_target_ = false;
  Ref<Object> target_;
  std::function<void()> on_start_, on_update_, on_complete_;
};

using TweenPtr = Tween::Ptr;

// Children placed on a timeline and driven by the sequence.
class Sequence : public Tween {
 public:
  using Ptr = std::shared_ptr<Sequence>;
  Ptr Append(TweenPtr t);
  Ptr Join(TweenPtr t);               // starts with the last appended child
  Ptr Insert(float at, TweenPtr t);
  Ptr AppendInterval(float seconds);
  Ptr AppendCallback(std::function<void()> f);
  float Duration() const override { return duration_; }
  size_t ChildCount() const { return children_.size(); }

 protected:
  void Apply(float p, int loop) override;

 private:
  friend Sequence::Ptr NewSequence();
  Sequence() { InitEase(Ease::Linear); }
  void Place(float at, TweenPtr t);
  void Reopen();
  struct Child {
    float start;
    TweenPtr tween;
    std::function<void()> callback;
    bool called = false;
  };
  std::vector<Child> children_;
  float last_start_ = 0;
};

// Factories. Each returned tween is already playing, driven by the manager.
TweenPtr FloatTo(float from, float to, float duration, std::function<void(float)> setter);
TweenPtr IntTo(int from, int to, float duration, std::function<void(int)> setter);
TweenPtr Vector3To(Vector3 from, Vector3 to, float duration, std::function<void(Vector3)> setter);
TweenPtr MoveTo(Transform* t, Vector3 to, float duration);
TweenPtr LocalMoveTo(Transform* t, Vector3 to, float duration);
TweenPtr ScaleTo(Transform* t, Vector3 to, float duration);
TweenPtr LocalRotateTo(Transform* t, Vector3 eulerDegrees, float duration);
// Shakes the local position (or rotation, in degrees) around its value at the start: `vibrato`
// moves per second, each off by up to `strength` per axis in a direction that turns by at most
// `randomness` degrees; with fadeOut the moves shrink to nothing. Ends where it started.
TweenPtr ShakePosition(Transform* t, float duration, Vector3 strength, int vibrato = 10, float randomness = 90,
                       bool fadeOut = true);
TweenPtr ShakeRotation(Transform* t, float duration, Vector3 strength, int vibrato = 10, float randomness = 90,
                       bool fadeOut = true);
Sequence::Ptr NewSequence();

class TweenManager {
 public:
  // Hooks the per-frame step into the engine (idempotent per engine).
  static void Install(Engine& engine);
  // Advances every playing tween; dt scaled, unscaledDt real.
  static void Step(float dt, float unscaledDt);
  static void KillAll(bool complete = false);
  // Kills the tweens whose target is `target` (a transform's tweens target its object); returns
  // how many were running.
  static int Kill(const Object* target, bool complete = false);
  static size_t ActiveCount();
  static void SetRandomSeed(unsigned seed);
  static std::mt19937& Random();

 private:
  friend TweenPtr Register(TweenPtr t);
};

// Adds a tween to the manager (factories do this).
TweenPtr Register(TweenPtr t);

}  // namespace engine::tween
