/*
 * Holds the description that animators play, made of clips, layers of states and parameters, and
 * converts it to and from JSON. The Add methods enforce the rules, such as unique state names
 * within a layer, and FromJson builds through them after checking each value itself, so that its
 * errors name the place in the document. States share their clips by pointer in memory but refer
 * to them by name in JSON. For that reason clips are read before layers and clip names must be
 * unique there.
 */
#include "engine/anim/animator_controller.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace engine {

using nlohmann::json;

// This is the 32-bit FNV-1a hash, computed in unsigned arithmetic so that overflow wraps. The
// final cast can give a negative number: "a" hashes to 0xE40C292C, which is -468965076 as an int.
// Scripts or data that store hashes depend on this exact result.
int AnimatorStringToHash(std::string_view name) {
  uint32_t h = 2166136261u;
  // Reading the bytes as unsigned keeps those of 0x80 and above from being sign-extended, which
  // would change the hash of non-ASCII names.
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<int>(h);
}

// ---- AnimationClip

AnimationClip::AnimationClip(std::string name, float length_, float frameRate_, bool loop_)
    : Asset(std::move(name)), length(length_), frameRate(frameRate_), loop(loop_) {
  // Counts the object itself, not the text of its name.
  SetMemorySize(sizeof(AnimationClip));
}

const AssetType& AnimationClip::StaticType() {
  static const AssetType t{"AnimationClip", &AssetType::Object()};
  return t;
}

// ---- AnimatorController

AnimatorController::AnimatorController(std::string name) : Asset(std::move(name)) {
  SetMemorySize(sizeof(AnimatorController));
}

const AssetType& AnimatorController::StaticType() {
  static const AssetType t{"AnimatorController", &AssetType::Object()};
  return t;
}

// Duplicates are recognised by pointer, not by name, so two different clips with the same name are
// both kept. FromJson checks names itself.
void AnimatorController::AddClip(std::shared_ptr<AnimationClip> clip) {
  if (!clip || std::find(clips_.begin(), clips_.end(), clip) != clips_.end()) return;
  clips_.push_back(std::move(clip));
}

// Returns the index that AddState and SetDefaultState expect. The default state starts at 0, which
// means the first state added, and refers to nothing while the layer is empty.
int AnimatorController::AddLayer(std::string name) {
  layers_.push_back(AnimatorLayer{std::move(name), {}, 0});
  return static_cast<int>(layers_.size()) - 1;
}

// Both checks come before the first change, so a throw leaves the controller as it was. The
// returned reference points into the layer's vector, and the next AddState on that layer may
// invalidate it.
AnimatorState& AnimatorController::AddState(int layer, std::string name, std::shared_ptr<AnimationClip> clip, float speed) {
  if (layer < 0 || layer >= static_cast<int>(layers_.size())) throw std::out_of_range("no animator layer " + std::to_string(layer));
  AnimatorLayer& l = layers_[static_cast<size_t>(layer)];
  if (FindState(layer, name)) throw std::invalid_argument("layer '" + l.name + "' already has a state '" + name + "'");
  // Passes a copy of the pointer, because the original is moved into the state below.
  AddClip(clip);
  AnimatorState s;
  // Both hashes must be taken before name is moved from. State "Run" in layer "Base Layer" gets
  // the path "Base Layer.Run".
  s.nameHash = AnimatorStringToHash(name);
  s.fullPathHash = AnimatorStringToHash(l.name + "." + name);
  s.name = std::move(name);
  s.clip = std::move(clip);
  s.speed = speed;
  l.states.push_back(std::move(s));
  return l.states.back();
}

void AnimatorController::SetDefaultState(int layer, std::string_view stateName) {
  if (layer < 0 || layer >= static_cast<int>(layers_.size())) throw std::out_of_range("no animator layer " + std::to_string(layer));
  AnimatorLayer& l = layers_[static_cast<size_t>(layer)];
  for (size_t i = 0; i < l.states.size(); ++i)
    if (l.states[i].name == stateName) {
      // Only the index is stored. AddState appends, so the index keeps naming the same state as
      // the layer grows.
      l.defaultState = static_cast<int>(i);
      return;
    }
  throw std::invalid_argument("layer '" + l.name + "' has no state '" + std::string(stateName) + "'");
}

void AnimatorController::AddParameter(AnimatorParameter parameter) {
  // Lookups stop at the first match, so a second parameter of the same name could not be reached.
  if (FindParameter(parameter.name)) throw std::invalid_argument("parameter '" + parameter.name + "' is declared twice");
  parameters_.push_back(std::move(parameter));
}

// A bad layer index gives null here, whereas AddState and SetDefaultState throw for it.
const AnimatorState* AnimatorController::FindState(int layer, std::string_view name) const {
  if (layer < 0 || layer >= static_cast<int>(layers_.size())) return nullptr;
  for (auto& s : layers_[static_cast<size_t>(layer)].states)
    if (s.name == name) return &s;
  return nullptr;
}

