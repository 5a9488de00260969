/*
 * Turns a key into display text by asking Lua: Get wraps the key as a script value, sends it
 * through CallScript to the function installed with SetScriptCall, and converts the first result
 * with AsText. Until that function is installed, Get hands the key back. LocalizationManager holds
 * the event that tells labels to look their keys up again.
 */
#include "ui/localize/Localization.h"

#include <fmt/format.h>

#include <lua.hpp>

#include <cmath>
#include <stdexcept>

#include "engine/core/layers.h"
#include "ui/localize/LocalizationText.h"

namespace {

Localization::ScriptCall& Caller() {
  // Built on first use, so the call can be installed even during the static initialisation of
  // another file.
  static Localization::ScriptCall call;
  return call;
}

const char* ReferenceKind(int type) {
  switch (type) {
    case LUA_TTABLE: return "table";
    case LUA_TFUNCTION: return "function";
    case LUA_TUSERDATA: return "userdata";
    case LUA_TTHREAD: return "thread";
    default: return "value";
  }
}

}  // namespace

void Localization::SetScriptCall(ScriptCall call) { Caller() = std::move(call); }

std::optional<std::vector<engine::lua::Value>> Localization::CallScript(std::string_view module, std::string_view function,
                                                                        std::span<const engine::lua::Value> args) {
  const ScriptCall& call = Caller();
  // Callers must keep nullopt apart from an empty vector: the first means that no Lua answered,
  // the second that the function ran and returned nothing.
  if (!call) return std::nullopt;
  return call(module, function, args);
}

std::optional<std::string> Localization::AsText(const engine::lua::Value& v) {
  if (v.isNil()) return std::nullopt;
  if (v.isString()) return v.asString();
  if (v.isBool()) return std::string(v.asBool() ? "true" : "false");
  if (v.isNumber()) {
    const double d = v.asNumber();
    // Lua's own number format, so a count prints as "3", not "3.0".
    if (std::isnan(d)) return std::string("nan");
    if (std::isinf(d)) return std::string(d > 0 ? "inf" : "-inf");
    // Up to fourteen significant digits with trailing zeros dropped: 0.5 stays 0.5, and 1e15
    // becomes 1e+15.
    return fmt::format("{:.14g}", d);
  }
  if (v.isReference()) throw std::runtime_error(std::string("a ") + ReferenceKind(v.asReference().type()) + " is not text");
  throw std::runtime_error("a host object is not text");
}

std::string Localization::Get(const std::string& key) {
  const engine::lua::Value arg(key);
  auto answer = CallScript("Game", "GetLanuageByKey", std::span<const engine::lua::Value>(&arg, 1));
  if (!answer) return key;
  if (answer->empty()) throw std::runtime_error("Game.GetLanuageByKey returned no value for the key '" + key + "'");
  // Further results are ignored. An empty string is a valid text here, while nil is an error.
  auto text = AsText(answer->front());
  if (!text) throw std::runtime_error("Game.GetLanuageByKey returned nil for the key '" + key + "'");
  return *text;
}

void LocalizationManager::SwitchLanguage() { OnLocalize.Invoke(); }

void LocalizationManager::InitValue(LocalizationText& txt) {
  txt.color = engine::Color{0.19607843f, 0.19607843f, 0.19607843f, 1};
  txt.SetVerticesDirty();
  if (engine::RectTransform* rt = txt.rectTransform()) rt->sizeDelta = {160, 30};
  txt.sceneObject()->SetLayer(engine::Layers::NameToLayer(kUILayerName));
}
