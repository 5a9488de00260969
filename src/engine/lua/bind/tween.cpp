// The tween library: factories on the Tween class, chainable settings, sequences, eases and loops.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "engine/lua/state.h"
#include "engine/tween/tween.h"

namespace engine::lua::bind {

namespace {

using namespace engine::tween;

// Tween callbacks run inside the engine's frame step: a Lua error is logged there and the frame
// goes on, instead of unwinding through the tween manager.
std::function<void()> Guarded(Function f, const char* what) {
  // An empty Function gives an empty std::function, so the tween receives no callback instead of a
  // wrapper around nothing.
  if (!f) return {};
  // The closure owns f, which therefore outlives the binding call. It keeps what as a bare
  // pointer, so callers must pass text that lasts as long as the closure, such as the string
  // literals used below.
  return [f = std::move(f), what] {
    try {
      f.Call();
    } catch (const std::exception& e) {
      State::LogError(e, what);
    }
  };
}

// Completion comes once: the reference is dropped after it, so a callback that refers to its own
// tween does not keep both alive for the life of the state.
std::function<void()> GuardedOnce(Function f, const char* what) {
  if (!f) return {};
  // The lambda is mutable because Release() acts on the captured f, and captures are const in an
  // ordinary lambda.
  return [f = std::move(f), what]() mutable {
    try {
      f.Call();
    } catch (const std::exception& e) {
      State::LogError(e, what);
    }
    // Placed after the try block so the reference is dropped whether the callback returned or
    // raised a std::exception. Releasing before the call would leave nothing to run.
    f.Release();
  };
}

std::function<void(float)> GuardedSetter(Function f) {
  // Unlike the optional callbacks, a missing setter is refused, because the setter is how the
  // tweened number reaches the script. The throw happens while the tween is being requested, so
  // the error points at that call.
  if (!f) throw std::invalid_argument("setter must be a function");
  return [f = std::move(f)](float v) {
    try {
      f.Call(v);
    } catch (const std::exception& e) {
      // The error ends here and the wrapper returns normally, so the tween is not told. A setter
      // that fails on several steps is logged once for each of them.
      State::LogError(e, "tween setter");
    }
  };
}

Transform* Target(Transform* t) {
  // Returning the checked pointer lets the check sit inside the argument list of a factory call.
  if (!t) throw std::invalid_argument("target transform is nil");
  return t;
}

float Duration(float d) {
  // The negated comparison also rejects NaN, for which d >= 0 is false; writing d < 0 would let it
  // through. Zero is accepted, while -0.5 throws.
  if (!(d >= 0)) throw std::invalid_argument("duration must not be negative");
  return d;
}

TweenPtr Child(TweenPtr t) {
  // Shared by Append, Join and Insert, so a null child is stopped before the sequence is touched.
  if (!t) throw std::invalid_argument("tween is nil");
  return t;
}

}  // namespace

// Tween and Sequence refer to each other: a Tween factory returns a Sequence, and Sequence has
// Tween as its base. Sequence is therefore declared by name first, then Tween is bound in full,
// and the members of Sequence are added last.
void BindTween(Registry& r) {
  auto ease = r.Enum<Ease>("Ease");
  ease.Value("Linear", Ease::Linear)
      .Value("InSine", Ease::InSine).Value("OutSine", Ease::OutSine).Value("InOutSine", Ease::InOutSine)
      .Value("InQuad", Ease::InQuad).Value("OutQuad", Ease::OutQuad).Value("InOutQuad", Ease::InOutQuad)
      .Value("InCubic", Ease::InCubic).Value("OutCubic", Ease::OutCubic).Value("InOutCubic", Ease::InOutCubic)
      .Value("InQuart", Ease::InQuart).Value("OutQuart", Ease::OutQuart).Value("InOutQuart", Ease::InOutQuart)
      .Value("InExpo", Ease::InExpo).Value("OutExpo", Ease::OutExpo).Value("InOutExpo", Ease::InOutExpo)
      .Value("InBack", Ease::InBack).Value("OutBack", Ease::OutBack).Value("InOutBack", Ease::InOutBack)
      .Value("InElastic", Ease::InElastic).Value("OutElastic", Ease::OutElastic)
      .Value("InOutElastic", Ease::InOutElastic)
      .Value("InBounce", Ease::InBounce).Value("OutBounce", Ease::OutBounce).Value("InOutBounce", Ease::InOutBounce);

  r.Enum<LoopType>("LoopType")
      .Value("Restart", LoopType::Restart)
      .Value("Yoyo", LoopType::Yoyo)
      .Value("Incremental", LoopType::Incremental);

  r.Class<Sequence>("Sequence");  // named in Tween.NewSequence's signature
  r.Class<Tween>("Tween")
      .Static("FloatTo", [](float from, float to, float d, Function setter) {
        // Both helpers run before FloatTo is entered, so a bad duration or setter raises without a
        // tween having been created.
        return FloatTo(from, to, Duration(d), GuardedSetter(std::move(setter)));
      }, {"from", "to", "duration", "setter"})
      .Static("MoveTo", [](Transform* t, const Vector3& to, float d) { return MoveTo(Target(t), to, Duration(d)); },
              {"target", "to", "duration"})
      .Static("LocalMoveTo", [](Transform* t, const Vector3& to, float d) {
        return LocalMoveTo(Target(t), to, Duration(d));
      }, {"target", "to", "duration"})
      .Static("ScaleTo", [](Transform* t, const Vector3& to, float d) { return ScaleTo(Target(t), to, Duration(d)); },
              {"target", "to", "duration"})
      .Static("LocalRotateTo", [](Transform* t, const Vector3& euler, float d) {
        return LocalRotateTo(Target(t), euler, Duration(d));
      }, {"target", "eulerDegrees", "duration"})
      .Static("ShakePosition", [](Transform* t, float d, const Vector3& strength, std::optional<int> vibrato,
                                  std::optional<float> randomness, std::optional<bool> fadeOut) {
        // With the last three arguments left empty, a shake of 0.5 seconds runs as
        // ShakePosition(t, 0.5, strength, 10, 90, true). These defaults are what scripts see,
        // whatever the C++ function may declare.
        return ShakePosition(Target(t), Duration(d), strength, vibrato.value_or(10), randomness.value_or(90),
                             fadeOut.value_or(true));
      }, {"target", "duration", "strength", "vibrato", "randomness", "fadeOut"})
      .Static("ShakeRotation", [](Transform* t, float d, const Vector3& strength, std::optional<int> vibrato,
                                  std::optional<float> randomness, std::optional<bool> fadeOut) {
        // Same defaults as ShakePosition; change them together if the two shakes are to behave
        // alike for scripts.
        return ShakeRotation(Target(t), Duration(d), strength, vibrato.value_or(10), randomness.value_or(90),
                             fadeOut.value_or(true));
      }, {"target", "duration", "strength", "vibrato", "randomness", "fadeOut"})
      .Static("NewSequence", [] { return NewSequence(); })
      .Static("KillAll", [](std::optional<bool> complete) { TweenManager::KillAll(complete.value_or(false)); },
              {"complete"})
      .Method("SetEase", &Tween::SetEase, {"ease"})
      .Method("SetLoops", [](Tween& t, int loops, std::optional<LoopType> type) {
        // SetLoops(3) from a script becomes SetLoops(3, LoopType::Restart).
        return t.SetLoops(loops, type.value_or(LoopType::Restart));
      }, {"loops", "loopType"})
      .Method("SetDelay", &Tween::SetDelay, {"seconds"})
      .Method("SetUpdate", &Tween::SetUpdate, {"ignoreTimeScale"})
      .Method("SetTarget", [](Tween& t, Object* target) { return t.SetTarget(MakeRef(target)); }, {"target"})
      .Method("OnStart", [](Tween& t, Function f) { return t.OnStart(Guarded(std::move(f), "tween OnStart")); },
              {"callback"})
      .Method("OnUpdate", [](Tween& t, Function f) { return t.OnUpdate(Guarded(std::move(f), "tween OnUpdate")); },
              {"callback"})
      .Method("OnComplete", [](Tween& t, Function f) {
        // Completion uses the releasing wrapper. OnUpdate must stay with Guarded, since its
        // function is called repeatedly and has to survive the first call.
        return t.OnComplete(GuardedOnce(std::move(f), "tween OnComplete"));
      }, {"callback"})
      .Method("Kill", [](Tween& t, std::optional<bool> complete) { t.Kill(complete.value_or(false)); }, {"complete"})
      .Method("Pause", &Tween::Pause)
      .Method("Play", &Tween::Play)
      .Method("IsActive", &Tween::IsActive)
      .Method("IsPlaying", &Tween::IsPlaying)
      .Method("IsComplete", &Tween::IsComplete)
      .Method("Duration", &Tween::Duration)
      .Method("Elapsed", &Tween::Elapsed);

  // Opens the class declared above a second time, now that its base Tween has been described.
  r.Class<Sequence>("Sequence")
      .Base<Tween>()
      .Method("Append", [](Sequence& s, TweenPtr t) { return s.Append(Child(std::move(t))); }, {"tween"})
      .Method("Join", [](Sequence& s, TweenPtr t) { return s.Join(Child(std::move(t))); }, {"tween"})
      .Method("Insert", [](Sequence& s, float at, TweenPtr t) { return s.Insert(at, Child(std::move(t))); },
              {"atPosition", "tween"})
      .Method("AppendInterval", &Sequence::AppendInterval, {"seconds"})
      .Method("AppendCallback", [](Sequence& s, Function f) {
        // Guarded would quietly turn an empty function into an empty std::function, so the check
        // comes first and the script gets an error at the point of the mistake.
        if (!f) throw std::invalid_argument("callback must be a function");
        // Guarded and not GuardedOnce: the function is kept after it runs, so a sequence that
        // reaches this point again can call it again.
        return s.AppendCallback(Guarded(std::move(f), "sequence callback"));
      }, {"callback"});
}

}  // namespace engine::lua::bind