const AnimatorState* AnimatorController::FindState(int layer, int hash) const {
  if (layer < 0 || layer >= static_cast<int>(layers_.size())) return nullptr;
  // Takes the short or the full hash, and the first state in order wins if two states match.
  for (auto& s : layers_[static_cast<size_t>(layer)].states)
    if (s.nameHash == hash || s.fullPathHash == hash) return &s;
  return nullptr;
}

const AnimatorParameter* AnimatorController::FindParameter(std::string_view name) const {
  for (auto& p : parameters_)
    if (p.name == name) return &p;
  return nullptr;
}

// ---- JSON

namespace {

const char* TypeWord(AnimatorParameterType t) {
  switch (t) {
    case AnimatorParameterType::Float: return "float";
    case AnimatorParameterType::Int: return "int";
    case AnimatorParameterType::Bool: return "bool";
    case AnimatorParameterType::Trigger: return "trigger";
  }
  // Reached only by a value outside the enum.
  return "float";
}

// Reads typed values and turns each mistake into one message with its place, such as "animator
// controller 'pet': layers[0].states[2]: 'name' is missing". A fallback stands in for a missing
// key only; a key that is present with the wrong type, null included, is an error.
struct Reader {
  std::string who;
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw std::runtime_error(who + ": " + where + ": " + what);
  }
  const json& Array(const json& j, const char* key, const std::string& where) const {
    // The function returns a reference, so the empty result must outlive the call.
    static const json kEmpty = json::array();
    auto it = j.find(key);
    if (it == j.end()) return kEmpty;
    if (!it->is_array()) Fail(where, std::string("'") + key + "' must be an array");
    return *it;
  }
  std::string String(const json& j, const char* key, const std::string& where, const char* fallback = nullptr) const {
    auto it = j.find(key);
    if (it == j.end()) {
      // Without a fallback the key is required.
      if (fallback) return fallback;
      Fail(where, std::string("'") + key + "' is missing");
    }
    if (!it->is_string()) Fail(where, std::string("'") + key + "' must be a string");
    return it->get<std::string>();
  }
  float Number(const json& j, const char* key, const std::string& where, float fallback) const {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number()) Fail(where, std::string("'") + key + "' must be a number");
    float v = it->get<float>();
    // A JSON number can be too large for a float, 1e300 for example, and an infinite length or
    // speed would spoil the animator's time arithmetic.
    if (!std::isfinite(v)) Fail(where, std::string("'") + key + "' must be finite");
    return v;
  }
  bool Bool(const json& j, const char* key, const std::string& where, bool fallback) const {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_boolean()) Fail(where, std::string("'") + key + "' must be true or false");
    return it->get<bool>();
  }
};

}  // namespace

