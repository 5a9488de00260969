/*
 * Keeps the playback position of an animator: for each layer the index of a state and its
 * normalised time, next to its own copy of the parameter values. SetController builds both lists
 * from the controller, Play moves a layer to another state, and Update feeds the engine's frame
 * time to Advance, which moves the times on. The controller is shared and only read here, so
 * animators with the same controller play independently. Setting a parameter does not change a
 * state.
 */
#include "engine/anim/animator.h"

#include <functional>

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/console.h"
#include "engine/core/engine.h"

namespace engine {

// The sign of the speed does not matter: a 2 second clip at speed -2 lasts 1 second. At speed 0
// the clip's own length is returned, which avoids a division by zero.
float StateLength(const AnimatorState& state) {
  float clip = state.clip ? state.clip->length : 1.0f;
  float s = std::abs(state.speed);
  return s > 0 ? clip / s : clip;
}

std::string Animator::Who() const {
  return "Animator of '" + (sceneObject() ? sceneObject()->Name() : std::string("?")) + "'";
}

void Animator::SetController(std::shared_ptr<AnimatorController> controller) {
  controller_ = std::move(controller);
  // Old positions and values go even when the new controller is null, so no index into the former
  // controller survives.
  layers_.clear();
  parameters_.clear();
  if (!controller_) return;
  // One entry per controller layer, in the same order, so a layer index fits both lists. A layer
  // without states gets -1, which Current reports as nothing playing.
  for (auto& l : controller_->layers()) layers_.push_back({l.states.empty() ? -1 : l.defaultState, 0});
  for (auto& p : controller_->parameters())
    parameters_.push_back({p.name, p.type, p.defaultFloat, p.defaultInt, p.defaultBool});
}

// Checks the index against both lists, because the controller can change after layers_ was built.
// The result points into the controller's state list, so use it at once and do not store it.
const AnimatorState* Animator::Current(int layer) const {
  if (!controller_ || layer < 0 || layer >= static_cast<int>(layers_.size())) return nullptr;
  const auto& layers = controller_->layers();
  if (layer >= static_cast<int>(layers.size())) return nullptr;
  int s = layers_[static_cast<size_t>(layer)].state;
  const auto& states = layers[static_cast<size_t>(layer)].states;
  return s >= 0 && s < static_cast<int>(states.size()) ? &states[static_cast<size_t>(s)] : nullptr;
}

// Does not check the layer; PlayFirst passes only indices that exist in layers_.
void Animator::PlayState(int layer, int state, std::optional<float> normalizedTime) {
  LayerPlay& lp = layers_[static_cast<size_t>(layer)];
  if (normalizedTime) lp.normalizedTime = *normalizedTime;
  else if (lp.state != state) lp.normalizedTime = 0;
  lp.state = state;
}

bool Animator::PlayFirst(int layer, std::optional<float> normalizedTime,
                         const std::function<bool(const AnimatorState&)>& matches) {
  if (!controller_) return false;
  const auto& layers = controller_->layers();
  // Layers added to the controller after SetController have no entry in layers_, so the shorter
  // list sets the limit.
  int n = std::min(static_cast<int>(layers.size()), static_cast<int>(layers_.size()));
  // With layer 1 the loop body runs for l = 1 only; with -1 it runs from 0 up to the first match.
  // A layer beyond the end runs nothing and gives false.
  for (int l = layer < 0 ? 0 : layer; l < n && (layer < 0 || l == layer); ++l) {
    const auto& states = layers[static_cast<size_t>(l)].states;
    for (size_t i = 0; i < states.size(); ++i)
      if (matches(states[i])) {
        PlayState(l, static_cast<int>(i), normalizedTime);
        return true;
      }
  }
  return false;
}

void Animator::Play(std::string_view stateName, int layer, std::optional<float> normalizedTime) {
  if (PlayFirst(layer, normalizedTime, [&](const AnimatorState& s) { return s.name == stateName; })) return;
  Console::Warning(Who() + ": Play: no state '" + std::string(stateName) + "'" +
                   (layer >= 0 ? " in layer " + std::to_string(layer) : std::string()) +
                   (controller_ ? std::string() : std::string(" (no controller)")));
}

void Animator::Play(int stateNameHash, int layer, std::optional<float> normalizedTime) {
  // One number may be the hash of the plain name or of the "Layer.State" path, so both are
  // compared.
  if (PlayFirst(layer, normalizedTime, [&](const AnimatorState& s) {
        return s.nameHash == stateNameHash || s.fullPathHash == stateNameHash;
      }))
    return;
  Console::Warning(Who() + ": Play: no state with hash " + std::to_string(stateNameHash));
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  AnimatorStateInfo info;
  const AnimatorState* s = Current(layer);
  // The untouched defaults serve as the answer for a bad layer, a missing controller or a layer
  // without a state.
  if (!s) return info;
  info.shortNameHash = s->nameHash;
  info.fullPathHash = s->fullPathHash;
  info.normalizedTime = layers_[static_cast<size_t>(layer)].normalizedTime;
  info.length = StateLength(*s);
  info.speed = s->speed;
  info.loop = s->clip && s->clip->loop;
  info.name = s->name;
  info.layerName = controller_->layers()[static_cast<size_t>(layer)].name;
  return info;
}

// Normalised time counts in clip lengths. With dt 0.5, animator speed 1, state speed 2 and a clip
// of 2 seconds, step is 1 and the time grows by 0.5.
void Animator::Advance(float dt) {
  if (!controller_) return;
  // Time stands still while culled, so the animation resumes where it stopped. The other two modes
  // do not affect the time.
  if (cullingMode == AnimatorCullingMode::CullCompletely && !visible_) return;
  for (size_t l = 0; l < layers_.size(); ++l) {
    const AnimatorState* s = Current(static_cast<int>(l));
    if (!s) continue;
    LayerPlay& lp = layers_[l];
    bool loop = s->clip && s->clip->loop;
    float clipLength = s->clip ? s->clip->length : 1.0f;
    float step = dt * speed * s->speed;
    // Handled apart because the division below needs a length above zero; a looping state keeps
    // its time here.
    if (clipLength <= 0) {
      // A clip of no length is over as soon as it starts.
      if (!loop && step != 0) lp.normalizedTime = step > 0 ? 1.0f : 0.0f;
      continue;
    }
    lp.normalizedTime += step / clipLength;
    // Both ends are needed, since a negative speed runs the time down to 0. A looping state is not
    // wrapped: 0.75 plus 0.5 stays 1.25.
    if (!loop) lp.normalizedTime = std::clamp(lp.normalizedTime, 0.0f, 1.0f);
  }
}

void Animator::Update() {
  if (Engine* e = Engine::Current()) Advance(static_cast<float>(e->time().deltaTime));
}

// ---- parameters

namespace {
bool IsFloat(AnimatorParameterType t) { return t == AnimatorParameterType::Float; }
bool IsInt(AnimatorParameterType t) { return t == AnimatorParameterType::Int; }
bool IsBool(AnimatorParameterType t) { return t == AnimatorParameterType::Bool; }
bool IsTrigger(AnimatorParameterType t) { return t == AnimatorParameterType::Trigger; }
// A trigger reads like a bool that resets itself.
bool IsBoolOrTrigger(AnimatorParameterType t) { return IsBool(t) || IsTrigger(t); }
}  // namespace

// The first parameter with the name decides, and one of the wrong type ends the search. Every
// getter and setter goes through here, so callers only have to handle null; caller is just the
// word for the warning.
const Animator::ParameterValue* Animator::Parameter(std::string_view name, bool (*fits)(AnimatorParameterType),
                                                    const char* caller) const {
  for (auto& p : parameters_) {
    if (p.name != name) continue;
    if (fits(p.type)) return &p;
    Console::Warning(Who() + ": " + caller + ": parameter '" + std::string(name) + "' is of another type");
    return nullptr;
  }
  Console::Warning(Who() + ": " + caller + ": parameter '" + std::string(name) + "' does not exist");
  return nullptr;
}

Animator::ParameterValue* Animator::Parameter(std::string_view name, bool (*fits)(AnimatorParameterType),
                                              const char* caller) {
  // Casting const away is allowed, because this overload runs on a non-const animator and the
  // pointer leads into its own list.
  return const_cast<ParameterValue*>(std::as_const(*this).Parameter(name, fits, caller));
}

void Animator::SetFloat(std::string_view name, float value) {
  if (auto* p = Parameter(name, IsFloat, "SetFloat")) p->f = value;
}
void Animator::SetInteger(std::string_view name, int value) {
  if (auto* p = Parameter(name, IsInt, "SetInteger")) p->i = value;
}
void Animator::SetBool(std::string_view name, bool value) {
  if (auto* p = Parameter(name, IsBool, "SetBool")) p->b = value;
}
void Animator::SetTrigger(std::string_view name) {
  // The trigger stays set until ResetTrigger or a new controller; reading it with GetBool does not
  // clear it.
  if (auto* p = Parameter(name, IsTrigger, "SetTrigger")) p->b = true;
}
void Animator::ResetTrigger(std::string_view name) {
  if (auto* p = Parameter(name, IsTrigger, "ResetTrigger")) p->b = false;
}
float Animator::GetFloat(std::string_view name) const {
  auto* p = Parameter(name, IsFloat, "GetFloat");
  return p ? p->f : 0.0f;
}
int Animator::GetInteger(std::string_view name) const {
  auto* p = Parameter(name, IsInt, "GetInteger");
  return p ? p->i : 0;
}
bool Animator::GetBool(std::string_view name) const {
  auto* p = Parameter(name, IsBoolOrTrigger, "GetBool");
  return p && p->b;
}

}  // namespace engine
