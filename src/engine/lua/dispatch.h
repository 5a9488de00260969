// Internal: the C function behind every bound name, and how the registry is laid out in a state.
#pragma once

#include "engine/lua/registry.h"

namespace engine::lua {

int Dispatch(lua_State* L);
// Pushes the Lua function for one overload set (a closure over the set).
void PushFunction(lua_State* L, const OverloadSet& set);
// Builds metatables and class tables for every class of the registry in this state.
void Install(lua_State* L, const Registry& registry);
// Forgets what Install cached about this state in the registry's classes (before it closes).
void Uninstall(lua_State* L, const Registry& registry);

}  // namespace engine::lua
