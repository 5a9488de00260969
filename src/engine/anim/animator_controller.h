// Animation data: clips (timing only, no curves yet) and the controller that arranges them into
// layers of named states with parameters. Animators play controllers; several may share one.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"

namespace engine {

class AnimationClip final : public Asset {
 public:
  explicit AnimationClip(std::string name = {}, float length = 0, float frameRate = 30, bool loop = false);
  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  float length;     // seconds
  float frameRate;  // frames per second the clip was authored at
  bool loop;        // looping states keep counting past the end
};

enum class AnimatorParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

struct AnimatorParameter {
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Float;
  float defaultFloat = 0;
  int defaultInt = 0;
  bool defaultBool = false;
};

struct AnimatorState {
  std::string name;
  std::shared_ptr<AnimationClip> clip;  // may be empty: the state then lasts one second
  float speed = 1;
  int nameHash = 0;      // hash of name
  int fullPathHash = 0;  // hash of "Layer.State"
};

struct AnimatorLayer {
  std::string name;
  std::vector<AnimatorState> states;
  int defaultState = 0;  // index into states; the state a fresh animator starts in
};

class AnimatorController final : public Asset {
 public:
  explicit AnimatorController(std::string name = {});
  static const AssetType& StaticType();
  const AssetType& Type() const override { return StaticType(); }

  // The controller's clips, in the order they were listed or first used by a state.
  const std::vector<std::shared_ptr<AnimationClip>>& animationClips() const { return clips_; }
  const std::vector<AnimatorLayer>& layers() const { return layers_; }
  const std::vector<AnimatorParameter>& parameters() const { return parameters_; }

  // Building. A clip used by a state joins the clip list when it is not there yet.
  void AddClip(std::shared_ptr<AnimationClip> clip);
  int AddLayer(std::string name);
  // Adds a state to a layer (throws std::out_of_range for a bad layer, std::invalid_argument
  // for a duplicate name); the first state of a layer is its default.
  AnimatorState& AddState(int layer, std::string name, std::shared_ptr<AnimationClip> clip, float speed = 1);
  void SetDefaultState(int layer, std::string_view stateName);
  void AddParameter(AnimatorParameter parameter);

  const AnimatorState* FindState(int layer, std::string_view name) const;
  const AnimatorState* FindState(int layer, int hash) const;  // short or full-path hash
  const AnimatorParameter* FindParameter(std::string_view name) const;

  // The JSON description (docs/formats.md). FromJson throws std::runtime_error naming the
  // controller and the place.
  static std::shared_ptr<AnimatorController> FromJson(const nlohmann::json& description, std::string name = {});
  static std::shared_ptr<AnimatorController> FromJsonText(std::string_view text, std::string name = {});
  void ToJson(nlohmann::json& out) const;

 private:
  std::vector<std::shared_ptr<AnimationClip>> clips_;
  std::vector<AnimatorLayer> layers_;
  std::vector<AnimatorParameter> parameters_;
};

// The hash animators use for state and parameter names (32-bit FNV-1a, as a signed int).
int AnimatorStringToHash(std::string_view name);

}  // namespace engine
