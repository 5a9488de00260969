#pragma once

namespace engine {
class Engine;
}

namespace services {

// Registers the services' components by type name; idempotent.
void RegisterServicesComponents();
// The services' per-frame step: the main-thread mailbox drained at the start of every frame,
// and the desktop stand-ins for the app's device classes on the simulated phone bridge.
void InstallServices(engine::Engine& engine);
// Makes the Lua bindings part of the program (the library is static).
void LinkServicesLuaBindings();

}  // namespace services
