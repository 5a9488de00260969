#pragma once

namespace app {

// Registers every component type of the runtime with the component registry.
void RegisterAllComponents();

}  // namespace app
