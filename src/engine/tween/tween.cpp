/*
 * Animates values and transforms over time from one process-wide list of tweens. The factories
 * build a tween and register it, which also hooks the per-frame step into the current engine. Each
 * step calls Advance, which uses up the delay and passes the elapsed time to Goto; Goto works out
 * the loop and eased progress, calls the subclass's Apply and then fires callbacks. A sequence
 * takes its children out of the list and drives them through Goto from its own clock. Callbacks
 * may start or kill tweens, so code that runs them works on copies of the list.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"

namespace engine::tween {

namespace {

constexpr float kPi = glm::pi<float>();

// Four parabolas that meet at height 1. Because n equals d squared, the first reaches 1 at t =
// 1/d, and the second starts there at 0.25 + 0.75 = 1 before dipping to 0.75.
float OutBounce(float t) {
  const float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) { t -= 1.5f / d; return n * t * t + 0.75f; }
  if (t < 2.5f / d) { t -= 2.25f / d; return n * t * t + 0.9375f; }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

struct ManagerState {
  std::vector<TweenPtr> tweens;
  std::mt19937 rng{12345};
  // Tells whether the list belongs to the engine now running.
  uint64_t installedIn = 0;  // engine serial
};
ManagerState& M() {
  static ManagerState s;
  return s;
}

}  // namespace

float Evaluate(Ease e, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  // The end points are returned exactly because some formulas miss them: InExpo at 0 would give
  // 2^-10, not 0. Between them the Back and Elastic eases go outside 0..1, so setters must accept
  // overshoot.
  if (t == 0.0f || t == 1.0f) return t;
  const float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1, c4 = 2 * kPi / 3, c5 = 2 * kPi / 4.5f;
  switch (e) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: return 1 - std::pow(1 - t, 3.0f);
    case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: return 1 - std::pow(1 - t, 4.0f);
    case Ease::InOutQuart: return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.0f) / 2;
    case Ease::InExpo: return std::pow(2.0f, 10 * t - 10);
    case Ease::OutExpo: return 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo: return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case Ease::InBack: return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack: return 1 + c3 * std::pow(t - 1, 3.0f) + c1 * std::pow(t - 1, 2.0f);
    case Ease::InOutBack:
      return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((c2 + 1) * 2 * t - c2)) / 2
                      : (std::pow(2 * t - 2, 2.0f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    case Ease::InElastic: return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * c4);
    case Ease::OutElastic: return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
    case Ease::InOutElastic:
      return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c5)) / 2
                      : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c5)) / 2 + 1;
    case Ease::InBounce: return 1 - OutBounce(1 - t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce: return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
  }
  return t;
}

// ---- Tween

void Tween::Fire(std::function<void()>& f) {
  // A std::exception from a callback is logged here so that the tween and the rest of the step
  // carry on.
  if (!f) return;
  try {
    f();
  } catch (const std::exception& e) {
    Console::Exception(std::string("Error in tween callback: ") + e.what(), {});
  }
}

// Zero and negative loop counts both count as one loop.
float Tween::FullDuration() const { return Duration() * static_cast<float>(std::max(1, loops_)); }

void Tween::Kill(bool complete) {
  if (killed_) return;
  // Must come before killed_ is set, since Goto does nothing on a killed tween.
  if (complete && !complete_) Goto(FullDuration());
  killed_ = true;
}

void Tween::Goto(float t) {
  if (killed_) return;
  if (!started_) {
    // Set before the callback, so a Goto made from on_start_ does not begin the tween again.
    started_ = true;
    Begin();
    Fire(on_start_);
  }
  float dur = Duration();
  bool finite = loops_ >= 0;
  float full = FullDuration();
  if (t < 0) t = 0;
  // With a zero duration this holds at once, so a finite tween completes on its first Goto.
  bool atEnd = finite && t >= full;
  if (atEnd) t = full;
  elapsed_ = t;
  int loop = 0;
  float local = 1.0f;
  if (dur > 0) {
    // With a duration of 2 and t = 5, loop is 2 and local is 0.5.
    loop = static_cast<int>(std::floor(t / dur));
    local = (t - loop * dur) / dur;
    // At the exact end the division would point to the start of a loop past the last. Three loops
    // of 2 seconds at t = 6 would give loop 3, local 0; this pins them to loop 2, local 1.
    if (atEnd) {
      loop = std::max(1, loops_) - 1;
      local = 1.0f;
    }
  } else if (finite) {
    loop = std::max(1, loops_) - 1;
  }
  // Mirrored before easing, so the way back retraces the same curve. An even number of Yoyo loops
  // therefore ends at the start value.
  if (loop_type_ == LoopType::Yoyo && (loop % 2) == 1) local = 1.0f - local;
  Apply(Evaluate(ease_, local), loop_type_ == LoopType::Incremental ? loop : 0);
  Fire(on_update_);
  // Completion is reported once, even if Goto is called at the end again.
  if (atEnd && !complete_) {
    complete_ = true;
    Fire(on_complete_);
  }
}

bool Tween::Advance(float dt) {
  if (killed_) return false;
  // Checked before anything touches the target; the tween ends without running any callback.
  if (targetGone()) {
    killed_ = true;
    return false;
  }
  // A paused tween, or a finished one with auto-kill off, returns true and so stays in the
  // manager's list. Pausing also stops the delay.
  if (!playing_ || complete_) return !(complete_ && auto_kill_);
  if (waited_ < delay_) {
    waited_ += dt;
    if (waited_ < delay_) return true;
    // The part of the frame beyond the delay is played: delay 0.5, waited 0.45 and dt 0.1 move the
    // tween by 0.05.
    dt = waited_ - delay_;
    waited_ = delay_;
  }
  Goto(elapsed_ + dt);
  return !(complete_ && auto_kill_);
}

// ---- Sequence

void Sequence::Place(float at, TweenPtr t) {
  if (!t) return;
  // A child is driven by its sequence, not by the manager.
  auto& list = M().tweens;
  list.erase(std::remove(list.begin(), list.end(), t), list.end());
  children_.push_back({at, t, nullptr});
  // The child's length is read now, so its duration and loops must be set before it is added.
  duration_ = std::max(duration_, at + t->FullDuration());
  Reopen();
}

// elapsed_ is kept, so play resumes from the old end and children already complete are not run
// again.
void Sequence::Reopen() {
  // A finished sequence that is kept for reuse plays what is appended to it.
  if (complete_ && !killed_) complete_ = false;
}

Sequence::Ptr Sequence::Append(TweenPtr t) {
  // Taken before Place extends duration_. After appending 1 s and 2 s tweens, last_start_ is 1;
  // joining a 3 s tween there makes the sequence 4 s long, and the next Append starts at 4.
  last_start_ = duration_;
  Place(duration_, std::move(t));
  return std::static_pointer_cast<Sequence>(self());
}

Sequence::Ptr Sequence::Join(TweenPtr t) {
  Place(last_start_, std::move(t));
  return std::static_pointer_cast<Sequence>(self());
}

// Leaves last_start_ alone, so a later Join still lines up with the last appended child.
Sequence::Ptr Sequence::Insert(float at, TweenPtr t) {
  Place(at, std::move(t));
  return std::static_pointer_cast<Sequence>(self());
}

Sequence::Ptr Sequence::AppendInterval(float seconds) {
  duration_ += std::max(0.0f, seconds);
  Reopen();
  return std::static_pointer_cast<Sequence>(self());
}

Sequence::Ptr Sequence::AppendCallback(std::function<void()> f) {
  // A null tween marks the child as a callback. It takes no time, so the next appended child
  // starts at the same moment.
  children_.push_back({duration_, nullptr, std::move(f)});
  Reopen();
  return std::static_pointer_cast<Sequence>(self());
}

// Turns progress back into seconds and visits the children in the order they were added, not by
// start time. A child whose end was passed within one frame is still sent to its end, so it
// completes.
void Sequence::Apply(float p, int) {
  float now = p * duration_;
  // Indexed, because a callback may append to this sequence and reallocate children_.
  for (size_t i = 0; i < children_.size(); ++i) {
    Child& c = children_[i];
    float local = now - c.start;
    if (local < 0) continue;
    if (c.tween) {
      if (c.tween->IsComplete() || !c.tween->IsActive()) continue;
      if (c.tween->targetGone()) continue;
      // The cap holds an endless child to the single loop it was given on the timeline.
      c.tween->Goto(std::min(local, c.tween->FullDuration()));
    } else if (!c.called) {
      c.called = true;
      // Copied because the callback may grow children_ and move the stored function while it runs.
      auto f = c.callback;
      Fire(f);
    }
  }
}

// ---- value tweens

namespace {

template <class V>
class ValueTween : public Tween {
 public:
  ValueTween(V from, V to, float duration, std::function<void(V)> setter)
      : from_(from), to_(to), setter_(std::move(setter)) {
    duration_ = std::max(0.0f, duration);
  }

 protected:
  void Apply(float p, int loop) override {
    V span = to_ - from_;
    // Incremental loops add one whole span each: from 0 to 10, loop 2 at p = 0.5 gives 20 + 5 =
    // 25. For the other loop types Goto passes loop 0.
    V v = from_ + span * static_cast<decltype(p)>(loop) + span * p;
    if (setter_) setter_(v);
  }
  V from_, to_;
  std::function<void(V)> setter_;
};

// A tween whose start value is read from its target when it starts.
class TransformTween : public Tween {
 public:
  enum class Kind { Position, LocalPosition, Scale, LocalEuler };
  TransformTween(Transform* t, Kind kind, Vector3 to, float duration) : t_(t), kind_(kind), to_(to) {
    duration_ = std::max(0.0f, duration);
    // t_ is a raw pointer, so the owning object is made the target; Advance and Sequence::Apply
    // check it before they call Goto. t must not be null.
    InitTarget(Ref<Object>(t->sceneObject()));
  }

 protected:
  Vector3 Read() const {
    switch (kind_) {
      case Kind::Position: return t_->position();
      case Kind::LocalPosition: return t_->localPosition;
      case Kind::Scale: return t_->localScale;
      // Angles are in degrees and interpolated per axis, so a turn follows the numbers given and
      // not the shortest arc.
      case Kind::LocalEuler: return glm::degrees(glm::eulerAngles(t_->localRotation));
    }
    return {};
  }
  void Write(Vector3 v) {
    switch (kind_) {
      case Kind::Position: t_->SetPosition(v); break;
      case Kind::LocalPosition: t_->localPosition = v; break;
      case Kind::Scale: t_->localScale = v; break;
      case Kind::LocalEuler: t_->localRotation = Quaternion(glm::radians(v)); break;
    }
  }
  // Reading late lets a tween in a sequence start from where the one before it left the transform.
  void Begin() override { from_ = Read(); }
  void Apply(float p, int loop) override {
    Vector3 span = to_ - from_;
    Write(from_ + span * static_cast<float>(loop) + span * p);
  }
  Transform* t_;
  Kind kind_;
  Vector3 to_, from_{};
};

// Walks in straight lines through random offsets laid out once at the start. The offsets are added
// to the starting value, so the base class's to_ and from_ play no part.
class ShakeTween : public TransformTween {
 public:
  ShakeTween(Transform* t, bool rotation, float duration, Vector3 strength, int vibrato, float randomness, bool fadeOut)
      : TransformTween(t, rotation ? Kind::LocalEuler : Kind::LocalPosition, {}, duration),
        strength_(strength), vibrato_(std::max(1, vibrato)), randomness_(std::clamp(randomness, 0.0f, 180.0f)),
        fade_(fadeOut) {
    // Linear progress gives every move the same length of time.
    InitEase(Ease::Linear);
  }

 protected:
  void Begin() override {
    origin_ = Read();
    // n is the number of moves, at least one out and one back. Vibrato 10 over 0.5 s gives 5 moves
    // and 6 points.
    int n = std::max(2, static_cast<int>(std::lround(vibrato_ * duration_)));
    auto& rng = TweenManager::Random();
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    // The small nudge guards against normalizing a zero vector, which would give NaN.
    Vector3 dir = glm::normalize(Vector3(uni(rng), uni(rng), uni(rng)) + Vector3(1e-3f, 0, 0));
    points_.clear();
    points_.push_back({0, 0, 0});
    for (int i = 0; i < n - 1; ++i) {
      // With n = 5 the factors are 0.8, 0.6, 0.4 and 0.2, and the closing zero point completes the
      // fade.
      float factor = fade_ ? static_cast<float>(n - 1 - i) / static_cast<float>(n) : 1.0f;
      points_.push_back(dir * strength_ * factor);
      // The next move heads back across, turned by up to `randomness` degrees.
      Vector3 axis = glm::normalize(glm::cross(dir, Vector3(uni(rng), uni(rng), uni(rng)) + Vector3(0, 1e-3f, 0)));
      // Signed, so the turn can go either way.
      float angle = glm::radians(uni(rng) * randomness_);
      dir = glm::normalize(glm::angleAxis(angle, axis) * -dir);
    }
    points_.push_back({0, 0, 0});
  }
  void Apply(float p, int) override {
    float pos = p * static_cast<float>(points_.size() - 1);
    // Capped so that p = 1 falls at the end of the last segment and does not read past the points.
    // With 6 points, pos 5 becomes i = 4, f = 1, which is the starting value.
    size_t i = std::min(points_.size() - 2, static_cast<size_t>(pos));
    float f = pos - static_cast<float>(i);
    Write(origin_ + glm::mix(points_[i], points_[i + 1], f));
  }

 private:
  Vector3 strength_;
  int vibrato_;
  float randomness_;
  bool fade_;
  Vector3 origin_{};
  std::vector<Vector3> points_;
};

}  // namespace

TweenPtr Register(TweenPtr t) {
  // Must precede the push, since the first Install for an engine empties the list. With no current
  // engine the tween is still listed, but nothing here moves it until Step is called.
  if (Engine* e = Engine::Current()) TweenManager::Install(*e);
  M().tweens.push_back(t);
  return t;
}

TweenPtr FloatTo(float from, float to, float duration, std::function<void(float)> setter) {
  return Register(std::make_shared<ValueTween<float>>(from, to, duration, std::move(setter)));
}

// Runs on floats and rounds to the nearest int, halves away from zero, so the same value may be
// set on several frames. setter must not be empty: the wrapper calls it unchecked.
TweenPtr IntTo(int from, int to, float duration, std::function<void(int)> setter) {
  return FloatTo(static_cast<float>(from), static_cast<float>(to), duration,
                 [setter = std::move(setter)](float v) { setter(static_cast<int>(std::lround(v))); });
}

TweenPtr Vector3To(Vector3 from, Vector3 to, float duration, std::function<void(Vector3)> setter) {
  return Register(std::make_shared<ValueTween<Vector3>>(from, to, duration, std::move(setter)));
}

TweenPtr MoveTo(Transform* t, Vector3 to, float duration) {
  return Register(std::make_shared<TransformTween>(t, TransformTween::Kind::Position, to, duration));
}
TweenPtr LocalMoveTo(Transform* t, Vector3 to, float duration) {
  return Register(std::make_shared<TransformTween>(t, TransformTween::Kind::LocalPosition, to, duration));
}
TweenPtr ScaleTo(Transform* t, Vector3 to, float duration) {
  return Register(std::make_shared<TransformTween>(t, TransformTween::Kind::Scale, to, duration));
}
TweenPtr LocalRotateTo(Transform* t, Vector3 eulerDegrees, float duration) {
  return Register(std::make_shared<TransformTween>(t, TransformTween::Kind::LocalEuler, eulerDegrees, duration));
}
TweenPtr ShakePosition(Transform* t, float duration, Vector3 strength, int vibrato, float randomness, bool fadeOut) {
  return Register(std::make_shared<ShakeTween>(t, false, duration, strength, vibrato, randomness, fadeOut));
}
TweenPtr ShakeRotation(Transform* t, float duration, Vector3 strength, int vibrato, float randomness, bool fadeOut) {
  return Register(std::make_shared<ShakeTween>(t, true, duration, strength, vibrato, randomness, fadeOut));
}

Sequence::Ptr NewSequence() {
  // The constructor is private and open to this friend only, so make_shared cannot be used.
  Sequence::Ptr s(new Sequence());
  // An empty sequence has zero length and would complete on its first step, so add its children
  // before the next update.
  Register(s);
  return s;
}

// ---- manager

void TweenManager::Install(Engine& engine) {
  // Compared by serial because a new engine could get the address of an old one.
  if (M().installedIn == engine.serial()) return;
  M().installedIn = engine.serial();
  // Tweens left from an earlier engine are dropped without being killed or completed, so none of
  // their callbacks run.
  M().tweens.clear();
  Engine* e = &engine;
  uint64_t serial = engine.serial();
  engine.AddHook(Phase::Update, [e, serial] {
    // The hook of an engine that has since been replaced does nothing, which keeps tweens from
    // being stepped twice.
    if (M().installedIn != serial) return;
    Step(static_cast<float>(e->time().deltaTime), static_cast<float>(e->time().unscaledDeltaTime));
  });
}

void TweenManager::Step(float dt, float unscaledDt) {
  // The copy also keeps each tween alive through its own callbacks and keeps the raw pointers in
  // finished valid. Tweens started during this step first move in the next one.
  auto snapshot = M().tweens;  // callbacks may start or kill tweens
  std::vector<Tween*> finished;
  for (auto& t : snapshot)
    if (!t->Advance(t->unscaled() ? unscaledDt : dt)) finished.push_back(t.get());
  if (finished.empty()) return;
  // The live list is filtered, not replaced by the copy, so tweens added by callbacks survive.
  auto& list = M().tweens;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const TweenPtr& t) {
                              return std::find(finished.begin(), finished.end(), t.get()) != finished.end();
                            }),
             list.end());
}

void TweenManager::KillAll(bool complete) {
  // The list is emptied first, so tweens started by completion callbacks are not killed with the
  // old ones.
  auto snapshot = std::move(M().tweens);
  M().tweens.clear();
  for (auto& t : snapshot) t->Kill(complete);
}

// A null target matches nothing and returns 0. Children of sequences are not in the list and so
// are not found. Killed tweens stay listed until the next Step removes them.
int TweenManager::Kill(const Object* target, bool complete) {
  std::vector<TweenPtr> hit;
  for (auto& t : M().tweens)
    if (t->IsActive() && !t->IsComplete() && t->HasTarget(target)) hit.push_back(t);
  for (auto& t : hit) t->Kill(complete);  // complete may run callbacks that start new tweens
  return static_cast<int>(hit.size());
}

// Counts every listed tween, including paused ones, finished ones kept for reuse and killed ones
// not yet removed.
size_t TweenManager::ActiveCount() { return M().tweens.size(); }
// Shakes draw from this generator when they begin, so the same seed repeats them only if they
// begin in the same order.
void TweenManager::SetRandomSeed(unsigned seed) { M().rng.seed(seed); }
std::mt19937& TweenManager::Random() { return M().rng; }

}  // namespace engine::tween
