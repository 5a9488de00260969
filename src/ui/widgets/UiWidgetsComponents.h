// The screen adapters and small widgets: component registration and the scripts they ask.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/lua/function.h"

// How a widget asks the scripts: all results of module.func(), or nothing when no script answers
// (no Lua state, or no such function).
using WidgetScriptCall =
    std::function<std::optional<std::vector<engine::lua::Value>>(std::string_view module, std::string_view func)>;

// Registers the widget components by type name (idempotent) and links their Lua bindings.
// `scriptCall` is how they reach Lua; without one they see no scripts.
void RegisterUiWidgetsComponents(WidgetScriptCall scriptCall = {});

// The installed script call (empty when none).
const WidgetScriptCall& UiWidgetsScriptCall();
void SetUiWidgetsScriptCall(WidgetScriptCall scriptCall);
