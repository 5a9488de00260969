#pragma once

namespace LuaFramework {

// Registers the shell's components (root behaviour, managers, views) by type name; idempotent.
void RegisterShellComponents();
// Forgets every process-wide table of the shell: facade, controller, managers, flags.
void ResetShellForTests();

}  // namespace LuaFramework
