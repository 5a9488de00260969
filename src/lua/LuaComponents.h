#pragma once

namespace LuaFramework {

// Registers the Lua host's components (the Lua manager and its per-frame driver); idempotent.
void RegisterLuaComponents();

}  // namespace LuaFramework
