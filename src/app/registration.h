#pragma once

namespace app {

// Registers every component type of the runtime with the component registry.
void RegisterAllComponents();
// Hands the run settings to the parts that read them (MD5 tools key, word list path, ...).
void ApplyRunSettings();

}  // namespace app
