// Localised texts. The host keeps no dictionary: every lookup asks the scripts, and a language
// switch is a broadcast that makes the subscribed labels look their keys up again.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"
#include "engine/lua/function.h"

class LocalizationText;

class Localization {
 public:
  // Calls the Lua function module.function: all its results, or nothing when no Lua state
  // answers. The program installs the Lua manager's call; without one every lookup misses.
  using ScriptCall = std::function<std::optional<std::vector<engine::lua::Value>>(
      std::string_view module, std::string_view function, std::span<const engine::lua::Value> args)>;
  static void SetScriptCall(ScriptCall call);
  static std::optional<std::vector<engine::lua::Value>> CallScript(std::string_view module, std::string_view function,
                                                                   std::span<const engine::lua::Value> args);

  // The text of key from Lua Game.GetLanuageByKey, or key itself when no Lua answers. Throws
  // std::runtime_error when the function answers without a value.
  static std::string Get(const std::string& key);

  // A script value as text: strings as they are, numbers and booleans as Lua prints them; nothing
  // for nil; throws std::runtime_error for tables, functions and other objects.
  static std::optional<std::string> AsText(const engine::lua::Value& v);
};

class LocalizationManager {
 public:
  using GameVoidDelegate = engine::Event<>;
  static inline GameVoidDelegate OnLocalize;
  static constexpr const char* kUILayerName = "UI";

  // Runs every subscribed callback (nothing when there is none).
  static void SwitchLanguage();
  // Styles a new label: dark grey, 160 x 30, on the UI layer.
  static void InitValue(LocalizationText& txt);
};
