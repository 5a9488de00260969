// Animation: clips, controllers, the animator and the state it reports.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/anim/animator.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"

namespace engine::lua::bind {

// Exposes animation to scripts by describing the C++ types to the registry: clips and controllers
// as assets, the animator as a behaviour, and its state report as a value with read-only fields. A
// script makes a clip or parses a controller from JSON, assigns a controller to an animator, then
// starts states with Play and reads progress back through GetCurrentAnimatorStateInfo. Arguments a
// script may leave out arrive as std::optional, and the lambdas here fill in the defaults before
// calling the engine.
void BindAnim(Registry& r) {
  // AddComponent("Animator") from scripts goes through the component registry.
  RegisterAnimComponents();

  r.Class<AnimationClip>("AnimationClip")
      .Base<Asset>()
      .Factory([](std::string name, float length, std::optional<float> frameRate, std::optional<bool> loop) {
        // Written as a negated comparison so that NaN is refused too: NaN >= 0 is false, whereas a
        // test for length < 0 would let it through. A length of 0 is accepted.
        if (!(length >= 0)) throw std::invalid_argument("clip length must not be negative");
        // A call with just a name and a length of 2 gives a clip of length 2 at 30 frames per
        // second that does not loop.
        return std::make_shared<AnimationClip>(std::move(name), length, frameRate.value_or(30.0f), loop.value_or(false));
      }, {"name", "length", "frameRate", "loop"})
      .Field("length", &AnimationClip::length)
      .Field("frameRate", &AnimationClip::frameRate)
      .Field("isLooping", &AnimationClip::loop);

  // No factory is registered for this class, so FromJson is how a script makes one from here. Its
  // two properties have no setter.
  r.Class<AnimatorController>("AnimatorController")
      .Base<Asset>()
      .Static("FromJson", [](std::string_view text, std::optional<std::string> name) {
        // Parsing takes the text itself, not a path; an omitted name is passed on as an empty
        // string.
        return AnimatorController::FromJsonText(text, name.value_or(""));
      }, {"text", "name"})
      .Property("animationClips", &AnimatorController::animationClips)
      .Property("layerCount", [](const AnimatorController& c) { return static_cast<int>(c.layers().size()); });

  r.Enum<AnimatorCullingMode>("AnimatorCullingMode")
      .Value("AlwaysAnimate", AnimatorCullingMode::AlwaysAnimate)
      .Value("CullUpdateTransforms", AnimatorCullingMode::CullUpdateTransforms)
      .Value("CullCompletely", AnimatorCullingMode::CullCompletely);

  // nameHash is the full-path hash ("Base Layer.Idle"), as Animator.StringToHash gives it.
  r.Value<AnimatorStateInfo>("AnimatorStateInfo")
      .ReadOnlyField("normalizedTime", &AnimatorStateInfo::normalizedTime)
      .ReadOnlyField("length", &AnimatorStateInfo::length)
      .ReadOnlyField("speed", &AnimatorStateInfo::speed)
      .ReadOnlyField("loop", &AnimatorStateInfo::loop)
      .ReadOnlyField("shortNameHash", &AnimatorStateInfo::shortNameHash)
      .ReadOnlyField("fullPathHash", &AnimatorStateInfo::fullPathHash)
      .ReadOnlyField("nameHash", &AnimatorStateInfo::fullPathHash)
      .Method("IsName", &AnimatorStateInfo::IsName, {"name"});

  // The controller is replaced through SetController rather than by writing a member, while speed
  // and cullingMode are bound as plain fields that scripts write directly.
  r.Class<Animator>("Animator")
      .Base<Behaviour>()
      .Property("runtimeAnimatorController", &Animator::controller,
                [](Animator& a, std::shared_ptr<AnimatorController> c) { a.SetController(std::move(c)); })
      .Field("speed", &Animator::speed)
      .Field("cullingMode", &Animator::cullingMode)
      .Property("layerCount", &Animator::layerCount)
      .Method("Play", [](Animator& a, std::string_view state, std::optional<int> layer, std::optional<float> t) {
        // An omitted layer becomes -1, but the time is handed on still optional, so the animator
        // can tell a missing time from an explicit 0.
        a.Play(state, layer.value_or(-1), t);
      }, {"stateName", "layer", "normalizedTime"})
      .Method("Play", [](Animator& a, int hash, std::optional<int> layer, std::optional<float> t) {
        // Same defaults as the overload above, for a state given by number. StringToHash yields
        // such a number, so a script can hash a name once and reuse it.
        a.Play(hash, layer.value_or(-1), t);
      }, {"stateNameHash", "layer", "normalizedTime"})
      .Method("GetCurrentAnimatorStateInfo", &Animator::GetCurrentAnimatorStateInfo, {"layerIndex"})
      .Method("SetFloat", &Animator::SetFloat, {"name", "value"})
      .Method("SetInteger", &Animator::SetInteger, {"name", "value"})
      .Method("SetBool", &Animator::SetBool, {"name", "value"})
      .Method("SetTrigger", &Animator::SetTrigger, {"name"})
      .Method("ResetTrigger", &Animator::ResetTrigger, {"name"})
      .Method("GetFloat", &Animator::GetFloat, {"name"})
      .Method("GetInteger", &Animator::GetInteger, {"name"})
      .Method("GetBool", &Animator::GetBool, {"name"})
      .Static("StringToHash", [](std::string_view name) { return AnimatorStringToHash(name); }, {"name"});
}

}  // namespace engine::lua::bind