// Fills a fresh controller and returns it only when the whole document is accepted, so a throw
// leaves no half-built one behind.
std::shared_ptr<AnimatorController> AnimatorController::FromJson(const json& d, std::string name) {
  // A name given by the caller wins over the one in the document. A "name" that is not a string is
  // ignored here, not reported.
  if (d.is_object() && name.empty()) {
    if (auto it = d.find("name"); it != d.end() && it->is_string()) name = it->get<std::string>();
  }
  Reader r{"animator controller '" + name + "'"};
  if (!d.is_object()) r.Fail("top level", "must be a JSON object");
  auto c = std::make_shared<AnimatorController>(name);

  const json& clips = r.Array(d, "clips", "top level");
  for (size_t i = 0; i < clips.size(); ++i) {
    std::string where = "clips[" + std::to_string(i) + "]";
    const json& cj = clips[i];
    if (!cj.is_object()) r.Fail(where, "must be an object");
    std::string clipName = r.String(cj, "name", where);
    // States pick their clip by name, so a second clip with the same name would never be chosen.
    for (auto& known : c->clips_)
      if (known->Name() == clipName) r.Fail(where, "clip '" + clipName + "' is listed twice");
    float length = r.Number(cj, "length", where, 0);
    // Zero is allowed, and also the default; Animator::Advance treats such clips separately.
    if (length < 0) r.Fail(where, "'length' must not be negative");
    float fps = r.Number(cj, "frameRate", where, 30);
    if (!(fps > 0)) r.Fail(where, "'frameRate' must be positive");
    c->AddClip(std::make_shared<AnimationClip>(clipName, length, fps, r.Bool(cj, "loop", where, false)));
  }

  const json& params = r.Array(d, "parameters", "top level");
  for (size_t i = 0; i < params.size(); ++i) {
    std::string where = "parameters[" + std::to_string(i) + "]";
    const json& pj = params[i];
    if (!pj.is_object()) r.Fail(where, "must be an object");
    AnimatorParameter p;
    p.name = r.String(pj, "name", where);
    std::string type = r.String(pj, "type", where, "float");
    auto def = pj.find("default");
    bool hasDefault = def != pj.end();
    if (type == "float") {
      p.type = AnimatorParameterType::Float;
      p.defaultFloat = r.Number(pj, "default", where, 0);
    } else if (type == "int") {
      p.type = AnimatorParameterType::Int;
      // Only whole JSON numbers pass: 2 is accepted, 2.0 is not.
      if (hasDefault && !def->is_number_integer()) r.Fail(where, "'default' must be an integer");
      p.defaultInt = hasDefault ? def->get<int>() : 0;
    } else if (type == "bool" || type == "trigger") {
      p.type = type == "bool" ? AnimatorParameterType::Bool : AnimatorParameterType::Trigger;
      p.defaultBool = r.Bool(pj, "default", where, false);
    } else {
      r.Fail(where, "'type' must be \"float\", \"int\", \"bool\" or \"trigger\", not \"" + type + "\"");
    }
    // AddParameter would throw as well, but without the place in the document.
    if (c->FindParameter(p.name)) r.Fail(where, "parameter '" + p.name + "' is declared twice");
    c->AddParameter(std::move(p));
  }

  auto clipNamed = [&](const std::string& n) -> std::shared_ptr<AnimationClip> {
    for (auto& clip : c->clips_)
      if (clip->Name() == n) return clip;
    return nullptr;
  };
  const json& layers = r.Array(d, "layers", "top level");
  for (size_t li = 0; li < layers.size(); ++li) {
    std::string where = "layers[" + std::to_string(li) + "]";
    const json& lj = layers[li];
    if (!lj.is_object()) r.Fail(where, "must be an object");
    // Unnamed layers are called after their index: the first is "Base Layer" and the third is
    // "Layer 2". The name matters because it is part of each state's full path hash.
    std::string fallback = li == 0 ? "Base Layer" : "Layer " + std::to_string(li);
    int layer = c->AddLayer(r.String(lj, "name", where, fallback.c_str()));
    const json& states = r.Array(lj, "states", where);
    for (size_t si = 0; si < states.size(); ++si) {
      std::string swhere = where + ".states[" + std::to_string(si) + "]";
      const json& sj = states[si];
      if (!sj.is_object()) r.Fail(swhere, "must be an object");
      std::string stateName = r.String(sj, "name", swhere);
      std::shared_ptr<AnimationClip> clip;
      // A missing or null clip is valid and gives a state without one, which the animator plays as
      // one second long.
      if (auto it = sj.find("clip"); it != sj.end() && !it->is_null()) {
        if (!it->is_string()) r.Fail(swhere, "'clip' must name a clip");
        clip = clipNamed(it->get<std::string>());
        if (!clip) r.Fail(swhere, "clip '" + it->get<std::string>() + "' is not among the clips");
      }
      if (c->FindState(layer, stateName)) r.Fail(swhere, "state '" + stateName + "' appears twice in its layer");
      c->AddState(layer, stateName, std::move(clip), r.Number(sj, "speed", swhere, 1));
    }
    // Read after the states, since the name is looked up among them. Without the key the default
    // stays 0, the first state.
    if (lj.contains("defaultState")) {
      std::string def = r.String(lj, "defaultState", where);
      if (!c->FindState(layer, def)) r.Fail(where, "'defaultState' names no state of the layer: '" + def + "'");
      c->SetDefaultState(layer, def);
    }
  }
  return c;
}

std::shared_ptr<AnimatorController> AnimatorController::FromJsonText(std::string_view text, std::string name) {
  // The last argument turns parse exceptions off, so bad text comes back as a discarded value and
  // can be reported with the controller's name.
  json d = json::parse(text.begin(), text.end(), nullptr, false);
  if (d.is_discarded()) throw std::runtime_error("animator controller '" + name + "': not valid JSON");
  return FromJson(d, std::move(name));
}

// Writes the form that FromJson reads, so a controller built from JSON can be written and read
// again with the same states. Hashes are left out, because AddState computes them from the names.
void AnimatorController::ToJson(json& out) const {
  out = json::object();
  if (!Name().empty()) out["name"] = Name();
  json clips = json::array();
  for (auto& c : clips_)
    clips.push_back({{"name", c->Name()}, {"length", c->length}, {"frameRate", c->frameRate}, {"loop", c->loop}});
  out["clips"] = std::move(clips);
  json params = json::array();
  for (auto& p : parameters_) {
    json pj = {{"name", p.name}, {"type", TypeWord(p.type)}};
    // Only the default that fits the type is written, under one key; bools and triggers share the
    // last branch.
    if (p.type == AnimatorParameterType::Float) pj["default"] = p.defaultFloat;
    else if (p.type == AnimatorParameterType::Int) pj["default"] = p.defaultInt;
    else pj["default"] = p.defaultBool;
    params.push_back(std::move(pj));
  }
  out["parameters"] = std::move(params);
  json layers = json::array();
  for (auto& l : layers_) {
    json states = json::array();
    for (auto& s : l.states) {
      json sj = {{"name", s.name}, {"speed", s.speed}};
      // The key is left out for a state without a clip, which FromJson reads back as no clip.
      if (s.clip) sj["clip"] = s.clip->Name();
      states.push_back(std::move(sj));
    }
    json lj = {{"name", l.name}, {"states", std::move(states)}};
    // An empty layer has no state to index, and FromJson would reject a default that names none.
    if (!l.states.empty()) lj["defaultState"] = l.states[static_cast<size_t>(l.defaultState)].name;
    layers.push_back(std::move(lj));
  }
  out["layers"] = std::move(layers);
}

}  // namespace engine
