// The engine's types as scripts see them. The host calls LinkEngineBindings() once so the
// linker keeps the binding objects (nothing else references them in a static library).
#pragma once

namespace engine::lua {

class Registry;

void LinkEngineBindings();

// Registers the engine's classes into r unless they are there already. Binding files whose
// classes derive from engine classes call it first: binding files run in static-initialisation
// order, which nothing fixes across libraries.
void RequireEngineBindings(Registry& r);

namespace bind {
// One per engine folder, run in this order by the engine's binding entry: later folders derive
// from classes the earlier ones declare.
void BindCore(Registry& r);
void BindPlatform(Registry& r);
void BindUi(Registry& r);
void BindAssets(Registry& r);
void BindScene(Registry& r);
void BindTween(Registry& r);
}  // namespace bind

}  // namespace engine::lua
