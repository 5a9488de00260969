// The animator: plays a controller's states on each layer, advancing their time every frame,
// and holds the controller's parameters for scripts. Transitions and curve sampling are not
// part of it yet; states change when Play is called.
#pragma once

#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/animator_controller.h"
#include "engine/core/scene_object.h"

namespace engine {

enum class AnimatorCullingMode { AlwaysAnimate = 0, CullUpdateTransforms = 1, CullCompletely = 2 };

// What a layer is playing, as GetCurrentAnimatorStateInfo reports it. Zeros when nothing plays.
struct AnimatorStateInfo {
  int shortNameHash = 0;
  int fullPathHash = 0;
  // Looping states keep counting past 1 (the integer part is the loop count); others stop at 1.
  float normalizedTime = 0;
  float length = 0;  // seconds the state lasts at its own speed
  float speed = 1;   // the state's speed
  bool loop = false;
  std::string name;
  std::string layerName;

  // True for the state's name or its "Layer.State" path.
  bool IsName(std::string_view n) const { return !name.empty() && (n == name || n == layerName + "." + name); }
};

class Animator : public Behaviour {
 public:
  std::string_view TypeName() const override { return "Animator"; }

  const std::shared_ptr<AnimatorController>& controller() const { return controller_; }
  // Every layer restarts in its default state and the parameters take their defaults.
  void SetController(std::shared_ptr<AnimatorController> controller);

  float speed = 1;
  // Culling needs a renderer to say what is visible; until one does (SetVisible), every
  // animator counts as visible and culling never stops one.
  AnimatorCullingMode cullingMode = AnimatorCullingMode::CullUpdateTransforms;
  void SetVisible(bool visible) { visible_ = visible; }
  bool visible() const { return visible_; }

  int layerCount() const { return static_cast<int>(layers_.size()); }

  // Switches a layer to a state at once. layer -1 picks the first layer that has the state.
  // Without a normalised time a state that is already playing keeps its time and any other
  // starts at 0. An unknown state is reported on the console and changes nothing.
  void Play(std::string_view stateName, int layer = -1, std::optional<float> normalizedTime = std::nullopt);
  void Play(int stateNameHash, int layer = -1, std::optional<float> normalizedTime = std::nullopt);

  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;

  // Parameters of the controller; an unknown name or the wrong type is reported on the console
  // and ignored, reads of those give the type's zero.
  void SetFloat(std::string_view name, float value);
  void SetInteger(std::string_view name, int value);
  void SetBool(std::string_view name, bool value);
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  float GetFloat(std::string_view name) const;
  int GetInteger(std::string_view name) const;
  bool GetBool(std::string_view name) const;  // also reads triggers

  // Advances every layer by dt seconds of game time (the per-frame step; tests may call it).
  void Advance(float dt);

  void Update() override;

 private:
  // States are kept by index: a controller may still grow while animators play it.
  struct LayerPlay {
    int state = -1;
    float normalizedTime = 0;
  };
  struct ParameterValue {
    std::string name;
    AnimatorParameterType type;
    float f = 0;
    int i = 0;
    bool b = false;
  };
  const ParameterValue* Parameter(std::string_view name, bool (*fits)(AnimatorParameterType), const char* caller) const;
  ParameterValue* Parameter(std::string_view name, bool (*fits)(AnimatorParameterType), const char* caller);
  const AnimatorState* Current(int layer) const;
  void PlayState(int layer, int state, std::optional<float> normalizedTime);
  // Plays the first state (in layer, or in any layer when it is negative) that matches.
  bool PlayFirst(int layer, std::optional<float> normalizedTime, const std::function<bool(const AnimatorState&)>& matches);
  std::string Who() const;

  std::shared_ptr<AnimatorController> controller_;
  std::vector<LayerPlay> layers_;
  std::vector<ParameterValue> parameters_;
  bool visible_ = true;
};

// The state's length in seconds at its own speed (a state without a clip lasts one second).
float StateLength(const AnimatorState& state);

// Registers Animator with the component registry (idempotent).
void RegisterAnimComponents();

}  // namespace engine
