#pragma once

namespace engine {
class Engine;
}

namespace app {

// Registers every component type of the runtime with the component registry.
void RegisterAllComponents();
// Hands the run settings to the parts that read them (MD5 tools key, word list path, ...).
void ApplyRunSettings();
// The engine-wide per-frame steps: bundle opens, web requests, tweens, preference saves.
void InstallFrameSteps(engine::Engine& engine);

}  // namespace app
