// Lua language server annotations (---@class, ---@field, ---@param, ---@return) for every class
// of a registry, so script authors get completion and type checks.
#pragma once

#include <string>

namespace engine::lua {

class Registry;

std::string GenerateAnnotations(const Registry& registry);

}  // namespace engine::lua
